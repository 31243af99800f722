// The built programs end to end: one row per case, each giving the files
// before the run, the command line and standard input, and checking the exit
// status, standard output to the byte and the files afterwards to the byte.
#include <gtest/gtest.h>

#include <deque>

#include "harness.h"

using namespace harness;

namespace {

struct Case {
  const char* name;
  const char* tool;  // a program, or its fault build with a plan in fault
  std::vector<std::string> args;
  std::vector<std::pair<std::string, Bytes>> files;  // "name/" is a folder
  harness::Run run;  // standard input, the user, closed streams: argv and dir are the case's
  const char* fault = "";
  Bytes out;
  int status = 0;
  std::vector<std::pair<std::string, std::optional<Bytes>>> after;  // nullopt: absent
  std::function<void(const Scratch&)> setup = nullptr;
  bool posix_only = false;  // a fault only Linux gives: left out under Windows
};

std::string program(const std::string& tool) {
  return tool_path(tool, tool.ends_with("_faulty") ? FAULT_DIR : TOOL_DIR);
}

// Whether the user the tools run as (an unprivileged one when the suite runs
// as root) is refused a file that no one may read, asked of a tool itself. A
// user the system lets read and write any file cannot show the rows that
// rely on a refusal, nor can one who may not start the tools (a build folder
// closed to others, which an emulator must open as that user).
bool permissions_hold() {
  static const bool hold = [] {
    Scratch dir;
    put_file(dir / "closed", "x");
    chmod((dir / "closed").c_str(), 0);
    chmod(dir.path.c_str(), 0777);
    int status = run({.argv = {program("headunit"), "closed", "x"}, .dir = dir.path, .as_nobody = true}).status;
    if (status != 5)
      std::printf("a file no one may read was %s\n", status == 0 ? "read" : "not tried: the tool did not start");
    return status == 5;
  }();
  return hold;
}

// Built with AddressSanitizer: its runtime in the tools needs handles of its
// own, so an open-files limit starves it, not the tool.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  if (c.posix_only && windows()) return;
  if (c.run.open_files_limit >= 0 && sanitized) {
    std::printf("left out under the sanitizers, whose runtime needs handles of its own: %s\n", c.name);
    return;
  }
  if (c.run.as_nobody && !permissions_hold()) {
    std::printf("left out, since file permissions do not hold for this user: %s\n", c.name);
    return;
  }
  Scratch dir;
  for (const auto& [name, bytes] : c.files) {
    if (name.ends_with("/")) {
      std::filesystem::create_directories(dir / name);
    } else {
      put_file(dir / name, bytes);
    }
  }
  if (c.setup) c.setup(dir);
  harness::Run r = c.run;
  r.argv = {program(c.tool)};
  r.argv.insert(r.argv.end(), c.args.begin(), c.args.end());
  r.dir = dir.path;
  if (c.fault[0] != '\0') r.env.push_back(std::string("FRAME_FAULT=") + c.fault);
  Outcome o = run(r);
  EXPECT_EQ(o.status, c.status);
  if (c.out.size() <= 256) {
    EXPECT_EQ(o.out, c.out);
  } else {  // an image or a reversal: its size says enough
    EXPECT_TRUE(o.out == c.out) << "standard output: " << o.out.size() << " bytes, expected " << c.out.size();
  }
  for (const auto& [name, bytes] : c.after) {
    std::optional<Bytes> got = file(dir / name);
    EXPECT_EQ(got.has_value(), bytes.has_value()) << name;
    if (got && bytes) {
      EXPECT_TRUE(*got == *bytes) << name << ": " << got->size() << " bytes, expected " << bytes->size();
    }
  }
}

// --- headunit ----------------------------------------------------------------

// The unit for an input, written out here independently of the tool.
Bytes unit(const std::string& name, const Bytes& in) {
  auto byte = [&](size_t i) { return i < in.size() ? int(uint8_t(in[i])) : 0; };
  Bytes s = "unit " + name + ";\r\ninterface\r\nconst kopf:array[0..99] of byte =(";
  for (size_t i = 0; i < 99; ++i) {
    s += std::to_string(byte(i)) + ",";
    if (i % 16 == 0) s += "\r\n";
  }
  return s + std::to_string(255 - byte(99)) + ");\r\nimplementation\r\nend.\r\n";
}

Bytes counting(size_t n) {
  Bytes b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = char(i);
  return b;
}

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

const Bytes p150 = pattern(150);

// A file whose size the system reports as 0, though it has bytes.
const Bytes proc_version = file("/proc/version").value_or("");
// One whose size the system reports as 4096, though it has fewer.
const char* const sys_online = "/sys/devices/system/cpu/online";

std::vector<Case> headunit_cases() {
  std::vector<Case> cases = {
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
       .args = {"/proc/version", "rom"}, .after = {{"rom.pas", unit("rom", proc_version)}}, .posix_only = true},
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
  for (AtStatement at : std::vector<AtStatement>{
           {200, 0, 6}, {115, 0, 7}, {100, 0, 8}, {3, 128, 9}, {3, 0, 0xA}, {100, 256, 0xB}, {100, 384, 0xC}}) {
    std::string name(at.name_length, 'u');
    cases.push_back({.name = "a write-out that fails inside a statement", .tool = "headunit",
                     .args = {"/dev/null", name}, .run = {.file_size_limit = at.limit},
                     .out = stop(101, at.location), .status = 101,
                     .after = {{name + ".pas", unit(name, "").substr(0, size_t(at.limit))}},
                     .posix_only = true});
  }
  for (size_t n : {0, 1, 99, 100, 101, 65600}) {
    Bytes in = pattern(n);
    cases.push_back({.name = "input sizes", .tool = "headunit", .args = {"in.bin", "rom"},
                     .files = {{"in.bin", in}}, .after = {{"rom.pas", unit("rom", in)}}});
  }
  return cases;
}

