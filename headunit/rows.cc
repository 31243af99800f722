// headunit's rows and tests, run by tools_test (tests/rows.h).
#include "rows.h"

namespace rows {
namespace {

// The unit for an input, written out here independently of the tool.
Bytes unit(const std::string& name, const Bytes& in) {
  // Bytes past the end of a short input count as 0, so an empty input and one of 100 zero bytes
  // give the same unit. The cast to uint8_t keeps a byte of 128 or more from printing as a
  // negative number where char is signed.
  auto byte = [&](size_t i) { return i < in.size() ? int(uint8_t(in[i])) : 0; };
  Bytes s = "unit " + name + ";\r\ninterface\r\nconst kopf:array[0..99] of byte =(";
  // Only elements 0 to 98 go through the loop, each with a comma after it; the hundredth is added
  // at the return, where no comma may follow.
  for (size_t i = 0; i < 99; ++i) {
    s += std::to_string(byte(i)) + ",";
    // The break comes after elements 0, 16, 32 and so on to 96. Element 0 therefore ends the
    // heading's line alone, six lines of 16 follow (1 to 16 up to 81 to 96), and 97, 98 and the
    // last element share the final line.
    if (i % 16 == 0) s += "\r\n";
  }
  // The last element is 255 less the byte: 99 gives 156, and an input shorter than 100 bytes gives
  // 255, since its byte 99 counts as 0.
  return s + std::to_string(255 - byte(99)) + ");\r\nimplementation\r\nend.\r\n";
}

// Byte i holds i modulo 256. With n = 100 each element but the last prints its own index, so one
// dropped, doubled or swapped is easy to see.
Bytes counting(size_t n) {
  Bytes b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = char(i);
  return b;
}

// The text the first row is compared with. It does not go through unit(), so a mistake about the
// layout made there cannot hide here as well. The closing 156 is 255 - 99.
const Bytes counting_unit =
    "unit rom;\r\n"
    "interface\r\n"
    "const kopf:array[0..99] of byte =(0,\r\n"
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,\r\n"
    "17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,\r\n"
    "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,\r\n"
    "49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,\r\n"
    "65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,\r\n"
    "81,82,83,84,85,86,87,88,89,90,91,92,93,94,95,96,\r\n"
    "97,98,156);\r\n"
    "implementation\r\n"
    "end.\r\n";

// Longer than the 100 bytes a unit takes, so bytes 100 to 149 must leave no mark in the output of
// the rows that use it.
const Bytes p150 = pattern(150);


// Builds the table in stages: fixed rows first, then rows made in loops or added by a helper. In a
// row, stop(code, location) is the expected error line and .status repeats its code. Locations
// rise in the order the tool works: 1 memory, 2 opening the input, 3 reading it, 4 closing it, 5
// creating the unit, 6 to 0xB writing it, 0xC closing it. A stop before 5 therefore leaves no new
// unit behind, and one after it may leave part of a unit.
std::vector<RowSpec> headunit_rows() {
  // A .fault is for headunit_faulty and reads operation:call:code:bytes. r:1:0:10 lets the first
  // read report success with 10 bytes moved, which must end in code 100; w:1:0:50 does the same to
  // the first write, ending in 101 with 50 bytes in the file. x:1 is the input's close, x:2 the
  // unit's. m:1 needs no code, since refused memory is a null pointer. The name of 251 letters
  // makes 255 with .pas, the longest that common file systems take.
  std::vector<RowSpec> table = {
      {.name = "bytes 0 to 99, the layout", .tool = "headunit", .args = {"in.bin", "rom"},
       .files = {{"in.bin", counting(100)}}, .after = {{"rom.pas", counting_unit}}},
      {.name = "directory part left out of the unit name", .tool = "headunit", .args = {"in.bin", "build/rom"},
       .files = {{"in.bin", p150}, {"build/", ""}}, .after = {{"build/rom.pas", unit("rom", p150)}}},
      {.name = "a unit name outside ASCII", .tool = "headunit", .args = {"in.bin", "donn\u00e9es"},
       .files = {{"in.bin", p150}}, .after = {{"donn\u00e9es.pas", unit("donn\u00e9es", p150)}}},
      {.name = "an extension kept", .tool = "headunit", .args = {"in.bin", "data.inc"},
       .files = {{"in.bin", p150}}, .after = {{"data.inc.pas", unit("data.inc", p150)}}},
      {.name = "no arguments: standard input into .pas", .tool = "headunit",
       .after = {{".pas", unit("", "")}}},
      {.name = "a third argument ignored", .tool = "headunit", .args = {"in.bin", "rom", "more"},
       .files = {{"in.bin", p150}}, .after = {{"rom.pas", unit("rom", p150)}, {"more.pas", std::nullopt}}},
      {.name = "standard input from a file", .tool = "headunit", .args = {"", "rom"},
       .run = {.how = Input::file, .input = p150}, .after = {{"rom.pas", unit("rom", p150)}}},
      {.name = "standard input from a slow pipe", .tool = "headunit", .args = {"", "rom"},
       .run = {.how = Input::slow_pipe, .input = pattern(3000)},
       .after = {{"rom.pas", unit("rom", pattern(3000))}}},
      {.name = "an existing unit replaced", .tool = "headunit", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}, {"rom.pas", Bytes(5000, 'o')}}, .after = {{"rom.pas", unit("rom", p150)}}},
      {.name = "the input is the output: read before it is replaced", .tool = "headunit",
       .args = {"rom.pas", "rom"}, .files = {{"rom.pas", p150}}, .after = {{"rom.pas", unit("rom", p150)}}},
      {.name = "missing input", .tool = "headunit", .args = {"none.bin", "rom"},
       .out = stop(2, 2), .status = 2, .after = {{"rom.pas", std::nullopt}}},
      {.name = "missing input directory", .tool = "headunit", .args = {"nodir/in.bin", "rom"},
       .out = stop(3, 2), .status = 3, .after = {{"rom.pas", std::nullopt}}},
      {.name = "a directory as input", .tool = "headunit", .args = {"d", "rom"}, .files = {{"d/", ""}},
       .out = stop(5, 2), .status = 5, .after = {{"rom.pas", std::nullopt}}},
      {.name = "standard input closed", .tool = "headunit", .args = {"", "rom"}, .run = {.how = Input::closed},
       .out = stop(6, 3), .status = 6, .after = {{"rom.pas", std::nullopt}}},
      {.name = "missing output directory, after the input was read", .tool = "headunit",
       .args = {"in.bin", "nodir/rom"}, .files = {{"in.bin", p150}}, .out = stop(3, 5), .status = 3,
       .after = {{"in.bin", p150}}},
      {.name = "an output name too long for the system", .tool = "headunit",
       .args = {"in.bin", std::string(300, 'r')}, .files = {{"in.bin", p150}}, .out = stop(3, 5), .status = 3},
      {.name = "output on a full disk", .tool = "headunit", .args = {"in.bin", "full"},
       .files = {{"in.bin", p150}}, .out = stop(101, 6), .status = 101,
       .setup = [](const Scratch& d) { symlink("/dev/full", (d / "full.pas").c_str()); }, .posix_only = true},
      {.name = "an input that may not be read", .tool = "headunit", .args = {"secret", "rom"},
       .files = {{"secret", p150}}, .run = {.as_nobody = true}, .out = stop(5, 2), .status = 5,
       .after = {{"rom.pas", std::nullopt}},
       .setup = [](const Scratch& d) { chmod((d / "secret").c_str(), 0); chmod(d.path.c_str(), 0777); },
       .posix_only = true},
      {.name = "a read-only input is only read", .tool = "headunit", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .run = {.as_nobody = true}, .after = {{"rom.pas", unit("rom", p150)}},
       .setup = [](const Scratch& d) { chmod((d / "in.bin").c_str(), 0444); chmod(d.path.c_str(), 0777); },
       .posix_only = true},
      {.name = "an output that may not be written", .tool = "headunit", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}, {"rom.pas", "old"}}, .run = {.as_nobody = true}, .out = stop(5, 5),
       .status = 5, .after = {{"rom.pas", "old"}},
       .setup = [](const Scratch& d) { chmod((d / "rom.pas").c_str(), 0444); }, .posix_only = true},
      {.name = "standard input already read into: what is left", .tool = "headunit", .args = {"", "rom"},
       .files = {{"h.bin", "line\n" + p150}}, .run = {.stdin_from = "h.bin", .stdin_offset = 5},
       .after = {{"rom.pas", unit("rom", p150)}}},
      {.name = "standard input already read past its end: an empty input", .tool = "headunit",
       .args = {"", "rom"}, .files = {{"h.bin", "abc"}}, .run = {.stdin_from = "h.bin", .stdin_offset = 10},
       .after = {{"rom.pas", unit("rom", "")}}},
      {.name = "a file the system measures as empty is read to its end", .tool = "headunit",
       .args = {"/proc/version", "rom"}, .after = {{"rom.pas", unit("rom", proc_version())}}, .posix_only = true},
      // Faults planned through the substitute platform.
      {.name = "memory refused", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "m:1", .out = stop(203, 1), .status = 203,
       .after = {{"rom.pas", std::nullopt}}},
      {.name = "fewer bytes than the file's size", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "r:1:0:10", .out = stop(100, 3), .status = 100,
       .after = {{"rom.pas", std::nullopt}}},
      {.name = "the device fails a read", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "r:1:162", .out = stop(162, 3), .status = 162},
      {.name = "closing the input fails", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "x:1:6", .out = stop(6, 4), .status = 6,
       .after = {{"rom.pas", std::nullopt}}},
      {.name = "a drive not ready", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "o:1:152", .out = stop(152, 2), .status = 152,
       .after = {{"rom.pas", std::nullopt}}},
      {.name = "a write-protected medium", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "c:1:150", .out = stop(150, 5), .status = 150},
      {.name = "another system error passes through", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", p150}}, .fault = "c:1:27", .out = stop(27, 5), .status = 27},
      {.name = "the disk fills in the middle of a line", .tool = "headunit_faulty", .args = {"in.bin", "rom"},
       .files = {{"in.bin", Bytes(100, '\0')}}, .fault = "w:1:0:50", .out = stop(101, 0xA), .status = 101,
       .after = {{"rom.pas", unit("rom", "").substr(0, 50)}}},
      {.name = "a failed write-out ends the statement: nothing more is put", .tool = "headunit_faulty",
       .args = {"/dev/null", std::string(251, 'n')}, .fault = "w:1:0:50", .out = stop(101, 6), .status = 101,
       .after = {{std::string(251, 'n') + ".pas", unit(std::string(251, 'n'), "").substr(0, 50)}}},
      {.name = "a missing file directly under the root", .tool = "headunit", .args = {"/nonexistent", "rom"},
       .out = stop(2, 2), .status = 2, .posix_only = true},
      {.name = "no handle above 2 for the input: too many open files", .tool = "headunit", .args = {"in.bin", "x"},
       .files = {{"in.bin", p150}}, .run = {.how = Input::closed, .open_files_limit = 3}, .out = stop(4, 2),
       .status = 4, .after = {{"x.pas", std::nullopt}}, .posix_only = true},
      {.name = "no handle at all for the input: too many open files", .tool = "headunit", .args = {"in.bin", "x"},
       .files = {{"in.bin", p150}}, .run = {.open_files_limit = 3}, .out = stop(4, 2), .status = 4,
       .after = {{"x.pas", std::nullopt}}, .posix_only = true},
      {.name = "a symbolic link to itself", .tool = "headunit", .args = {"loop", "rom"}, .out = stop(3, 2),
       .status = 3, .setup = [](const Scratch& d) { symlink("loop", (d / "loop").c_str()); }, .posix_only = true},
      {.name = "closing the unit fails after it was written out", .tool = "headunit_faulty",
       .args = {"in.bin", "rom"}, .files = {{"in.bin", p150}}, .fault = "x:2:162", .out = stop(162, 0xC),
       .status = 162, .after = {{"rom.pas", unit("rom", p150)}}},
  };
  // Each statement that writes the unit fails at its own location when the
  // write-out inside it fails: a name's length moves the first 128-byte
  // write-out into the statement, a file-size limit makes it fail.
  struct AtStatement { size_t name_length; long limit; int location; };
  // With n letters in the name, the three heading statements end at bytes n+8, n+19 and n+53. Byte
  // 128 thus falls in the first for n = 200 (208), the second for 115 (134) and the third for 100
  // (153). For n = 3, byte 128 ends the line break after element 32 (0xA), and byte 256 is the
  // comma after element 93 (9). For n = 100 the whole unit has 394 bytes: byte 384 falls in
  // "implementation" (0xB), and the last 10 bytes go out at the close (0xC).
  for (AtStatement at : std::vector<AtStatement>{
           {200, 0, 6}, {115, 0, 7}, {100, 0, 8}, {3, 128, 9}, {3, 0, 0xA}, {100, 256, 0xB}, {100, 384, 0xC}}) {
    std::string name(at.name_length, 'u');
    // The limits are multiples of 128, so the file must hold exactly the write-outs that fit:
    // nothing for 0, and 384 of 394 bytes in the last case. The empty input from /dev/null keeps
    // each element but the last one digit wide; the positions worked out above depend on that.
    table.push_back({.name = "a write-out that fails inside statement " + std::to_string(at.location), .tool = "headunit",
                     .args = {"/dev/null", name}, .run = {.file_size_limit = at.limit},
                     .out = stop(101, at.location), .status = 101,
                     .after = {{name + ".pas", unit(name, "").substr(0, size_t(at.limit))}},
                     .posix_only = true});
  }
  // The last argument expects what the "missing input" row does, code 2 at location 2. Its .pas is
  // the file an empty unit name would lead to, and it must not appear.
  add_option_rows(table,
                   help("headunit", "input unitname",
                        "  input      the binary file read; empty or absent: standard input\n"
                        "  unitname   the unit's name; it is written to unitname.pas\n"),
                   {.tool = "headunit", .out = stop(2, 2), .status = 2, .after = {{".pas", std::nullopt}}});
  // Option words count as options only when they stand alone. With a second argument, --version is
  // opened as the input, and --help can name the unit, which then goes to --help.pas.
  std::vector<RowSpec> beside = {
      {.name = "a file named --help, reached as ./--help", .tool = "headunit", .args = {"./--help", "rom"},
       .files = {{"--help", p150}}, .after = {{"rom.pas", unit("rom", p150)}}},
      {.name = "--version beside another argument is a file name", .tool = "headunit", .args = {"--version", "rom"},
       .files = {{"--version", p150}}, .after = {{"rom.pas", unit("rom", p150)}}},
      {.name = "--help as the unit's name", .tool = "headunit", .args = {"in.bin", "--help"},
       .files = {{"in.bin", p150}}, .after = {{"--help.pas", unit("--help", p150)}}},
  };
  table.insert(table.end(), beside.begin(), beside.end());
  // The sizes surround the 100 bytes a unit takes: at 99 only the last element is padded (255), at
  // 100 nothing is, and at 101 one byte is left over. 65600 is more than the tool reads at once,
  // and it does not fit 16 bits: cut to them it would be 64, and elements from 64 on would wrongly
  // be padding.
  for (size_t n : {0, 1, 99, 100, 101, 65600}) {
    Bytes in = pattern(n);
    table.push_back({.name = "an input of " + std::to_string(n) + " bytes", .tool = "headunit", .args = {"in.bin", "rom"},
                     .files = {{"in.bin", in}}, .after = {{"rom.pas", unit("rom", in)}}});
  }
  // The break key while the tool waits on a pipe: 255, no line, no unit.
  table.push_back({.name = "the break key while waiting on a pipe", .tool = "headunit", .args = {"", "rom"},
                   .run = {.how = Input::pipe, .input = "abc", .break_after_ms = settle_ms()}, .status = 255,
                   .after = {{"rom.pas", std::nullopt}}});
  // Standard output a full pipe: a break while the error stop writes its
  // line ends the tool at once with 255, and nothing more goes out.
  table.push_back({.name = "the break key inside the error line's blocked write", .tool = "headunit",
                   .args = {"/nonexistent", "x"},
                   .run = {.break_after_ms = settle_ms(), .full_until_ms = settle_ms() + 1200}, .status = 255});
  // A signal ignored before a program starts stays ignored in it, unless the program installs a
  // handler. One that did so regardless would end with 255 here; instead the wait goes on to the
  // pipe's end and the unit is written from "abc".
  table.push_back({.name = "the break key ignored at start stays ignored", .tool = "headunit", .args = {"", "rom"},
                   .run = {.how = Input::pipe, .input = "abc", .ignore_break = true, .break_after_ms = 800},
                   .after = {{"rom.pas", unit("rom", "abc")}}, .posix_only = true});
  // The same code and location as the planned fault c:1:150, but here the refusal comes from a
  // real file system. The input is still read first, so the stop is at 5.
  table.push_back({.name = "a read-only file system is a write-protected medium", .tool = "headunit",
                   .args = {"in.bin", "rom"}, .files = {{"in.bin", "abc"}}, .out = stop(150, 5), .status = 150,
                   .read_only = true});
  return table;
}

