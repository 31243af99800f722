/* The floor for headunit: the least a C program can do for the same job,
   with the same system calls (128-byte writes of the unit, the unit
   overwritten in place and cut to its length). */
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor.h"

static unsigned char in[65521];
static char out[128];
static int fill, fd;

static void put(const char* s, int n) {
  for (int i = 0; i < n; ++i) {
    out[fill++] = s[i];
    if (fill == 128) { write(fd, out, 128); fill = 0; }
  }
}

static void put_number(int v) {
  char d[4];
  int n = 0;
  if (v >= 100) d[n++] = (char)('0' + v / 100);
  if (v >= 10) d[n++] = (char)('0' + v / 10 % 10);
  d[n++] = (char)('0' + v % 10);
  put(d, n);
}

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  arm();
  int f = open(argv[1], O_RDONLY);
  struct stat st;
  fstat(f, &st);
  fstat(f, &st);
  lseek(f, 0, SEEK_CUR);
  size_t n = st.st_size < (off_t)sizeof in ? (size_t)st.st_size : sizeof in;
  read(f, in, n);
  close(f);
  char name[4096];
  strcpy(name, argv[2]);
  strcat(name, ".pas");
  fd = create_output(name);
  fstat(fd, &st);
  const char* unit = strrchr(argv[2], '/') ? strrchr(argv[2], '/') + 1 : argv[2];
  put("unit ", 5); put(unit, (int)strlen(unit)); put(";\r\ninterface\r\n", 14);
  put("const kopf:array[0..99] of byte =(", 34);
  for (int i = 0; i < 99; ++i) {
    put_number(in[i]);
    put(",", 1);
    if (i % 16 == 0) put("\r\n", 2);
  }
  put_number(255 - in[99]);
  put(");\r\nimplementation\r\nend.\r\n", 26);
  write(fd, out, fill);
  ftruncate(fd, lseek(fd, 0, SEEK_CUR));
  close(fd);
  return 0;
}