TEST(Headunit, Cases) {
  for (const Case& c : headunit_cases()) run_case(c);
}

// Of a long input only 65521 bytes are read: standard input shared with the
// next reader hands it byte 65521 next.
TEST(Headunit, ReadsNoMoreOfALongInputThanItsBuffer) {
  if (windows()) GTEST_SKIP() << "a shell's shared standard input";
  Scratch dir;
  Bytes big = pattern(65600);
  for (Input how : {Input::file, Input::pipe}) {
    Outcome o = run({.argv = {"sh", "-c", shell_start("\"$0\"") + " '' rom && head -c 1", program("headunit")},
                     .host_program = true, .dir = dir.path, .how = how, .input = big});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, big.substr(65521, 1));
  }
}

// The system refusing memory for real: an address-space limit just below
// what the tool needs, found from the tool itself. Its buffer is the last
// thing it maps, so one page less than the least limit at which it runs
// leaves the loader room and the buffer none.
TEST(Headunit, MemoryTheSystemRefusesIs203) {
  if (windows()) GTEST_SKIP() << "a Linux address-space limit";
  if (emulated()) GTEST_SKIP() << "an address-space limit starves the emulator itself, which maps the guest's space";
  Scratch dir;
  put_file(dir / "in.bin", pattern(150));
  auto under = [&](long limit) {
    std::string command = "ulimit -v " + std::to_string(limit / 1024) + " && exec \"$0\" in.bin rom";
    return run({.argv = {"sh", "-c", command, program("headunit")}, .dir = dir.path});
  };
  long low = 0, high = 256l << 20;  // it fails at low and runs at high
  if (under(high).status != 0) GTEST_SKIP() << "the tool needs more address space (a sanitizer's shadow)";
  while (high - low > 4096) {
    long middle = (low + high) / 2 / 4096 * 4096;
    (under(middle).status == 0 ? high : low) = middle;
  }
  Outcome o = under(low);
  EXPECT_EQ(o.status, 203);
  EXPECT_EQ(o.out, stop(203, 1));
}

// --- topfill -----------------------------------------------------------------

// The image for a source: zeros, the source ending at offset 32766, a zero.
Bytes image(const Bytes& source) { return Bytes(32767 - source.size(), '\0') + source + '\0'; }

const Bytes usage = "Usage: topfill <source.bin> <target.ram>\r\n";

