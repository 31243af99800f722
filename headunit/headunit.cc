// headunit: writes the head of a binary file as a Pascal unit.
//
// The unit, in unitname.pas, declares kopf, an array of the input's first
// 100 bytes in decimal, the last of them complemented (255 minus the byte).
// Bytes past the end of a short input count as 0.
#include <string.h>

#include <frame>

using namespace frame;

namespace {

// How it is called, for --help (and its name, for --version).
constexpr char usage[] =
    "headunit input unitname\n"
    "  input      the binary file read; empty or absent: standard input\n"
    "  unitname   the unit's name; it is written to unitname.pas\n";

constexpr uint32_t room = 65521;
constexpr uint16_t values = 100;  // kopf[0..99]: 99 plain, the last complemented

File input;
TextFile unit;

}  // namespace

int main(int argc, char** argv) {
  start(argc, argv, usage);
  uint8_t* buffer = static_cast<uint8_t*>(request(room, 0x0001));
  memset(buffer, 0, values);  // a short input reads as zeros past its end

  bind(input, argument(1)); open_read(input); check(0x0002);
  read_whole(input, buffer, room); check(0x0003);  // its size, then that many bytes
  close(input); check(0x0004);

  uint16_t position = 0;
  bind(unit, argument(2), ".pas"); create(unit); check(0x0005);
  writeln(unit, "unit ", name_part(argument(2)), ";"); check(0x0006);  // without its directory
  writeln(unit, "interface"); check(0x0007);
  write(unit, "const kopf:array[0..", int32_t{values - 1}, "] of byte =("); check(0x0008);
  for (uint16_t i = 0; i < values - 1; ++i) {
    write(unit, int32_t{buffer[position]}, ","); check(0x0009);
    ++position;
    if (i % 16 == 0) { writeln(unit); check(0x000A); }
  }
  writeln(unit, int32_t{255 - buffer[position]}, ");\r\nimplementation\r\nend."); check(0x000B);
  close(unit); check(0x000C);
  normal_end();
}
