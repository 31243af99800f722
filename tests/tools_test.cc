// The built programs end to end. Each tool's rows lie beside its source
// (<tool>/rows.cc) and are registered there, a test per row; this file runs
// a row, names it, and holds the tests that run every tool alike.
#include "rows.h"

#include <elf.h>
#include <poll.h>
#include <string.h>

#include <sstream>

namespace rows {

std::string program(const std::string& tool) {
  return tool_path(tool, tool.ends_with("_faulty") ? FAULT_DIR : TOOL_DIR);
}

std::vector<std::string> tools() {
  std::vector<std::string> names;
  std::istringstream list(TOOLS);  // the list's names, "," between them
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

// Whether a program names a dynamic loader to start it: an ELF program
// header of type PT_INTERP (a dynamically linked program has one, a static
// one none).
bool has_loader(const std::string& path) {
  Bytes elf = file(path).value_or("");
  if (elf.size() < EI_NIDENT || elf.compare(0, SELFMAG, ELFMAG) != 0) return false;
  auto interp = [&](auto header, auto segment) {
    memcpy(&header, elf.data(), std::min(sizeof header, elf.size()));
    for (size_t i = 0; i < header.e_phnum; ++i) {
      size_t at = header.e_phoff + i * header.e_phentsize;
      if (at + sizeof segment > elf.size()) return false;
      memcpy(&segment, elf.data() + at, sizeof segment);
      if (segment.p_type == PT_INTERP) return true;
    }
    return false;
  };
  return elf[EI_CLASS] == ELFCLASS64 ? interp(Elf64_Ehdr{}, Elf64_Phdr{}) : interp(Elf32_Ehdr{}, Elf32_Phdr{});
}

std::string loaderless(const std::string& tool) {
  std::string own = program(tool);
  if (!has_loader(own) || getenv("IMAGETOOLS_TOOL_DIR") != nullptr) return own;
  return std::string(FAULT_DIR) + "/" + tool + "_static";
}

namespace {

// Whether the user the tools run as (an unprivileged one when the suite runs
// as root) is refused a file that no one may read, asked of a tool itself
// (any of them reads the file its first argument names). A user the system
// lets read and write any file cannot show the rows that rely on a refusal,
// nor can one who may not start the tools (a build folder closed to others,
// which an emulator must open as that user).
bool permissions_hold() {
  static const bool hold = [] {
    Scratch dir;
    put_file(dir / "closed", "x");
    chmod((dir / "closed").c_str(), 0);
    chmod(dir.path.c_str(), 0777);
    int status = run({.argv = {program(tools()[0]), "closed", "x"}, .dir = dir.path, .as_nobody = true}).status;
    if (status != 5)
      std::printf("a file no one may read was %s\n", status == 0 ? "read" : "not tried: the tool did not start");
    return status == 5;
  }();
  return hold;
}

// Whether the unprivileged user the rows run as (when the suite runs as
// root) can reach a scratch folder: not where TMPDIR is private to the
// builder (mode 0700), since the folders are made there.
bool scratch_reachable() {
  static const bool reachable = [] {
    if (geteuid() != 0) return true;
    Scratch probe;
    return run({.argv = {"sh", "-c", "cd \"$0\" 2>/dev/null", probe.path}, .host_program = true, .as_nobody = true}).status == 0;
  }();
  return reachable;
}

// A word for the shell, quoted.
std::string shell_word(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

void run_row(const RowSpec& c) {
  if (c.posix_only && windows()) GTEST_SKIP() << "a fault only Linux gives";
  // An open-files limit is the tool's alone (see loaderless).
  const bool alone = c.run.open_files_limit >= 0;
  if (alone && emulated())
    GTEST_SKIP() << "left out under an emulator, which lives in the tool's process and meets its limits";
  if (c.run.as_nobody && !scratch_reachable())
    GTEST_SKIP() << "left out: TMPDIR (" << scratch_root() << ") is private to this user, so the user the row "
                    "runs as cannot reach its scratch folder";
  if (c.run.as_nobody && !permissions_hold())
    GTEST_SKIP() << "left out, since file permissions do not hold for this user";
  for (const auto& [handle, from] : c.run.read_ends)
    if (!room_for_handle(handle)) GTEST_SKIP() << "the open-files limit may not be raised above " << handle << " here";
  if (c.read_only && (windows() || geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0))
    GTEST_SKIP() << "no mount namespace here (it takes root on Linux); the substitute platform covers code 150";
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
  r.argv = {alone ? loaderless(c.tool) : program(c.tool)};
  r.argv.insert(r.argv.end(), c.args.begin(), c.args.end());
  r.dir = dir.path;
  if (c.read_only) {
    // The folder is bound over itself read-only; "cd ." enters that view.
    std::string command = "cd " + shell_word(dir.path) +
                          " && mount --bind . . && mount -o remount,ro,bind . . && cd . && exec " +
                          shell_start(shell_word(r.argv[0]));
    for (const auto& a : c.args) command += " " + shell_word(a);
    r.argv = {"unshare", "-m", "sh", "-c", command};
    r.host_program = true;
  }
  if (c.fault[0] != '\0') r.env.push_back(std::string("FRAME_FAULT=") + c.fault);
  Outcome o = run(r);
  EXPECT_EQ(o.status, c.status) << "got " << said(o.status) << ", expected " << said(c.status);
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

std::vector<RowSpec> named(std::vector<RowSpec> rows) {
  std::map<std::string, int> seen;
  for (RowSpec& c : rows) {
    std::string id;
    for (char ch : c.name) {
      bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      if (word) {
        id += ch;
      } else if (!id.empty() && id.back() != '_') {
        id += '_';
      }
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    if (id.empty()) id = "row";
    int n = ++seen[id];
    c.name = n == 1 ? id : id + "_" + std::to_string(n);
  }
  return rows;
}

std::string row_name(const testing::TestParamInfo<RowSpec>& info) { return info.param.name; }

TEST_P(Row, Runs) { run_row(GetParam()); }

// Waits up to ten seconds for done() to hold; whether it did.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool has_handle(pid_t pid, int handle) {
  return access(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(handle)).c_str(), F_OK) == 0;
}

// How many read ends and write ends of the file at path the process holds.
std::pair<int, int> ends_on(pid_t pid, const std::string& path) {
  std::pair<int, int> ends = {0, 0};
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path(), gone) != path) continue;
    std::string info = file("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string()).value_or("");
    size_t at = info.find("flags:");
    if (at == std::string::npos) continue;
    long flags = strtol(info.c_str() + at + 6, nullptr, 8);
    ++((flags & O_ACCMODE) == O_WRONLY ? ends.second : ends.first);
  }
  return ends;
}

std::string status_field(pid_t pid, const std::string& name) {
  std::string text = file("/proc/" + std::to_string(pid) + "/status").value_or("");
  size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  at = text.find_first_not_of(" \t", at + name.size() + 2);
  return text.substr(at, text.find('\n', at) - at);
}

std::string suffix_of(const std::string& tool) {
  std::istringstream names(TOOLS), suffixes(TOOL_SUFFIXES);  // "," between them
  std::string name, suffix;
  while (std::getline(names, name, ',') && std::getline(suffixes, suffix, ','))
    if (name == tool) return suffix;
  return "";
}

void racing_creator(const std::string& tool, const char* output, const std::string& made, const char* link) {
  if (windows()) GTEST_SKIP() << "Linux's open-files limit and strace";
  if (emulated()) GTEST_SKIP() << "strace sees the emulator's calls, not the tool's";
  if (system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed, or may not trace here";
  if (sanitized) GTEST_SKIP() << "the sanitizers' runtime needs handles of its own: no limit of 3 for the tool";
  SCOPED_TRACE(tool + " " + made);
  Scratch dir;
  put_file(dir / "in", "abc");
  if (link) symlink(link, (dir / output).c_str());
  std::string command = "exec prlimit --nofile=3 \"$0\" '' " + std::string(output) + " >&-";
  bool raced = false;
  Outcome o = run({.argv = {"strace", "-qq", "-o", dir / "trace", "-P", made, "-e", "trace=open,openat", "-e",
                            "inject=open,openat:delay_enter=1000000:when=2", "sh", "-c", command, program(tool)},
                   .host_program = true, .dir = dir.path, .stdin_from = "in",
                   .meanwhile = [&](pid_t) {
                     if (!wait_for([&] { return file(dir / "trace").value_or("").find("O_EXCL") != Bytes::npos; }))
                       return;
                     int fd = open((dir / made).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                     raced = fd >= 0 && write(fd, "theirs", 6) == 6;
                     if (fd >= 0) close(fd);
                   }});
  ASSERT_TRUE(raced) << "no exclusive create to race: " << file(dir / "trace").value_or("no trace");
  EXPECT_EQ(o.status, 4) << said(o.status);
  EXPECT_EQ(file(dir / made), std::optional<Bytes>("theirs"));
}

// --version and --help, alone: what each tool's rows expect.

// The version line and the usage, written out here independently of the tools.
Bytes version_line(const std::string& tool) { return tool + " (imagetools) " IMAGETOOLS_VERSION "\n"; }

Bytes help(const std::string& tool, const std::string& synopsis, const std::string& arguments) {
  return "Usage: " + tool + " " + synopsis + "\n       " + tool + " --version\n       " + tool + " --help\n" +
         arguments + "  --version  alone: prints the tool's name and version\n  --help     alone: prints this text\n";
}

// Either option alone is answered, a file of its name beside it untouched,
// and nothing else is made; what standard output refuses is lost, not
// reported. Any other spelling alone is a file name, the argument of
// as_a_file (which says what the tool makes of it).
void add_option_rows(std::vector<RowSpec>& table, const Bytes& help_text, const RowSpec& as_a_file) {
  const char* tool = as_a_file.tool;
  for (const std::string option : {"--version", "--help"}) {
    const Bytes answer = option == "--version" ? version_line(tool) : help_text;
    table.push_back({.name = option + " alone: answered, a file of that name untouched", .tool = tool, .args = {option},
                     .files = {{option, "abc"}}, .out = answer,
                     .after = {{option, "abc"}, {".pas", std::nullopt}, {option + ".pas", std::nullopt}}});
    table.push_back({.name = option + " alone, standard output closed: still 0", .tool = tool, .args = {option},
                     .run = {.stdout_closed = true}});
  }
  for (const char* spelling : {"-version", "--Version", "--version=1", "--help ", "-h", "--", "-"}) {
    RowSpec c = as_a_file;
    c.name = std::string("any other spelling alone is a file name: ") + spelling;
    c.args = {spelling};
    table.push_back(c);
  }
}

// The synopsis as the tool's man page gives it, each line as man shows it: a
// line of .B or .I gives its words, of .RI (and the like) its parts run
// together; lines join with a blank, .br breaks them.
std::vector<std::string> man_synopsis(const std::string& tool) {
  std::istringstream page(file(std::string(SOURCE_DIR) + "/man/" + tool + ".1").value_or(""));
  std::vector<std::string> lines;
  std::string line, shown;
  bool in = false;
  while (std::getline(page, line)) {
    if (line.starts_with(".SH")) {
      if (in) break;
      in = line == ".SH SYNOPSIS";
      continue;
    }
    if (!in) continue;
    if (line == ".br") {
      lines.push_back(shown);
      shown.clear();
      continue;
    }
    std::string macro = line.substr(0, line.find(' '));
    bool run_together = macro.size() == 3;  // .RI, .BR, ...
    std::string part, parts;
    bool quoted = false;
    for (size_t i = macro.size() + 1; i <= line.size(); ++i) {
      char c = i < line.size() ? line[i] : ' ';
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        if (!part.empty()) parts += (parts.empty() || run_together ? "" : " ") + part;
        part.clear();
      } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
        part += '-';
        ++i;
      } else {
        part += c;
      }
    }
    shown += (shown.empty() ? "" : " ") + parts;
  }
  if (!shown.empty()) lines.push_back(shown);
  return lines;
}

void HugeFile::SetUp() {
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

void HugeFile::TearDown() {
  if (!path.empty()) unlink(path.c_str());
}

void BlockDevice::SetUp() {
  if (windows()) GTEST_SKIP() << "a Linux loop device";
  put_file(dir / "disk", bytes);
  FILE* attach = popen(("losetup -f --show " + dir / "disk" + " 2>/dev/null").c_str(), "r");
  char name[64] = "";
  bool attached = attach != nullptr && fgets(name, sizeof name, attach) != nullptr;
  if (attach != nullptr) pclose(attach);
  if (!attached) GTEST_SKIP() << "no loop device here (it takes root, losetup and /dev/loop-control)";
  device.assign(name, strcspn(name, "\n"));
}

void BlockDevice::TearDown() {
  if (!device.empty()) (void)!system(("losetup -d " + device).c_str());
}

Bytes BlockDevice::held() { return file(device).value_or(""); }

void BlockDevice::from_device(const char* tool, std::vector<std::string> args, off_t at, int status,
                              const Bytes& out, const std::string& output, std::optional<Bytes> after) {
  SCOPED_TRACE(std::string(tool) + " at " + std::to_string(at));
  if (!output.empty()) std::filesystem::remove(dir / output);
  harness::Run r{.dir = dir.path, .stdin_from = device, .stdin_offset = at};
  r.argv = {program(tool)};
  r.argv.insert(r.argv.end(), args.begin(), args.end());
  Outcome o = run(r);
  EXPECT_EQ(o.status, status);
  EXPECT_EQ(o.out, out);
  if (output.empty()) return;
  std::optional<Bytes> got = file(dir / output);
  EXPECT_EQ(got.has_value(), after.has_value());
  if (got && after) {
    EXPECT_TRUE(*got == *after) << got->size() << " bytes";
  }
}

namespace {

// A signal ignored at start is never handled, not for a moment: each tool
// asks before it installs, so no handler exists in between. Signals not
// ignored get one.
TEST(BreakKey, AnIgnoredSignalIsNeverGivenAHandler) {
  if (windows()) GTEST_SKIP() << "Linux's signals";
  if (emulated()) GTEST_SKIP() << "strace sees the emulator's calls, and the emulator handles every signal itself";
  if (system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed, or may not trace here";
  for (const std::string& tool : tools()) {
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

// --help's synopsis is the man page's, line for line, and each argument the
// synopsis names has a line of its own below it.
TEST(Usage, IsTheManPagesSynopsisWithALinePerArgument) {
  for (const std::string& tool : tools()) {
    SCOPED_TRACE(tool);
    Scratch dir;
    Outcome o = run({.argv = {program(tool), "--help"}, .dir = dir.path});
    std::istringstream text(o.out);
    std::vector<std::string> synopsis;
    std::string help_lines = "\n", line;
    while (std::getline(text, line)) {
      if (line.starts_with("Usage: ") || line.starts_with("       ")) {
        synopsis.push_back(line.substr(7));
      } else {
        help_lines += line + "\n";
      }
    }
    std::vector<std::string> man = man_synopsis(tool);
    EXPECT_EQ(synopsis, man);
    ASSERT_FALSE(man.empty());
    std::istringstream words(man[0]);
    std::string word;
    words >> word;
    while (words >> word) {
      std::erase(word, '[');
      std::erase(word, ']');
      EXPECT_NE(help_lines.find("\n  " + word + " "), std::string::npos) << word;
    }
    for (const char* option : {"--version", "--help"})
      EXPECT_NE(help_lines.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
}

// Every tool: a file another process made meanwhile is not removed (see
// racing_creator).
TEST(OpenFilesLimit, AFileAnotherProcessMadeMeanwhileIsNotRemoved) {
  for (const std::string& tool : tools()) racing_creator(tool, "out", "out" + suffix_of(tool));
}

// Two signals that end a process, both pending while it is stopped and
// delivered as it continues: the system delivers the lower-numbered one
// first, and a program without handlers (cat) dies by it. A tool, with a
// handler for each, dies by the same one, whichever was sent first.
TEST(Signals, TwoAtOnceEndAToolAsTheyEndAProgramWithoutHandlers) {
  if (windows()) GTEST_SKIP() << "Linux's signals";
  if (emulated())
    GTEST_SKIP() << "the emulator catches every signal itself from its start and hands them to the tool in an "
                    "order of its own: neither when the tool's handlers are in place nor the system's order shows";
  struct Row { std::string tool; std::vector<std::string> args; };
  std::vector<Row> rows = {{"cat", {}}};  // a program without handlers first, then every tool
  for (const std::string& tool : tools()) rows.push_back({tool, {"", "out"}});
  std::pair<int, int> pairs[] = {{SIGHUP, SIGTERM}, {SIGTERM, SIGHUP}, {SIGPIPE, SIGALRM},
                                 {SIGALRM, SIGPIPE}, {SIGUSR1, SIGUSR2}, {SIGUSR2, SIGUSR1}};
  for (auto [first, second] : pairs) {
    int system_ends_by = -1;  // what ended cat
    for (const Row& row : rows) {
      SCOPED_TRACE(row.tool + ": " + strsignal(first) + ", then " + strsignal(second));
      bool plain = row.tool == "cat";
      Scratch dir;
      bool stopped = false;
      harness::Run r{.host_program = plain, .dir = dir.path, .how = Input::pipe,
                     .meanwhile = [&](pid_t pid) {
                       // A tool once its handlers are in place, cat once it is cat.
                       unsigned long long both = 1ull << (first - 1) | 1ull << (second - 1);
                       wait_for([&] {
                         return plain ? file("/proc/" + std::to_string(pid) + "/comm") == std::optional<Bytes>("cat\n")
                                      : (strtoull(status_field(pid, "SigCgt").c_str(), nullptr, 16) & both) == both;
                       });
                       kill(pid, SIGSTOP);
                       stopped = wait_for([&] { return status_field(pid, "State").starts_with("T"); });
                       kill(pid, first);
                       kill(pid, second);
                       kill(pid, SIGCONT);
                     }};
      r.argv = {plain ? std::string("cat") : program(row.tool)};
      r.argv.insert(r.argv.end(), row.args.begin(), row.args.end());
      Outcome o = run(r);
      EXPECT_TRUE(stopped) << "never seen stopped";
      if (plain) {
        system_ends_by = o.status;
        EXPECT_EQ(o.status, by_signal(std::min(first, second))) << said(o.status);
      } else {
        EXPECT_EQ(o.status, system_ends_by) << "got " << said(o.status) << ", cat " << said(system_ends_by);
      }
    }
  }
}

}  // namespace

}  // namespace rows