// The table is built when the test program registers its tests, before any of them runs, and each
// row becomes a test of its own named by row_name.
INSTANTIATE_TEST_SUITE_P(headunit, Row, testing::ValuesIn(named(headunit_rows())), row_name);

// Of a long input only 65521 bytes are read: standard input shared with the
// next reader hands it byte 65521 next.
TEST(Headunit, ReadsNoMoreOfALongInputThanItsBuffer) {
  if (windows()) GTEST_SKIP() << "a shell's shared standard input";
  Scratch dir;
  // 79 bytes more than the tool takes, so there is a byte 65521 left for the next reader.
  Bytes big = pattern(65600);
  // A file's read position is shared by both programs, while bytes taken from a pipe are gone. In
  // either case a tool that read too far would make head print a later byte.
  for (Input how : {Input::file, Input::pipe}) {
    // The word after the command string becomes the shell's $0, so the program's path needs no
    // quoting inside the command. The empty first argument selects standard input, and head runs
    // only if the tool ended with 0.
    Outcome o = run({.argv = {"sh", "-c", shell_start("\"$0\"") + " '' rom && head -c 1", program("headunit")},
                     .host_program = true, .dir = dir.path, .how = how, .input = big});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, big.substr(65521, 1));
  }
}

// The system refusing memory for real: an address-space limit just below
// what the tool needs, found from the tool itself. Its buffer is the last
// thing it maps, so one page less than the least limit at which it runs
// leaves its start room and the buffer none. The program has no dynamic
// loader: a loader's own peak (its cache mapped whole, each library before
// it is placed) can pass the tool's, and then no limit fails the tool alone
// (the substitute platform's "memory refused" row covers the dynamic build).
TEST(Headunit, MemoryTheSystemRefusesIs203) {
  if (windows()) GTEST_SKIP() << "a Linux address-space limit";
  if (emulated()) GTEST_SKIP() << "an address-space limit starves the emulator itself, which maps the guest's space";
  const std::string tool = loaderless("headunit");
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " was not built";
  ASSERT_FALSE(has_loader(tool)) << tool << " has a dynamic loader";
  Scratch dir;
  put_file(dir / "in.bin", pattern(150));
  // The limit is given in bytes, while ulimit -v counts in units of 1024. exec puts the tool in
  // the shell's place under the limit, so the status is the tool's own. At a very small limit even
  // the exec fails, and that nonzero status counts as not running too.
  auto under = [&](long limit) {
    std::string command = "ulimit -v " + std::to_string(limit / 1024) + " && exec \"$0\" in.bin rom";
    return run({.argv = {"sh", "-c", command, tool}, .dir = dir.path});
  };
  // Both bounds stay multiples of 4096 throughout. The upper one is checked before the search, the
  // lower one is taken as given.
  long low = 0, high = 256l << 20;  // it fails at low and runs at high
  ASSERT_EQ(under(high).status, 0) << tool << " does not run in 256 MiB of address space";
  while (high - low > 4096) {
    // Rounding down to a page still makes progress: the loop runs only while the bounds are at
    // least two pages apart, so the middle lies strictly between them. From 0 and 3 pages it is 1.
    // The 65536 pages at the start take 16 runs.
    long middle = (low + high) / 2 / 4096 * 4096;
    (under(middle).status == 0 ? high : low) = middle;
  }
  // Without this, a unit left by the search would make the last check fail.
  std::filesystem::remove(dir / "rom.pas");  // written by the runs that fit
  // The search only learned that the tool does not end with 0 at this limit. This run checks how
  // it ends: code 203 at location 1, before any output is created.
  Outcome o = under(low);
  EXPECT_EQ(o.status, 203) << "under " << low << " bytes of address space";
  EXPECT_EQ(o.out, stop(203, 1));
  EXPECT_FALSE(file(dir / "rom.pas").has_value());
}