std::vector<Case> topfill_cases() {
  std::vector<Case> cases = {
      {.name = "no arguments: usage", .tool = "topfill", .out = usage},
      {.name = "one argument: usage, nothing touched", .tool = "topfill", .args = {"a.ram"},
       .files = {{"a.ram", "old"}}, .out = usage, .after = {{"a.ram", "old"}}},
      {.name = "an empty second argument is standard output, not a missing one", .tool = "topfill",
       .args = {"in.bin", ""}, .files = {{"in.bin", "abc"}}, .out = image("abc")},
      {.name = "usage on a closed standard output still ends with 0", .tool = "topfill",
       .run = {.stdout_closed = true}},
      {.name = "a third argument ignored", .tool = "topfill", .args = {"in.bin", "out.ram", "x.ram"},
       .files = {{"in.bin", "abc"}}, .after = {{"out.ram", image("abc")}, {"x.ram", std::nullopt}}},
      {.name = "an existing target replaced", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", "abc"}, {"out.ram", pattern(40000)}}, .after = {{"out.ram", image("abc")}}},
      {.name = "an existing shorter target replaced", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", "abc"}, {"out.ram", pattern(100)}}, .after = {{"out.ram", image("abc")}}},
      {.name = "an existing target of the same size replaced", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", "abc"}, {"out.ram", pattern(32768)}}, .after = {{"out.ram", image("abc")}}},
      {.name = "the source is the target", .tool = "topfill", .args = {"f", "f"},
       .files = {{"f", pattern(300)}}, .after = {{"f", image(pattern(300))}}},
      {.name = "a source from a slow pipe", .tool = "topfill", .args = {"", "out.ram"},
       .run = {.how = Input::slow_pipe, .input = pattern(20000)},
       .after = {{"out.ram", image(pattern(20000))}}},
      {.name = "a stream that just fits", .tool = "topfill", .args = {"", "out.ram"},
       .run = {.how = Input::slow_pipe, .input = pattern(32767)},
       .after = {{"out.ram", image(pattern(32767))}}},
      {.name = "a stream too large", .tool = "topfill", .args = {"", "out.ram"},
       .run = {.how = Input::pipe, .input = pattern(32768)}, .out = stop(201, 3), .status = 201,
       .after = {{"out.ram", std::nullopt}}},
      {.name = "a source of 32768 bytes", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", pattern(32768)}}, .out = stop(201, 3), .status = 201,
       .after = {{"out.ram", std::nullopt}}},
      {.name = "a much larger source, an existing target untouched", .tool = "topfill",
       .args = {"in.bin", "out.ram"}, .files = {{"in.bin", pattern(100000)}, {"out.ram", "old"}},
       .out = stop(201, 3), .status = 201, .after = {{"out.ram", "old"}}},
      {.name = "missing source", .tool = "topfill", .args = {"none.bin", "out.ram"}, .out = stop(2, 2),
       .status = 2, .after = {{"out.ram", std::nullopt}}},
      {.name = "missing target directory", .tool = "topfill", .args = {"in.bin", "nodir/out.ram"},
       .files = {{"in.bin", "abc"}}, .out = stop(3, 5), .status = 3},
      {.name = "target on a full disk", .tool = "topfill", .args = {"in.bin", "/dev/full"},
       .files = {{"in.bin", "abc"}}, .out = stop(101, 6), .status = 101, .posix_only = true},
      {.name = "usage refused by a device: still 0", .tool = "topfill", .run = {.stdout_to = "/dev/full"},
       .posix_only = true},
      {.name = "usage on a device that fails after 10 bytes: the rest is not written again",
       .tool = "topfill_faulty", .fault = "d:0,w:1:162:10", .out = usage.substr(0, 10)},
      {.name = "standard input already read into: what is left", .tool = "topfill", .args = {"", "out.ram"},
       .files = {{"h.bin", "line\nrest"}}, .run = {.stdin_from = "h.bin", .stdin_offset = 5},
       .after = {{"out.ram", image("rest")}}},
      {.name = "standard input already read past its end: an empty source", .tool = "topfill",
       .args = {"", "out.ram"}, .files = {{"h.bin", "abc"}}, .run = {.stdin_from = "h.bin", .stdin_offset = 10},
       .after = {{"out.ram", image("")}}},
      {.name = "a device as the target is not cut", .tool = "topfill", .args = {"in.bin", "/dev/null"},
       .files = {{"in.bin", "abc"}}, .posix_only = true},
      {.name = "a file the system measures as empty is read to its end", .tool = "topfill",
       .args = {"/proc/version", "out.ram"}, .after = {{"out.ram", image(proc_version)}}, .posix_only = true},
      {.name = "a file that gives fewer bytes than its size says", .tool = "topfill",
       .args = {sys_online, "out.ram"}, .out = stop(100, 3), .status = 100, .after = {{"out.ram", std::nullopt}},
       .posix_only = true},
      {.name = "a target naming closed standard output: the source kept", .tool = "topfill",
       .args = {"src", "/dev/stdout"}, .files = {{"src", "abcdef"}}, .run = {.stdout_closed = true},
       .status = 3, .after = {{"src", "abcdef"}}, .posix_only = true},
      {.name = "a file-size limit is a full disk", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", pattern(32767)}}, .run = {.file_size_limit = 1000}, .out = stop(101, 6),
       .status = 101, .after = {{"out.ram", image(pattern(32767)).substr(0, 1000)}}, .posix_only = true},
      {.name = "fewer bytes than the source's size", .tool = "topfill_faulty", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", pattern(300)}}, .fault = "r:1:0:10", .out = stop(100, 3), .status = 100,
       .after = {{"out.ram", std::nullopt}}},
      {.name = "the disk fills during the image", .tool = "topfill_faulty", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", pattern(300)}}, .fault = "w:1:0:1000", .out = stop(101, 6), .status = 101,
       .after = {{"out.ram", Bytes(1000, '\0')}}},
      {.name = "closing the target fails", .tool = "topfill_faulty", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", "abc"}}, .fault = "x:2:162", .out = stop(162, 7), .status = 162,
       .after = {{"out.ram", image("abc")}}},
      // The target is cut before any text goes out: a tool that dies on its
      // error line has left it right.
      {.name = "a file-size limit, then a closed pipe for the line: cut first", .tool = "topfill",
       .args = {"in.bin", "out.ram"}, .files = {{"in.bin", pattern(32767)}, {"out.ram", pattern(40000)}},
       .run = {.file_size_limit = 16384, .stdout_broken = true}, .status = 128 + SIGPIPE,
       .after = {{"out.ram", image(pattern(32767)).substr(0, 16384)}}, .posix_only = true},
      {.name = "a file-size limit's signal: cut, then ended by it", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", pattern(32767)}, {"out.ram", pattern(40000)}},
       .run = {.file_size_limit = 16384, .size_signal = true}, .status = 128 + SIGXFSZ,
       .after = {{"out.ram", image(pattern(32767)).substr(0, 16384)}}, .posix_only = true},
      {.name = "a break inside the usage line's write-out to a device: the line once", .tool = "topfill_faulty",
       .fault = "d:0,w:1:255", .out = usage, .status = 255},
  };
  for (size_t n : {0, 1, 300, 32766, 32767}) {
    Bytes in = pattern(n);
    cases.push_back({.name = "source sizes", .tool = "topfill", .args = {"in.bin", "out.ram"},
                     .files = {{"in.bin", in}}, .after = {{"out.ram", image(in)}}});
  }
  return cases;
}

TEST(Topfill, Cases) {
  for (const Case& c : topfill_cases()) run_case(c);
}

// --- flipbin -----------------------------------------------------------------

// The first 32820 bytes of in, last first.
Bytes flipped(const Bytes& in) {
  Bytes head = in.substr(0, 32820);
  return Bytes(head.rbegin(), head.rend());
}

std::vector<Case> flipbin_cases() {
  const Bytes p40k = pattern(40000);
  std::vector<Case> cases = {
      {.name = "abc", .tool = "flipbin", .args = {"in", "out"}, .files = {{"in", "abc"}}, .after = {{"out", "cba"}}},
      {.name = "a filter: standard input from a file", .tool = "flipbin",
       .run = {.how = Input::file, .input = p40k}, .out = flipped(p40k)},
      {.name = "a filter: a slow pipe", .tool = "flipbin",
       .run = {.how = Input::slow_pipe, .input = pattern(20000)}, .out = flipped(pattern(20000))},
      {.name = "one argument: to standard output", .tool = "flipbin", .args = {"in"}, .files = {{"in", "abc"}},
       .out = "cba"},
      {.name = "an existing output replaced", .tool = "flipbin", .args = {"in", "out"},
       .files = {{"in", "abc"}, {"out", pattern(5000)}}, .after = {{"out", "cba"}}},
      {.name = "an existing shorter output replaced", .tool = "flipbin", .args = {"in", "out"},
       .files = {{"in", "abc"}, {"out", "x"}}, .after = {{"out", "cba"}}},
      {.name = "an empty input over an existing output", .tool = "flipbin", .args = {"in", "out"},
       .files = {{"in", ""}, {"out", "old"}}, .after = {{"out", ""}}},
      {.name = "a device as the output is not cut", .tool = "flipbin", .args = {"in", "/dev/null"},
       .files = {{"in", "abc"}}, .posix_only = true},
      {.name = "missing input: the output untouched", .tool = "flipbin", .args = {"none", "out"},
       .files = {{"out", "old"}}, .out = stop(2, 1), .status = 2, .after = {{"out", "old"}}},
      {.name = "missing input: no output created", .tool = "flipbin", .args = {"none", "out"},
       .out = stop(2, 1), .status = 2, .after = {{"out", std::nullopt}}},
      {.name = "missing output directory", .tool = "flipbin", .args = {"in", "nodir/out"},
       .files = {{"in", "abc"}}, .out = stop(3, 3), .status = 3},
      {.name = "output on a full disk", .tool = "flipbin", .args = {"in", "/dev/full"}, .files = {{"in", "abc"}},
       .out = stop(101, 8), .status = 101, .posix_only = true},
      {.name = "standard output closed", .tool = "flipbin", .args = {"in"}, .files = {{"in", "abc"}},
       .run = {.stdout_closed = true}, .status = 6},
      {.name = "the same file twice: reversed in place", .tool = "flipbin", .args = {"f", "f"},
       .files = {{"f", pattern(1000)}}, .after = {{"f", flipped(pattern(1000))}}},
      {.name = "the same file through another spelling", .tool = "flipbin", .args = {"f", "./d/../f"},
       .files = {{"f", pattern(32820)}, {"d/", ""}}, .after = {{"f", flipped(pattern(32820))}}},
      {.name = "the same file through a link", .tool = "flipbin", .args = {"f", "g"},
       .files = {{"f", "abc"}}, .after = {{"f", "cba"}},
       .setup = [](const Scratch& d) { symlink("f", (d / "g").c_str()); }},
      {.name = "the same file as standard input", .tool = "flipbin", .args = {"", "f"}, .files = {{"f", "abc"}},
       .run = {.how = Input::file, .stdin_from = "f"}, .after = {{"f", "cba"}}},
      {.name = "the same file over the limit: untouched", .tool = "flipbin", .args = {"f", "f"},
       .files = {{"f", p40k}}, .out = stop(201, 2), .status = 201, .after = {{"f", p40k}}},
      {.name = "a file that gives fewer bytes than its size says: what it gives", .tool = "flipbin",
       .args = {sys_online, "out"}, .after = {{"out", flipped(file(sys_online).value_or(""))}}, .posix_only = true},
      {.name = "a pipe named again as the output: read first, no hang", .tool = "flipbin",
       .args = {"", "/dev/stdin"}, .run = {.how = Input::pipe, .input = "abc"}, .posix_only = true},
      {.name = "a FIFO named twice: read first, no hang", .tool = "flipbin", .args = {"q", "q"},
       .setup = [](const Scratch& d) {
         mkfifo((d / "q").c_str(), 0600);
         // The writer waits for a reader; should the tool never open the
         // FIFO (not started at all, say), it gives up, and it holds none of
         // the test's streams, so the run fails instead of hanging.
         (void)!system(("(timeout 20 sh -c \"printf abc > '" + d / "q" + "'\" </dev/null >/dev/null 2>&1 &)").c_str());
       }, .posix_only = true},
      {.name = "standard input a directory, standard output closed: the line not in the output",
       .tool = "flipbin", .args = {"", "out"}, .files = {{"d/", ""}},
       .run = {.stdin_from = "d", .stdout_closed = true}, .status = 5, .after = {{"out", ""}},
       .posix_only = true},
      // A closed standard stream's handle is never handed to a named file.
      {.name = "an output naming closed standard output", .tool = "flipbin", .args = {"src", "/dev/stdout"},
       .files = {{"src", "abcdef"}}, .run = {.stdout_closed = true}, .status = 3,
       .after = {{"src", "abcdef"}}, .posix_only = true},
      {.name = "... through /proc", .tool = "flipbin", .args = {"src", "/proc/self/fd/1"},
       .files = {{"src", "abcdef"}}, .run = {.stdout_closed = true}, .status = 3,
       .after = {{"src", "abcdef"}}, .posix_only = true},
      {.name = "an output naming closed standard error", .tool = "flipbin", .args = {"src", "/dev/stderr"},
       .files = {{"src", "abcdef"}}, .run = {.stderr_closed = true}, .out = stop(3, 3), .status = 3,
       .after = {{"src", "abcdef"}}, .posix_only = true},
      {.name = "... with standard output closed too: the file kept off handle 2", .tool = "flipbin",
       .args = {"src", "/dev/stderr"}, .files = {{"src", "abcdef"}},
       .run = {.stdout_closed = true, .stderr_closed = true}, .status = 3, .after = {{"src", "abcdef"}},
       .posix_only = true},
      {.name = "an output naming closed standard input", .tool = "flipbin", .args = {"src", "/dev/stdin"},
       .files = {{"src", "abcdef"}}, .run = {.how = Input::closed}, .out = stop(3, 3), .status = 3,
       .after = {{"src", "abcdef"}}, .posix_only = true},
      {.name = "memory refused: the output exists, empty", .tool = "flipbin_faulty", .args = {"in", "out"},
       .files = {{"in", "abc"}}, .fault = "m:2", .out = stop(203, 5), .status = 203, .after = {{"out", ""}}},
      {.name = "the read fails: the output exists, empty", .tool = "flipbin_faulty", .args = {"in", "out"},
       .files = {{"in", "abc"}}, .fault = "r:1:162", .out = stop(162, 6), .status = 162, .after = {{"out", ""}}},
      {.name = "a short write", .tool = "flipbin_faulty", .args = {"in", "out"}, .files = {{"in", "abcdef"}},
       .fault = "w:1:0:2", .out = stop(101, 8), .status = 101, .after = {{"out", "fe"}}},
      // A file written over in place is what it was or its reversal, after
      // any end but SIGKILL.
      {.name = "in place: a break before the write leaves it as it was", .tool = "flipbin_faulty",
       .args = {"f", "f"}, .files = {{"f", pattern(1000)}}, .fault = "w:1:255:0", .status = 255,
       .after = {{"f", pattern(1000)}}},
      {.name = "in place: a break inside the write puts it back", .tool = "flipbin_faulty", .args = {"f", "f"},
       .files = {{"f", pattern(1000)}}, .fault = "w:1:255:400", .status = 255, .after = {{"f", pattern(1000)}}},
      {.name = "in place: a file-size limit below its length puts it back", .tool = "flipbin",
       .args = {"f", "f"}, .files = {{"f", pattern(20000)}}, .run = {.file_size_limit = 16384},
       .out = stop(101, 8), .status = 101, .after = {{"f", pattern(20000)}}, .posix_only = true},
      {.name = "in place: ... and its signal", .tool = "flipbin", .args = {"f", "f"},
       .files = {{"f", pattern(20000)}}, .run = {.file_size_limit = 16384, .size_signal = true},
       .status = 128 + SIGXFSZ, .after = {{"f", pattern(20000)}}, .posix_only = true},
      // Standard input read into before the tool started: what is left is
      // reversed where it stands, and the head is kept.
      {.name = "in place from where standard input stands: the head kept", .tool = "flipbin",
       .args = {"", "f"}, .files = {{"f", "ABCDEFGH"}}, .run = {.stdin_from = "f", .stdin_offset = 3},
       .after = {{"f", "ABCHGFED"}}},
      {.name = "... standard input at its end: nothing to reverse, nothing lost", .tool = "flipbin",
       .args = {"", "f"}, .files = {{"f", "ABCDEFGH"}}, .run = {.stdin_from = "f", .stdin_offset = 8},
       .after = {{"f", "ABCDEFGH"}}},
      {.name = "... standard input past its end: the file neither grows nor shrinks", .tool = "flipbin",
       .args = {"", "f"}, .files = {{"f", "ABCDEFGH"}}, .run = {.stdin_from = "f", .stdin_offset = 100},
       .after = {{"f", "ABCDEFGH"}}},
      {.name = "... a break inside the write puts back where it was read from", .tool = "flipbin_faulty",
       .args = {"", "f"}, .files = {{"f", pattern(20000)}}, .run = {.stdin_from = "f", .stdin_offset = 15000},
       .fault = "w:1:255:400", .status = 255, .after = {{"f", pattern(20000)}}},
      {.name = "... and put back where it was read from", .tool = "flipbin", .args = {"", "f"},
       .files = {{"f", pattern(20000)}},
       .run = {.stdin_from = "f", .stdin_offset = 3000, .file_size_limit = 10240, .size_signal = true},
       .status = 128 + SIGXFSZ, .after = {{"f", pattern(20000)}}, .posix_only = true},
      // The tool's own pipe as its output: with no room for the reversal it
      // lets go of its read end, and the write ends as on any closed pipe.
      {.name = "a pipe named again without room for the reversal: no hang", .tool = "flipbin",
       .args = {"", "/dev/stdin"}, .run = {.how = Input::pipe, .input = pattern(10000), .pipe_size = 4096},
       .status = 128 + SIGPIPE, .posix_only = true},
      {.name = "... with SIGPIPE ignored: the error, nothing taken for written", .tool = "flipbin",
       .args = {"", "/dev/stdin"},
       .run = {.how = Input::pipe, .input = pattern(10000), .pipe_size = 4096, .ignored = {SIGPIPE}},
       .out = stop(32, 8), .status = 32, .posix_only = true},
      {.name = "... a producer still writing into it: no hang", .tool = "flipbin", .args = {"", "/dev/stdin"},
       .run = {.how = Input::pipe, .input = pattern(200000)}, .status = 128 + SIGPIPE, .posix_only = true},
      {.name = "... the pipe named as the input too: both read ends let go of", .tool = "flipbin",
       .args = {"/dev/stdin", "/dev/stdin"}, .run = {.how = Input::pipe, .input = pattern(200000)},
       .status = 128 + SIGPIPE, .posix_only = true},
      {.name = "... a read end the tool was started with let go of too", .tool = "flipbin",
       .args = {"", "/dev/stdin"}, .run = {.how = Input::pipe, .input = pattern(200000), .stderr_from_stdin = true},
       .status = 128 + SIGPIPE, .posix_only = true},
      // No handle above 2 for the output: too many open files, and a file
      // this run made is gone again.
      {.name = "no handle left for a new output: 4, nothing left behind", .tool = "flipbin",
       .args = {"in", "x.rev"}, .files = {{"in", "abc"}}, .run = {.stderr_closed = true, .open_files_limit = 4},
       .out = stop(4, 3), .status = 4, .after = {{"x.rev", std::nullopt}}, .posix_only = true},
      {.name = "... made through a link to no file yet: gone again", .tool = "flipbin", .args = {"", "dang"},
       .files = {{"src", "abc"}}, .run = {.stdin_from = "src", .stdout_closed = true, .open_files_limit = 3},
       .status = 4, .after = {{"tgt", std::nullopt}},
       .setup = [](const Scratch& d) { symlink("tgt", (d / "dang").c_str()); }, .posix_only = true},
      {.name = "... an existing output as it was", .tool = "flipbin", .args = {"in", "x.rev"},
       .files = {{"in", "abc"}, {"x.rev", "old"}}, .run = {.stderr_closed = true, .open_files_limit = 4},
       .out = stop(4, 3), .status = 4, .after = {{"x.rev", "old"}}, .posix_only = true},
      {.name = "a break as the error stop cuts: cut all the same", .tool = "flipbin_faulty", .args = {"in", "out"},
       .files = {{"in", "abc"}, {"out", pattern(5000)}}, .fault = "r:1:162,t:1:255", .status = 255,
       .after = {{"out", ""}}},
      {.name = "the break with its read failing and standard output full: cut", .tool = "flipbin_faulty",
       .args = {"in", "out"}, .files = {{"in", "abc"}, {"out", pattern(5000)}},
       .run = {.break_after_ms = 800, .full_until_ms = 2000}, .fault = "r:1:162", .status = 255, .after = {{"out", ""}},
       .posix_only = true},
  };
  // Every signal that ends a process, arriving between a write and the cut:
  // the output is cut, and the tool still ends by that signal.
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ}) {
    static std::deque<std::string> plans;  // kept for the rows' pointers
    const std::string& plan = plans.emplace_back("w:1:" + std::to_string(256 + signal_number) + ":1000");
    cases.push_back({.name = "a signal inside the write: cut, then ended by it", .tool = "flipbin_faulty",
                     .args = {"in", "out"}, .files = {{"in", pattern(3000)}, {"out", pattern(40000)}},
                     .fault = plan.c_str(), .status = 128 + signal_number,
                     .after = {{"out", flipped(pattern(3000)).substr(0, 1000)}}, .posix_only = true});
  }
  cases.push_back({.name = "a signal ignored at start stays ignored", .tool = "flipbin_faulty", .args = {"in", "out"},
                   .files = {{"in", pattern(3000)}, {"out", pattern(40000)}},
                   .run = {.ignored = {SIGTERM}}, .fault = "w:1:271",
                   .after = {{"out", flipped(pattern(3000))}}, .posix_only = true});
  for (size_t n : {0, 1, 7, 8, 9, 32819, 32820, 40000}) {
    Bytes in = pattern(n);
    cases.push_back({.name = "input sizes", .tool = "flipbin", .args = {"in", "out"}, .files = {{"in", in}},
                     .after = {{"out", flipped(in)}}});
  }
  return cases;
}

TEST(Flipbin, Cases) {
  for (const Case& c : flipbin_cases()) run_case(c);
}

// A read-only file system, where one can be had: a read-only bind mount of
// the scratch folder in a mount namespace of the test's own.
TEST(RealFaults, ReadOnlyFileSystemIsAWriteProtectedMedium) {
  if (windows()) GTEST_SKIP() << "a Linux file system's fault";
  if (geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here; the substitute platform covers code 150";
  struct Row { const char* tool; std::vector<std::string> args; int location; } rows[] = {
      {"headunit", {"in.bin", "rom"}, 5}, {"topfill", {"in.bin", "out.ram"}, 5}, {"flipbin", {"in.bin", "out"}, 3}};
  for (const Row& r : rows) {
    Scratch dir;
    put_file(dir / "in.bin", "abc");
    std::string command = "mount --bind . . && mount -o remount,ro,bind . . && cd . && exec " + shell_start(program(r.tool));
    for (const auto& a : r.args) command += " " + a;
    harness::Run run_it{.argv = {"unshare", "-m", "sh", "-c", "cd " + dir.path + " && " + command},
                        .host_program = true, .dir = dir.path};
    // The mount is made over the folder itself; "cd ." enters the read-only view.
    Outcome o = run(run_it);
    EXPECT_EQ(o.status, 150) << r.tool;
    EXPECT_EQ(o.out, stop(150, r.location)) << r.tool;
  }
}

// Two file systems whose files have the same inode number, where they can be
// had: two fresh tmpfs mounts in a mount namespace of the test's own, each
// numbering its files from the same start. a/f and b/f are two files, so
// flipbin reverses the first 32820 bytes into b/f, as for any other output.
TEST(RealFaults, EqualInodeNumbersOnTwoFileSystemsAreTwoFiles) {
  if (windows()) GTEST_SKIP() << "Linux mounts";
  if (geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here (it takes root): no two file systems of the test's own";
  Scratch dir;
  put_file(dir / "in", pattern(40000));
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::string command =
      "mount -t tmpfs a a && mount -t tmpfs b b && cp in a/f && : > b/f &&"
      " [ \"$(stat -c %i a/f)\" = \"$(stat -c %i b/f)\" ] || exit 99;"
      " " + shell_start("\"$0\"") + " a/f b/f; status=$?; cp b/f out; exit $status";
  Outcome o = run({.argv = {"unshare", "-m", "sh", "-c", command, program("flipbin")}, .host_program = true,
                   .dir = dir.path});
  if (o.status == 99) GTEST_SKIP() << "the two tmpfs mounts gave their files different inode numbers";
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(file(dir / "out") == flipped(pattern(40000)));
}

// A file of 2^47 bytes, sparse where a file system allows it: far past what
// 32-bit offsets reach, as any file of 2 GiB or more is. The test is skipped
// where no file system here takes one.
class HugeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windows()) GTEST_SKIP() << "a Linux file system's sparse file";
    for (std::string at : {std::string("/dev/shm"), dir.path}) {
      path = at + "/imagetools-huge." + std::to_string(getpid());
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      bool made = fd >= 0 && ftruncate(fd, off_t(1) << 47) == 0;
      if (fd >= 0) close(fd);
      if (made) return;
      unlink(path.c_str());
    }
    path.clear();
    GTEST_SKIP() << "no file system here takes a sparse file of 2^47 bytes";
  }
  void TearDown() override {
    if (!path.empty()) unlink(path.c_str());
  }
  Scratch dir;
  std::string path;
};

