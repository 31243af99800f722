// topfill: builds a RAM image of exactly 32768 bytes with a file at its top.
//
// The source's bytes end at offset 32766; every other byte is 0, the image's
// final byte too. A source of 32768 bytes or more does not fit and is refused.
#include <frame>

using namespace frame;

namespace {

// How it is called, for --help (and its name, for --version).
constexpr char usage[] =
    "topfill source target\n"
    "  source     the file placed at the image's top; empty: standard input\n"
    "  target     the 32768-byte RAM image written\n";

constexpr uint32_t image_size = 32768;
constexpr uint32_t room = image_size - 1;  // below the final byte, which stays 0

uint8_t image[image_size];  // zero from start-up
File file;

}  // namespace

int main(int argc, char** argv) {
  start(argc, argv, usage);
  if (argument_count() < 2) {
    writeln(output, "Usage: topfill <source.bin> <target.ram>"); check(0x0001);
    normal_end();
  }

  bind(file, argument(1)); open_read(file); check(0x0002);
  // Its size n, then n bytes at offset 32767 - n: the source ends at 32766.
  read_whole_at_end(file, image, room); check(0x0003);
  close(file); check(0x0004);

  bind(file, argument(2)); create(file); check(0x0005);
  write_exact(file, image, image_size); check(0x0006);
  close(file); check(0x0007);
  normal_end();
}