// A huge input's head is read as any other's, on a 32-bit build too (opened
// and measured with 64-bit offsets, not refused as too large).
TEST_F(HugeFile, AsAnInputHasItsHeadRead) {
  Outcome o = run({.argv = {program("headunit"), path, "rom"}, .dir = dir.path});
  EXPECT_EQ(o.status, 0);
  // Missing bytes and zero bytes give the same text, so the empty input here stands for a head of
  // 100 zeros.
  EXPECT_EQ(file(dir / "rom.pas"), unit("rom", ""));
}

// A block device as standard input, whole or already read into, is read
// from where it stands: measured from there to its end, then read from
// there still.
TEST_F(BlockDevice, AsStandardInputItsHeadIsReadFromWhereItStands) {
  from_device("headunit", {"", "rom"}, 0, 0, "", "rom.pas", unit("rom", bytes));
  // The unit must hold the device's bytes from 12345 on. That start is no multiple of 512 (24 *
  // 512 + 57), so it lies inside a sector.
  from_device("headunit", {"", "rom"}, 12345, 0, "", "rom.pas", unit("rom", bytes.substr(12345)));
  // Comparing inside EXPECT_TRUE keeps a failure from printing both contents in full, as EXPECT_EQ
  // would.
  EXPECT_TRUE(held() == bytes) << "the device's bytes changed";
}

}  // namespace
}  // namespace rows