// A huge source is refused with nothing computed out of range (the sanitize
// build runs this too).
TEST_F(HugeFile, AsASourceIsTooLarge) {
  Outcome o = run({.argv = {program("topfill"), path, "out.ram"}, .dir = dir.path});
  EXPECT_EQ(o.status, 201);
  EXPECT_EQ(o.out, stop(201, 3));
  EXPECT_FALSE(file(dir / "out.ram").has_value());
}

// headunit and flipbin take a huge input's head as any other's, on a 32-bit
// build too (opened and measured with 64-bit offsets, not refused as too
// large for them).
TEST_F(HugeFile, AsAnInputHasItsHeadRead) {
  Outcome unit_run = run({.argv = {program("headunit"), path, "rom"}, .dir = dir.path});
  Outcome flip_run = run({.argv = {program("flipbin"), path, "out"}, .dir = dir.path});
  EXPECT_EQ(unit_run.status, 0);
  EXPECT_EQ(file(dir / "rom.pas"), unit("rom", ""));
  EXPECT_EQ(flip_run.status, 0);
  EXPECT_TRUE(file(dir / "out") == Bytes(32820, '\0')) << "not the reversed head of zeros";
}

// A block device named as input and output is measured like a file: one
// too large to reverse whole is refused and left as it was.
TEST(RealFaults, ABlockDeviceTooLargeToReverseInPlaceIsRefused) {
  if (windows()) GTEST_SKIP() << "a Linux loop device";
  Scratch dir;
  Bytes bytes = pattern(1 << 20);
  put_file(dir / "disk", bytes);
  FILE* attach = popen(("losetup -f --show " + dir / "disk" + " 2>/dev/null").c_str(), "r");
  char name[64] = "";
  if (attach == nullptr || fgets(name, sizeof name, attach) == nullptr) {
    if (attach != nullptr) pclose(attach);
    GTEST_SKIP() << "no loop device here (it takes root and /dev/loop-control)";
  }
  pclose(attach);
  std::string device(name, strcspn(name, "\n"));
  // The same device through a second node of its own is the same device.
  struct stat st;
  std::string alias = dir / "alias";
  bool aliased = stat(device.c_str(), &st) == 0 && mknod(alias.c_str(), S_IFBLK | 0600, st.st_rdev) == 0;
  for (const std::string& output : {device, alias}) {
    if (output == alias && !aliased) continue;
    Outcome o = run({.argv = {program("flipbin"), device, output}, .dir = dir.path});
    EXPECT_EQ(o.status, 201) << output;
    EXPECT_EQ(o.out, stop(201, 2)) << output;
  }
  (void)!system(("losetup -d " + device).c_str());
  EXPECT_TRUE(file(dir / "disk") == bytes) << "the device's bytes changed";
}

