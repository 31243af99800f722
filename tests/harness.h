// What the tests share: scratch folders, whole files, and running a piece
// of code or a program in a child process with its standard streams caught.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace harness {

using Bytes = std::string;

// Where scratch folders go: TMPDIR, or /tmp where it is not set.
inline std::string scratch_root() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A scratch folder, removed with everything in it at the end.
struct Scratch {
  std::string path;
  Scratch() {
    std::string root = scratch_root();
    std::vector<char> name(root.begin(), root.end());
    const char tail[] = "/imagetools.XXXXXX";
    name.insert(name.end(), tail, tail + sizeof tail);
    if (mkdtemp(name.data()) == nullptr) {
      std::fprintf(stderr, "no scratch folder in %s: %s\n", root.c_str(), std::strerror(errno));
      std::abort();
    }
    // Absolute, so that a relative TMPDIR still names it from a tool that
    // runs inside it.
    path = std::filesystem::absolute(name.data()).string();
    chmod(path.c_str(), 0755);  // reachable by the unprivileged user too, where TMPDIR is
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void put_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<Bytes> file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline Bytes slurp(int fd) {
  Bytes all;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) all.append(chunk, size_t(n));
  return all;
}

// Bytes 0, 1, 2, ... of a pattern without zeros, so a lost byte shows.
inline Bytes pattern(size_t n) {
  Bytes b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = char(1 + (i * 7 + i / 251) % 255);
  return b;
}

// The programs under test are the build's own (in built_dir), or with
// IMAGETOOLS_TOOL_DIR and IMAGETOOLS_FAULT_DIR set another build's, named
// with IMAGETOOLS_SUFFIX (.exe for Windows). With IMAGETOOLS_RUNNER (a
// command line such as "setarch -R wine" or "qemu-aarch64 -L <root>") they
// start through it: under Wine, or under an emulator of the target's CPU.
inline const char* runner() { return getenv("IMAGETOOLS_RUNNER"); }

// Windows programs: Linux's own faults (signals, /proc, another user, a
// read-only mount) are not theirs.
inline bool windows() {
  const char* suffix = getenv("IMAGETOOLS_SUFFIX");
  return suffix != nullptr && std::string(suffix) == ".exe";
}

// Linux programs under an emulator (qemu-user): the same system calls, but
// the emulator lives in the tool's own process, its limits included.
inline bool emulated() { return runner() != nullptr && !windows(); }

// How a shell command line starts a program under test: through the
// runner's words first, when there is one.
inline std::string shell_start(const std::string& program) {
  return runner() != nullptr ? std::string(runner()) + " " + program : program;
}

inline std::string tool_path(const std::string& tool, const std::string& built_dir) {
  const char* dir = getenv(tool.ends_with("_faulty") ? "IMAGETOOLS_FAULT_DIR" : "IMAGETOOLS_TOOL_DIR");
  const char* suffix = getenv("IMAGETOOLS_SUFFIX");
  return (dir ? std::string(dir) : built_dir) + "/" + tool + (suffix ? suffix : "");
}

// The error stop's line for a code and a location.
inline std::string stop(int code, int location) {
  char line[64];
  snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.\r\n", code, location);
  return line;
}

// A process that a signal ended, as an Outcome's status: apart from every
// exit status (0 to 255), so that dying by SIGTERM is never taken for
// exiting with 143 (which is what a shell reports for either).
constexpr int by_signal(int signal) { return 256 + signal; }

struct Outcome {
  int status;  // exit status, or by_signal(the signal that ended it)
  Bytes out;   // what went to standard output
};

// A status in words, for a failure's message.
inline std::string said(int status) {
  return status >= by_signal(0) ? "ended by signal " + std::to_string(status - by_signal(0))
                                : "exit status " + std::to_string(status);
}

inline int status_of(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : by_signal(WTERMSIG(status));
}

// How standard input reaches the child.
enum class Input { none, file, pipe, slow_pipe, closed };

// How a program is started. A row of a tool's table carries one, naming only
// the fields it needs.
struct Run {
  std::vector<std::string> argv;
  bool host_program = false;        // argv[0] is the build machine's own (a shell): no runner
  std::string dir = ".";
  Input how = Input::none;
  Bytes input;
  std::string stdin_from;           // standard input from this file (in dir when relative), not input
  off_t stdin_offset = 0;           // ... already read this far
  std::vector<std::string> env;     // NAME=value added to the environment
  bool as_nobody = false;           // as root, drop to an unprivileged user first: permissions hold
  bool stdout_closed = false;
  bool stderr_closed = false;
  bool stderr_from_stdin = false;   // standard error another handle on standard input
  std::string stdout_to;            // standard output to this file (in dir when relative), not caught
  long file_size_limit = -1;        // RLIMIT_FSIZE, with SIGXFSZ ignored
  bool size_signal = false;         // ... SIGXFSZ left to end the tool instead
  long open_files_limit = -1;       // RLIMIT_NOFILE
  bool stdout_broken = false;       // standard output a pipe that nobody reads
  int pipe_size = -1;               // with Input::pipe: the pipe's capacity
  bool ignore_break = false;        // started with SIGINT ignored
  std::vector<int> ignored;         // started with these signals ignored too
  int break_after_ms = -1;          // send SIGINT this long after the start
  // SIGKILL this long after the start if it is still running: Wine, hung in
  // its own end, holds SIGALRM blocked.
  int kill_after_ms = -1;
  // Standard output a pipe already full, so the tool's first write blocks;
  // it is drained this long after the start. What filled it is not in out.
  int full_until_ms = -1;
  // More read ends handed over at these handles, with the open-files limit
  // raised above them: a file (in dir when relative) opened for reading, a
  // FIFO without waiting for its writer, "" for standard input's own, or
  // "<>" for standard input's own pipe opened again to read and write it.
  std::vector<std::pair<int, std::string>> read_ends;
  // Called on a thread of its own with the child's process id while it runs;
  // a pipe on standard input stays open until it has returned.
  std::function<void(pid_t)> meanwhile = nullptr;
  unsigned time_limit = 60;         // seconds: a program that hangs ends by SIGALRM instead of holding up the suite
};

// The open-files limit that the read ends at handles up to top need, if the
// caller may have it: the soft limit raised, and the hard one too where the
// user may raise it (root).
inline bool room_for_handle(int top) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > rlim_t(top)) return true;
  rlimit raised = {rlim_t(top) + 1, limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(top) ? limit.rlim_max : rlim_t(top) + 1};
  return setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

