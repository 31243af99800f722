// flipbin: writes a file's bytes in reverse order, last byte first.
//
// Of an input longer than 32820 bytes only the first 32820 are taken. Empty
// or absent names stand for standard input and output, so with no arguments
// the tool is a filter.
#include <stddef.h>
#include <string.h>

#include <frame>

using namespace frame;

namespace {

// How it is called, for --help (and its name, for --version).
constexpr char usage[] =
    "flipbin [input [output]]\n"
    "  input      the file read, up to 32820 bytes; empty or absent: standard input\n"
    "  output     the file written, reversed; empty or absent: standard output\n";

constexpr uint32_t room = 32820;

File input;
File target;

// to[i] = from[n - 1 - i] for every i below n, eight bytes at a time: each
// word of from's end, byte-swapped, is a word of to's start.
void reverse(uint8_t* to, const uint8_t* from, size_t n) {
  const uint8_t* end = from + n;  // to[0, i) is done, from end - i on
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, end - i - 8, 8);
    word = __builtin_bswap64(word);
    memcpy(to + i, &word, 8);
  }
  for (; i < n; ++i) to[i] = end[-1 - ptrdiff_t(i)];
}

}  // namespace

int main(int argc, char** argv) {
  start(argc, argv, usage);
  bind(input, argument(1)); open_read(input); check(0x0001);

  // An output that names the input itself is opened only once the input has
  // been read, and written over in place: it is either what it was or its
  // reversal, so it has to fit whole. Either open is compared with the
  // input: where the name has changed since this look, nothing is written.
  bind(target, argument(2));
  bool in_place = same_file(input, target);
  fail_if(in_place && bytes_left(input) > room, too_large); check(0x0002);

  if (!in_place) { create(target, input); check(0x0003); }
  uint8_t* reversed = static_cast<uint8_t*>(request(room, 0x0004));
  uint8_t* buffer = static_cast<uint8_t*>(request(room, 0x0005));
  uint32_t n = read_up_to(input, buffer, room); check(0x0006);
  if (in_place) { rewrite(target, input, buffer, n); check(0x0007); }

  reverse(reversed, buffer, n);

  write_exact(target, reversed, n); check(0x0008);
  close(input); check(0x0009);
  close(target); check(0x000A);
  normal_end();
}