// Under Wine, SIGINT to the emulator reaches the tool as the console's Ctrl-C
// event, on a thread of its own; Wine takes longer to start a program, so the
// break comes later there.
int settle_ms() { return windows() ? 3000 : 800; }

TEST(BreakKey, EndsAToolWaitingOnAPipeWith255AndNoLine) {
  // flipbin has created its output before it reads: that stays, empty.
  struct Row { const char* tool; std::vector<std::string> args; std::string output; std::optional<Bytes> after; } rows[] = {
      {"headunit", {"", "rom"}, "rom.pas", std::nullopt},
      {"topfill", {"", "out.ram"}, "out.ram", std::nullopt},
      {"flipbin", {"", "out"}, "out", ""}};
  for (const Row& row : rows) {
    Scratch dir;
    harness::Run r{.dir = dir.path, .how = Input::pipe, .input = "abc", .break_after_ms = settle_ms()};
    r.argv = {program(row.tool)};
    r.argv.insert(r.argv.end(), row.args.begin(), row.args.end());
    Outcome o = run(r);
    EXPECT_EQ(o.status, 255) << row.tool;
    EXPECT_EQ(o.out, "") << row.tool;
    EXPECT_EQ(file(dir / row.output), row.after) << row.tool;
  }
}

// A break at any moment of the start is never taken for success. Before the
// system hands Ctrl-C to the program it ends the process as any program
// (SIGINT: 130) or, under Wine, is lost and the run goes on to its end; from
// then on the tool ends with 255, its output absent or cut where its
// writing stood. Exit status 0 only with the whole image. The breaks come
// in the first 60% of a run (timed without one, the quicker of two), where
// the start is: under Wine most of it, about 100 ms here. Wine's own SIGINT
// handler allocates memory, so a SIGINT that lands inside its allocator
// can hang Wine itself (one break in a few hundred): a run that hangs is
// killed and the same moment tried again, up to three times.
TEST(BreakKey, ABreakDuringTheStartIsNeverTakenForSuccess) {
  const Bytes in = pattern(3000);
  auto run_with_break = [&](const Scratch& dir, int ms) {
    put_file(dir / "in", in);
    harness::Run r{.argv = {program("topfill"), "in", "o"}, .dir = dir.path, .break_after_ms = ms};
    if (windows()) r.kill_after_ms = 20000;
    return run(r);
  };
  long whole_ms = 0;
  for (int i = 0; i < 2; ++i) {
    Scratch dir;
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(run_with_break(dir, -1).status, 0);
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count());
    whole_ms = i == 0 ? ms : std::min(whole_ms, ms);
  }
  for (int percent = 0; percent <= 60; percent += 3) {
    int ms = int(whole_ms * percent / 100);
    std::optional<Scratch> dir;
    Outcome o;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || (windows() && o.status == 128 + SIGKILL)); ++attempt) {
      if (attempt > 0) std::printf("Wine hung on a break %d ms into the run; tried again\n", ms);
      dir.emplace();
      o = run_with_break(*dir, ms);
    }
    std::optional<Bytes> made = file(*dir / "o");
    SCOPED_TRACE("a break " + std::to_string(ms) + " ms into a run of " + std::to_string(whole_ms) + " ms, status " +
                 std::to_string(o.status) + ", the output " + (made ? std::to_string(made->size()) + " bytes" : "absent"));
    EXPECT_EQ(o.out, "");
    if (o.status == 0) {
      EXPECT_TRUE(made == image(in));
    } else if (o.status == 128 + SIGINT) {
      EXPECT_FALSE(made);
    } else {
      EXPECT_EQ(o.status, 255);
      EXPECT_TRUE(!made || image(in).starts_with(*made));
    }
  }
}

