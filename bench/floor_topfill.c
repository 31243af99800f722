/* The floor for topfill: the same job in the least a C program can do. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char image[32768];

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  int f = open(argv[1], O_RDONLY);
  struct stat st;
  fstat(f, &st);
  if (st.st_size > 32767) return 201;
  read(f, image + 32767 - st.st_size, (size_t)st.st_size);
  close(f);
  f = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  write(f, image, sizeof image);
  close(f);
  return 0;
}
