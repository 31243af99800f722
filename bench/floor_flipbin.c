/* The floor for flipbin: the same job in the least a C program can do. */
#include <fcntl.h>
#include <unistd.h>

static unsigned char in[32820], out[32820];

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  int f = open(argv[1], O_RDONLY);
  int g = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ssize_t n = read(f, in, sizeof in);
  for (ssize_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
  write(g, out, (size_t)n);
  close(f);
  close(g);
  return 0;
}