// Standard output a full pipe: the tool's write blocks until it is drained.
// A break while the end sequence writes ends the tool at once with 255, and
// nothing more goes out. A break while a statement writes (topfill's usage
// line on what the fault build takes for a device) waits for the statement:
// the write goes on after the signal, the line goes out whole, then 255.
TEST(BreakKey, ABlockedWrite) {
  struct Row { const char* tool; std::vector<std::string> args; const char* fault; Bytes out; } rows[] = {
      {"topfill", {}, "", ""},
      {"headunit", {"/nonexistent", "x"}, "", ""},
      {"flipbin", {"/nonexistent", "x"}, "", ""},
      {"topfill_faulty", {}, "FRAME_FAULT=d:0", usage},
  };
  for (const Row& row : rows) {
    Scratch dir;
    harness::Run r{.dir = dir.path, .env = {row.fault}, .break_after_ms = settle_ms(),
                   .full_until_ms = settle_ms() + 1200};
    r.argv = {program(row.tool)};
    r.argv.insert(r.argv.end(), row.args.begin(), row.args.end());
    Outcome o = run(r);
    EXPECT_EQ(o.status, 255) << row.tool;
    EXPECT_EQ(o.out, row.out) << row.tool;
  }
}

// A signal ignored at start is never handled, not for a moment: the tool
// asks before it installs, so no handler exists in between. Signals not
// ignored get one.
TEST(BreakKey, AnIgnoredSignalIsNeverGivenAHandler) {
  if (windows()) GTEST_SKIP() << "Linux's signals";
  if (emulated()) GTEST_SKIP() << "strace sees the emulator's calls, and the emulator handles every signal itself";
  if (system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed, or may not trace here";
  for (const char* tool : {"headunit", "topfill", "flipbin"}) {
    Scratch dir;
    put_file(dir / "in.bin", "abc");
    Outcome o = run({.argv = {"strace", "-qq", "-e", "trace=rt_sigaction", "-o", dir / "trace", program(tool),
                              "in.bin", "out"},
                     .dir = dir.path, .ignore_break = true, .ignored = {SIGTERM, SIGHUP}});
    EXPECT_EQ(o.status, 0) << tool;
    Bytes trace = file(dir / "trace").value_or("");
    for (const char* name : {"SIGINT", "SIGTERM", "SIGHUP"})
      EXPECT_EQ(trace.find(std::string("rt_sigaction(") + name + ", {sa_handler=0x"), Bytes::npos) << tool << " " << name;
    for (const char* name : {"SIGQUIT", "SIGPIPE", "SIGXFSZ"})
      EXPECT_NE(trace.find(std::string("rt_sigaction(") + name + ", {sa_handler=0x"), Bytes::npos) << tool << " " << name;
  }
}

TEST(BreakKey, StaysIgnoredWhenTheToolWasStartedSo) {
  if (windows()) GTEST_SKIP() << "a Linux parent's SIG_IGN is no Windows program's ignored Ctrl-C";
  Scratch dir;
  harness::Run r{.argv = {program("headunit"), "", "rom"}, .dir = dir.path, .how = Input::pipe, .input = "abc",
        .ignore_break = true, .break_after_ms = 800};
  Outcome o = run(r);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(file(dir / "rom.pas"), unit("rom", "abc"));
}

}  // namespace
