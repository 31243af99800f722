// The row tables' shared part: a row (RowSpec), how a row is run, and how a
// tool's rows become tests. Each tool keeps its rows beside its source
// (<tool>/rows.cc) and registers them with
//
//   INSTANTIATE_TEST_SUITE_P(<tool>, Row, testing::ValuesIn(named(rows())), row_name);
//
// so that each row is a test of its own, <tool>/Row.Runs/<its name>, which
// can be run alone (--gtest_filter, ctest -R).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace rows {

using namespace harness;

// One run of a program: the files before it, its command line and standard
// input; the exit status, standard output to the byte and the files after
// it to the byte. A row names only the fields it needs.
struct RowSpec {
  std::string name;  // words; the test's name is made of them
  const char* tool;  // a program, or its fault build with a plan in fault
  std::vector<std::string> args;
  std::vector<std::pair<std::string, Bytes>> files;  // "name/" is a folder
  harness::Run run;  // standard input, the user, closed streams: argv and dir are the row's
  const char* fault = "";
  Bytes out;
  int status = 0;
  std::vector<std::pair<std::string, std::optional<Bytes>>> after;  // nullopt: absent
  std::function<void(const Scratch&)> setup = nullptr;
  bool posix_only = false;  // a fault only Linux gives: left out under Windows
  // Run in a read-only view of its folder (a bind mount in a mount namespace
  // of its own): skipped, saying why, where no such mount can be had.
  bool read_only = false;
};

// The path of a program under test: a tool, or its fault build.
std::string program(const std::string& tool);

// Whether a program names a dynamic loader to start it (an ELF program
// header of type PT_INTERP: a dynamically linked program has one).
bool has_loader(const std::string& path);

// The program for a row that holds a tool alone to one of the system's
// limits (its address space, its open files). A dynamic loader meets such a
// limit before the tool does, and how far it gets hangs on its cache and on
// the libraries installed; a program without one meets it in the tool's own
// code. That is the program under test when it has no loader (the static
// release), else the tool's static build made for these rows (<tool>_static,
// beside the fault builds). Another build's programs are that build's own.
std::string loaderless(const std::string& tool);

// Built with AddressSanitizer: its runtime in the tools needs handles of its
// own, so an open-files limit below what it holds starves it, not the tool.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Waits up to ten seconds for done() to hold; whether it did.
bool wait_for(const std::function<bool()>& done);
// Whether the process holds the handle.
bool has_handle(pid_t pid, int handle);
// How many read ends and write ends of the file at path the process holds.
std::pair<int, int> ends_on(pid_t pid, const std::string& path);
// A field of /proc/<pid>/status ("SigCgt", say), as it stands there.
std::string status_field(pid_t pid, const std::string& name);

// A racing creator: another process makes made (the file that creating
// output makes) between the tool's first open of it (no file yet) and its
// exclusive create, which strace holds back for a second. With no handle
// above 2 the tool cannot keep the file it then finds; that file is the other
// process's, so it must stay as that process wrote it, and the tool end
// with 4. link: output is a link to no file yet, made here.
void racing_creator(const std::string& tool, const char* output, const std::string& made, const char* link = nullptr);

// The suffix a tool adds to the name of its output (the list's).
std::string suffix_of(const std::string& tool);

// The tools of the list, in its order.
std::vector<std::string> tools();

// Runs the row, checking everything it names; skips it, saying why, where
// its fault cannot be had here.
void run_row(const RowSpec& c);

// The rows with their test names set: the name's words joined by "_", with
// a number after any name a row before it has.
std::vector<RowSpec> named(std::vector<RowSpec> rows);
std::string row_name(const testing::TestParamInfo<RowSpec>& info);

class Row : public testing::TestWithParam<RowSpec> {};

// A row shows as its name where GoogleTest lists it.
inline void PrintTo(const RowSpec& c, std::ostream* out) { *out << c.name; }

// Under Wine, SIGINT to the emulator reaches the tool as the console's
// Ctrl-C event, on a thread of its own; Wine takes longer to start a program,
// so a break comes later there.
inline int settle_ms() { return windows() ? 3000 : 800; }

// The error stop's line for a code and a location.
using harness::stop;

// The version line and the usage that --version and --help write alone,
// made here independently of the tools.
Bytes version_line(const std::string& tool);
Bytes help(const std::string& tool, const std::string& synopsis, const std::string& arguments);
// The rows of --version and --help, alone: either is answered, a file of its
// name beside it untouched, and nothing else is made; what standard output
// refuses is lost, not reported. Any other spelling alone is a file name,
// the argument of as_a_file (which says what the tool makes of it).
void add_option_rows(std::vector<RowSpec>& table, const Bytes& help_text, const RowSpec& as_a_file);
// The synopsis as the tool's man page gives it, each line as man shows it.
std::vector<std::string> man_synopsis(const std::string& tool);

// A file whose size the system reports as 0, though it has bytes.
inline const Bytes& proc_version() {
  static const Bytes bytes = file("/proc/version").value_or("");
  return bytes;
}
// One whose size the system reports as 4096, though it has fewer.
inline const char* const sys_online = "/sys/devices/system/cpu/online";

// A file of 2^47 bytes, sparse where a file system allows it: far past what
// 32-bit offsets reach, as any file of 2 GiB or more is. The test is skipped
// where no file system here takes one.
class HugeFile : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Scratch dir;
  std::string path;
};

// A loop device over a 1 MiB file of the scratch folder, where one can be
// had (it takes root, losetup and /dev/loop-control); let go of at the end.
class BlockDevice : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The device's bytes, read through it: what was written to it can reach
  // its file only later, even past the detach (it did with several suites
  // attaching loop devices at once).
  Bytes held();
  // Runs tool with standard input on the device, already read into as far
  // as at, and checks its status, standard output and what output holds
  // afterwards (nullopt: it does not exist; no output: none to look at).
  void from_device(const char* tool, std::vector<std::string> args, off_t at, int status, const Bytes& out,
                   const std::string& output = "", std::optional<Bytes> after = std::nullopt);
  const Bytes bytes = pattern(1 << 20);
  Scratch dir;
  std::string device;
};

}  // namespace rows
