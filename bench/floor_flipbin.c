/* The floor for flipbin: the same job with the same system calls in the
   least a C program can do. */
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor.h"

static unsigned char in[32820], out[32820];

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  arm();
  int f = open(argv[1], O_RDONLY);
  struct stat a, b;
  fstat(f, &a);
  fstat(f, &a);
  stat(argv[2], &b); /* the same object named twice? */
  int g = create_output(argv[2]);
  fstat(g, &b); /* the open compared with the input */
  fstat(f, &a);
  ssize_t n = read(f, in, sizeof in);
  if (n < (ssize_t)sizeof in) read(f, in + n, sizeof in - (size_t)n); /* to the end */
  ssize_t i = 0;
  for (; i + 8 <= n; i += 8) {
    unsigned long long w;
    memcpy(&w, in + n - 8 - i, 8);
    w = __builtin_bswap64(w);
    memcpy(out + i, &w, 8);
  }
  for (; i < n; ++i) out[i] = in[n - 1 - i];
  write(g, out, (size_t)n);
  close(f);
  ftruncate(g, lseek(g, 0, SEEK_CUR));
  close(g);
  return 0;
}