// Runs a program; argv[0] is its path.
inline Outcome run(const Run& r) {
  Scratch feed;
  int in_fd = open("/dev/null", O_RDONLY);
  int feed_pipe[2] = {-1, -1};
  if (r.how == Input::file || !r.stdin_from.empty()) {
    std::string from = r.stdin_from.empty()            ? feed / "stdin"
                       : r.stdin_from.starts_with("/") ? r.stdin_from
                                                       : r.dir + "/" + r.stdin_from;
    if (r.stdin_from.empty()) put_file(from, r.input);
    close(in_fd);
    in_fd = open(from.c_str(), O_RDONLY);
  } else if (r.how == Input::pipe || r.how == Input::slow_pipe) {
    pipe(feed_pipe);
    if (r.pipe_size > 0) fcntl(feed_pipe[0], F_SETPIPE_SZ, r.pipe_size);
    close(in_fd);
    in_fd = feed_pipe[0];
  }
  int out[2];
  pipe(out);
  size_t filled = 0;
  if (r.full_until_ms >= 0) {
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    char chunk[4096] = {};
    ssize_t n;
    while ((n = write(out[1], chunk, sizeof chunk)) > 0) filled += size_t(n);
    fcntl(out[1], F_SETFL, 0);
  }
  std::vector<std::string> args = r.argv;
  if (runner() != nullptr && !r.host_program) {  // its words, blank-separated, come first
    std::istringstream words(runner());
    std::vector<std::string> before{std::istream_iterator<std::string>(words), {}};
    args.insert(args.begin(), before.begin(), before.end());
  }
  if (r.as_nobody && geteuid() == 0)
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(r.dir.c_str()) != 0) _exit(120);
    dup2(in_fd, 0);
    if (r.stdin_offset > 0) lseek(0, r.stdin_offset, SEEK_SET);
    if (r.how == Input::closed) close(0);
    dup2(r.stdout_to.empty() ? out[1] : open(r.stdout_to.c_str(), O_WRONLY), 1);
    if (r.stdout_closed) close(1);
    if (r.stdout_broken) {
      int broken[2];
      pipe(broken);
      dup2(broken[1], 1);
      close(broken[0]);
    }
    if (r.stderr_closed) close(2);
    if (r.stderr_from_stdin) dup2(0, 2);
    // Nothing of the test's own reaches the program: every handle above 2
    // is closed, however high (the test's limit may be far above 1024).
    if (close_range(3, ~0u, 0) != 0) {
      rlimit limit;
      int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max < (1u << 20) ? int(limit.rlim_max) : 1 << 20;
      for (int fd = 3; fd < top; ++fd) close(fd);
    }
    for (const auto& [handle, from] : r.read_ends) {
      int fd = from.empty()  ? dup(0)
               : from == "<>" ? open("/dev/stdin", O_RDWR)
                              : open(from.c_str(), O_RDONLY | O_NONBLOCK);  // in dir already
      if (fd < 0 || !room_for_handle(handle) || dup2(fd, handle) != handle) _exit(121);
      if (!from.empty()) fcntl(handle, F_SETFL, 0);  // the FIFO's reader blocks as any other
      if (r.pipe_size > 0) fcntl(handle, F_SETPIPE_SZ, r.pipe_size);
      if (fd != handle) close(fd);
    }
    for (const auto& e : r.env) if (!e.empty()) putenv(const_cast<char*>(e.c_str()));
    signal(SIGINT, r.ignore_break ? SIG_IGN : SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    for (int signal_number : r.ignored) signal(signal_number, SIG_IGN);
    if (r.file_size_limit >= 0) {
      rlimit limit = {rlim_t(r.file_size_limit), rlim_t(r.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, r.size_signal ? SIG_DFL : SIG_IGN);
    }
    if (r.open_files_limit >= 0) {
      rlimit limit = {rlim_t(r.open_files_limit), rlim_t(r.open_files_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    alarm(r.time_limit);
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    execvp(v[0], v.data());
    _exit(127);
  }
  close(in_fd);
  close(out[1]);
  std::thread feeder;
  if (feed_pipe[1] >= 0) {
    feeder = std::thread([&, fd = feed_pipe[1]] {
      signal(SIGPIPE, SIG_IGN);
      size_t step = r.how == Input::slow_pipe ? 997 : r.input.size();
      for (size_t at = 0; at < r.input.size(); at += step) {
        if (write(fd, r.input.data() + at, std::min(step, r.input.size() - at)) < 0) break;
        if (r.how == Input::slow_pipe) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // With a break to come, the pipe stays open: the tool waits on it.
      if (r.break_after_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.break_after_ms + 1500));
      if (r.meanwhile) r.meanwhile(pid);
      close(fd);
    });
  }
  std::thread side;
  if (r.meanwhile && feed_pipe[1] < 0) side = std::thread([&] { r.meanwhile(pid); });
  std::thread breaker;
  if (r.break_after_ms >= 0)
    breaker = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(r.break_after_ms));
      kill(pid, SIGINT);
    });
  std::mutex watch;
  std::condition_variable ended_now;
  bool ended = false;
  std::thread watchdog;
  if (r.kill_after_ms >= 0)
    watchdog = std::thread([&] {
      std::unique_lock<std::mutex> lock(watch);
      if (!ended_now.wait_for(lock, std::chrono::milliseconds(r.kill_after_ms), [&] { return ended; }))
        kill(pid, SIGKILL);
    });
  if (r.full_until_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.full_until_ms));
  Outcome o;
  o.out = slurp(out[0]).substr(filled);
  close(out[0]);
  if (watchdog.joinable()) {
    siginfo_t info;  // ended, and not yet reaped: its pid is no other's while the watchdog looks
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(watch);
      ended = true;
      ended_now.notify_one();
    }
    watchdog.join();
  }
  o.status = status_of(pid);
  if (feeder.joinable()) feeder.join();
  if (side.joinable()) side.join();
  if (breaker.joinable()) breaker.join();
  return o;
}

// Runs body in a child whose standard output is caught; body ends the
// process itself (through the frame), or the child ends with 0 after it.
inline Outcome in_child(const std::function<void()>& body, const Bytes& input = {}) {
  Scratch feed;
  put_file(feed / "stdin", input);
  int out[2];
  pipe(out);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((feed / "stdin").c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    close(out[0]);
    body();
    _exit(0);
  }
  close(out[1]);
  Outcome o;
  o.out = slurp(out[0]);
  close(out[0]);
  o.status = status_of(pid);
  return o;
}

}  // namespace harness
