#include "tool_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fault_platform.h"
#include "platform.h"

namespace fuzz {

namespace {

std::jmp_buf back;
int exit_status;

void take_exit(int status) {
  exit_status = status;
  std::longjmp(back, 1);
}

// The substitute platform's counts start anew; the frame's own state is
// reset by each tool's start().
void reset_platform() { std::memset(frame::testing::calls, 0, sizeof frame::testing::calls); }

// Byte by byte, and out of AddressSanitizer's sight: a tool's sections hold
// the sanitizer's red zones between its variables too.
__attribute__((no_sanitize("address"))) void copy(volatile char* to, const volatile char* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from ? from[i] : 0;
}

// The tool's variables as they were at start-up: its data section is
// copied away before its first run and copied back before each later one.
void reset_tool(Tool& tool) {
  size_t data = size_t(tool.data.stop - tool.data.start);
  if (tool.data_at_start == nullptr) {
    tool.data_at_start = static_cast<char*>(std::malloc(data + 1));
    copy(tool.data_at_start, tool.data.start, data);
  }
  copy(tool.data.start, tool.data_at_start, data);
  copy(tool.bss.start, nullptr, size_t(tool.bss.stop - tool.bss.start));
}

}  // namespace

Tool& tool(const char* name) {
  for (int i = 0; i < tool_count; ++i)
    if (std::strcmp(tools[i]->name, name) == 0) return *tools[i];
  abort();
}

std::string read_file(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return "\x01missing";
  std::string all;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, size_t(n));
  close(fd);
  return all;
}

void write_file(const char* path, const std::string& bytes) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) abort();
  close(fd);
}

// A folder of the process's own in TMPDIR (or /tmp), removed with what the
// runs left in it when the fuzzer ends.
namespace {

char scratch[4096];

void remove_scratch() {
  std::error_code ignored;
  if (chdir("/") == 0) std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

void enter_scratch_folder() {
  static bool entered;
  if (entered) return;
  const char* root = getenv("TMPDIR");
  if (root == nullptr || *root == '\0') root = "/tmp";
  if (snprintf(scratch, sizeof scratch, "%s/imagetools-fuzz.XXXXXX", root) >= int(sizeof scratch)) abort();
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) abort();
  if (getcwd(scratch, sizeof scratch) == nullptr) abort();  // absolute, for the removal from /
  atexit(remove_scratch);
  entered = true;
}

namespace {

constexpr int most_handles = 256;

void note_open_handles(bool (&open_now)[most_handles]) {
  for (int fd = 0; fd < most_handles; ++fd) open_now[fd] = fcntl(fd, F_GETFD) != -1;
}

}  // namespace

Ran run_tool(Tool& tool, const std::vector<std::string>& args, const std::string& plan) {
  // A tool's error stop leaves its files open for the process's end to close;
  // here the run's leftovers are closed after it.
  bool open_before[most_handles];
  note_open_handles(open_before);
  reset_platform();
  reset_tool(tool);
  frame::testing::plan(plan.c_str());
  frame::testing::exit_hook = take_exit;

  // Standard output goes to a file of its own for the run.
  int saved = dup(1);
  int out = open("stdout", O_RDWR | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  close(out);

  std::vector<std::string> words = {"tool"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (setjmp(back) == 0) {
    tool.main(int(words.size()), argv.data());
    exit_status = -1;  // a main routine that returned instead of ending
  }

  frame::testing::release_blocks();
  dup2(saved, 1);
  close(saved);
  for (int fd = 0; fd < most_handles; ++fd)
    if (!open_before[fd]) close(fd);
  return {exit_status, read_file("stdout")};
}

}  // namespace fuzz
