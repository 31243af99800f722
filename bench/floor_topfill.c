/* The floor for topfill: the same job with the same system calls in the
   least a C program can do: the source measured and read to its place, the
   target overwritten in place and cut to its length. */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor.h"

static unsigned char image[32768];

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  arm();
  int f = open(argv[1], O_RDONLY);
  struct stat st;
  fstat(f, &st);
  fstat(f, &st);
  off_t at = lseek(f, 0, SEEK_CUR);
  off_t n = st.st_size - at;
  if (n > 32767) return 201;
  read(f, image + 32767 - n, (size_t)n);
  close(f);
  f = create_output(argv[2]);
  write(f, image, sizeof image);
  ftruncate(f, lseek(f, 0, SEEK_CUR));
  close(f);
  return 0;
}
