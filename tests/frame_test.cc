// The frame through its interface. Each test runs in a child process, since
// the frame ends the process it runs in; the substitute platform supplies the
// faults a real file cannot produce on demand.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>

#include "fault_platform.h"
#include "frame"
#include "platform.h"
#include "harness.h"
#include "posix.h"

using namespace harness;
using frame::testing::plan;

namespace {

// Reports n on the child's standard output, beside the frame.
void say(uint64_t n) {
  std::string s = std::to_string(n) + " ";
  (void)!::write(1, s.data(), s.size());
}

uint64_t size_on_disk(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : ~0ull;
}

// What a tool's first statement does, with the break key at its default.
void start_tool() {
  signal(SIGINT, SIG_DFL);
  static char name[] = "tool";
  static char* argv[] = {name, nullptr};
  frame::start(1, argv, "tool\n");
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    plan("");
    std::fill(std::begin(frame::testing::calls), std::end(frame::testing::calls), 0);
  }
  Scratch dir;
};

TEST(ErrorTable, SystemErrorsBecomeTheFramesCodes) {
  using frame::Call;
  struct Row { int error; Call call; uint16_t code; } rows[] = {
      {ENOENT, Call::open, 2},    {ENOENT, Call::create, 3}, {ENOTDIR, Call::open, 3},
      {ENAMETOOLONG, Call::create, 3}, {EMFILE, Call::open, 4}, {ENFILE, Call::create, 4},
      {EACCES, Call::open, 5},    {EPERM, Call::create, 5},  {EISDIR, Call::create, 5},
      {EBADF, Call::other, 6},    {ENOSPC, Call::other, 101}, {EDQUOT, Call::other, 101},
      {EROFS, Call::create, 150}, {ENXIO, Call::open, 152},  {ENODEV, Call::other, 152},
      {EIO, Call::other, 162},    {EFBIG, Call::other, 101}, {ELOOP, Call::open, 3},
      {ETXTBSY, Call::create, 5},  {ESPIPE, Call::other, 29},
      {ECONNRESET, Call::other, 162},
  };
  for (const Row& r : rows) EXPECT_EQ(frame::code_of(r.error, r.call), r.code) << "errno " << r.error;
}

TEST_F(Frame, ErrorStopWritesOutStandardOutputThenItsLine) {
  struct Row { uint16_t code, location; const char* line; } rows[] = {
      {2, 0x0002, "Runtime error 002 at 0000:0002.\r\n"},
      {203, 0xABCD, "Runtime error 203 at 0000:ABCD.\r\n"},
      {258, 0x0010, "Runtime error 002 at 0000:0010.\r\n"},  // the code modulo 256
  };
  for (const Row& r : rows) {
    Outcome o = in_child([&] {
      frame::write(frame::output, "held");
      frame::fail(r.code);
      frame::check(r.location);
    });
    EXPECT_EQ(o.out, std::string("held") + r.line);
    EXPECT_EQ(o.status, r.code % 256);
  }
}

TEST_F(Frame, CheckGoesOnWhenNothingFailed) {
  Outcome o = in_child([] { frame::check(1); frame::writeln(frame::output, "on"); frame::normal_end(); });
  EXPECT_EQ(o.out, "on\r\n");
  EXPECT_EQ(o.status, 0);
}

TEST_F(Frame, NormalEndIsZeroEvenWhenStandardOutputIsFull) {
  Outcome o = in_child([] {
    dup2(open("/dev/full", O_WRONLY), 1);
    frame::writeln(frame::output, "lost");
    frame::normal_end();
  });
  EXPECT_EQ(o.status, 0);
}

TEST_F(Frame, DiskTextFileIsWrittenOutOnlyWhenFullAndAtClose) {
  std::string path = dir / "t.txt";
  Outcome o = in_child([&] {
    frame::TextFile t;
    frame::bind(t, path.c_str());
    frame::create(t);
    frame::write(t, std::string(127, 'a').c_str());
    say(size_on_disk(path));
    frame::write(t, 'b');
    say(size_on_disk(path));
    frame::writeln(t, int32_t{-2147483647 - 1}, ' ', int32_t{0});
    say(size_on_disk(path));
    frame::close(t);
    say(size_on_disk(path));
    frame::check(1);
  });
  EXPECT_EQ(o.out, "0 128 128 143 ");
  EXPECT_EQ(file(path), std::string(127, 'a') + "b-2147483648 0\r\n");
}

TEST_F(Frame, DeviceTextFileIsWrittenOutAtEveryStatement) {
  plan("d:0");  // every file is taken for a character device
  std::string path = dir / "t.txt";
  Outcome o = in_child([&] {
    frame::TextFile t;
    frame::bind(t, path.c_str());
    frame::create(t);
    frame::write(t, "ab", 'c');
    say(size_on_disk(path));
    frame::writeln(t);
    say(size_on_disk(path));
    plan("d:0,w:0:0:1");  // a device that takes less is no failure
    frame::write(t, "de");
    frame::check(1);
    say(size_on_disk(path));
  });
  EXPECT_EQ(o.out, "3 5 6 ");
}

TEST_F(Frame, ShortWriteOfATextBufferLeavesWhatTheDiskTook) {
  plan("w:1:0:50");
  std::string path = dir / "t.txt";
  Outcome o = in_child([&] {
    frame::TextFile t;
    frame::bind(t, path.c_str());
    frame::create(t); frame::check(1);
    frame::write(t, std::string(200, 'x').c_str()); frame::check(2);
  });
  EXPECT_EQ(o.out, "Runtime error 101 at 0000:0002.\r\n");
  EXPECT_EQ(o.status, 101);
  EXPECT_EQ(file(path), std::string(50, 'x'));
}

TEST_F(Frame, TextCloseReportsTheWriteOutOrElseTheClosing) {
  struct Row { const char* faults; const char* line; } rows[] = {
      {"w:1:162", "Runtime error 162 at 0000:0007.\r\n"},
      {"x:1:158", "Runtime error 158 at 0000:0007.\r\n"},
      {"w:1:162,x:1:158", "Runtime error 158 at 0000:0007.\r\n"},
  };
  for (const Row& r : rows) {
    plan(r.faults);
    std::string path = dir / "t.txt";
    Outcome o = in_child([&] {
      frame::TextFile t;
      frame::bind(t, path.c_str());
      frame::create(t);
      frame::write(t, "abc");
      frame::close(t);
      frame::check(7);
    });
    EXPECT_EQ(o.out, r.line) << r.faults;
  }
}

TEST_F(Frame, ReadExactWantsEveryByteReadUpToTakesWhatThereIs) {
  std::string path = dir / "four";
  put_file(path, "abcd");
  Outcome up_to = in_child([&] {
    frame::File f;
    char buffer[10];
    frame::bind(f, path.c_str());
    frame::open_read(f);
    say(frame::read_up_to(f, buffer, 10));
    frame::check(1);
  });
  EXPECT_EQ(up_to.out, "4 ");
  Outcome exact = in_child([&] {
    frame::File f;
    char buffer[10];
    frame::bind(f, path.c_str());
    frame::open_read(f);
    frame::read_exact(f, buffer, 10);
    frame::check(2);
  });
  EXPECT_EQ(exact.out, "Runtime error 100 at 0000:0002.\r\n");
  EXPECT_EQ(exact.status, 100);
}

TEST_F(Frame, ZeroBytesMoveWithoutAskingTheSystem) {
  std::string path = dir / "f";
  put_file(path, "keep");
  Outcome o = in_child([&] {
    frame::File f;
    frame::bind(f, path.c_str());
    frame::open_read(f);
    frame::read_exact(f, nullptr, 0);
    say(frame::read_up_to(f, nullptr, 0));
    frame::write_exact(f, nullptr, 0);
    frame::check(1);
    say(frame::testing::calls[int('r')] + frame::testing::calls[int('w')]);
  });
  EXPECT_EQ(o.out, "0 0 ");
  EXPECT_EQ(file(path), "keep");
}

// The system's own write over a pipe of one page, which is drained only once
// the writer blocks on it: a handled signal (SA_RESTART) that comes then ends
// the blocked call early with the page it moved, and the write goes on until
// every byte is out.
TEST_F(Frame, NativeWriteMovesEveryByteThroughASignalThatCutsACallShort) {
  Outcome o = in_child([] {
    int p[2];
    if (pipe(p) != 0) return;
    int page = fcntl(p[1], F_SETPIPE_SZ, 4096);  // the least there is: one page
    if (page <= 0) return;
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    const Bytes sent = pattern(size_t(3 * page));
    Bytes got;
    std::thread reader([&, writer = pthread_self()] {
      int queued = 0;  // a full page: the writer is inside its call and waits
      while (ioctl(p[0], FIONREAD, &queued) == 0 && queued < page)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pthread_kill(writer, SIGUSR1);
      got = slurp(p[0]);
    });
    uint32_t done = 0;
    say(frame::native.write(p[1], sent.data(), uint32_t(sent.size()), done));
    close(p[1]);
    reader.join();
    say(done == sent.size());
    say(got == sent);
  });
  EXPECT_EQ(o.out, "0 1 1 ");
}

// Whether the thread of this process sleeps (in a system call that waits),
// from /proc; with another process's id, whether that process does. (An
// emulator makes up the stat of its own process, not of a task.)
bool asleep(pid_t thread, pid_t process = 0) {
  Bytes stat = file(process == 0 ? "/proc/self/task/" + std::to_string(thread) + "/stat"
                                 : "/proc/" + std::to_string(process) + "/stat")
                   .value_or("");
  size_t name_end = stat.rfind(')');
  return name_end != Bytes::npos && stat.compare(name_end, 3, ") S") == 0;
}

// Opening a FIFO waits for its other end. A signal that a program of its own
// handles without SA_RESTART, coming meanwhile, interrupts the open: it is
// made again, and the file opens once the other end comes. The signals are
// sent only once the open waits, so each one lands inside it.
TEST_F(Frame, AnOpenInterruptedByASignalIsMadeAgain) {
  for (bool reading : {true, false}) {
    std::string fifo = dir / (reading ? "for-reading" : "for-writing");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Outcome o = in_child([&] {
      struct sigaction action = {};
      action.sa_handler = [](int) {};
      sigemptyset(&action.sa_mask);
      sigaction(SIGUSR1, &action, nullptr);
      std::atomic<bool> done{false};
      Bytes partner_got;
      std::thread partner([&, opener = pthread_self(), waiting = gettid()] {
        while (!asleep(waiting) && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 20; ++i) {
          pthread_kill(opener, SIGUSR1);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int fd;  // the other end, without waiting: the opener is gone when its open failed
        while ((fd = open(fifo.c_str(), (reading ? O_WRONLY : O_RDONLY) | O_NONBLOCK)) < 0 && !done)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        if (reading) {
          (void)!::write(fd, "abc", 3);
        } else {
          partner_got = slurp(fd);
        }
        ::close(fd);
      });
      frame::File f;
      frame::bind(f, fifo.c_str());
      char buffer[8];
      if (reading) {
        frame::open_read(f);
        done = true;
        say(frame::pending);
        uint32_t n = frame::read_up_to(f, buffer, sizeof buffer);
        partner.join();
        (void)!::write(1, buffer, n);
      } else {
        frame::create(f);
        done = true;
        say(frame::pending);
        frame::write_exact(f, "abc", 3);
        frame::close(f);
        partner.join();
        (void)!::write(1, partner_got.data(), partner_got.size());
      }
    });
    EXPECT_EQ(o.out, "0 abc") << (reading ? "open_read" : "create");
  }
}

// A read that waits for a late byte, and a write that waits for room in a
// full pipe, each cut short by a signal before any byte has moved (a
// handler of a program's own, installed without SA_RESTART): the call is
// made again, and the byte arrives, or every byte goes out. The signals are
// sent only once the call waits, then the byte or the room comes.
TEST_F(Frame, ANativeTransferInterruptedBeforeAnyByteMovedIsMadeAgain) {
  for (bool reading : {true, false}) {
    Outcome o = in_child([&] {
      alarm(60);  // a call that waited for good ends the child instead
      struct sigaction action = {};
      action.sa_handler = [](int) {};
      sigemptyset(&action.sa_mask);
      sigaction(SIGUSR1, &action, nullptr);
      int p[2];
      if (pipe(p) != 0) return;
      size_t filled = 0;
      if (!reading) {
        fcntl(p[1], F_SETFL, O_NONBLOCK);
        char chunk[4096] = {};
        ssize_t n;
        while ((n = ::write(p[1], chunk, sizeof chunk)) > 0) filled += size_t(n);
        fcntl(p[1], F_SETFL, 0);
      }
      const Bytes sent = pattern(100);
      std::atomic<bool> done{false};
      Bytes partner_got;
      std::thread partner([&, caller = pthread_self(), waiting = gettid()] {
        while (!asleep(waiting) && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 20 && !done; ++i) {
          pthread_kill(caller, SIGUSR1);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (reading) {
          (void)!::write(p[1], "x", 1);
        } else {
          partner_got = slurp(p[0]);  // the room, then what the write put in
        }
      });
      char byte = 0;
      uint32_t moved = 0;
      uint16_t code = reading ? frame::native.read(p[0], &byte, 1, moved)
                              : frame::native.write(p[1], sent.data(), uint32_t(sent.size()), moved);
      done = true;
      if (!reading) ::close(p[1]);
      partner.join();
      say(code);
      say(moved);
      say(reading ? byte == 'x' : partner_got.size() == filled + sent.size() && partner_got.ends_with(sent));
    });
    EXPECT_EQ(o.out, reading ? "0 1 1 " : "0 100 1 ") << (reading ? "read" : "write");
  }
}

TEST_F(Frame, TheEmptyNameIsStandardInputAndOutput) {
  Outcome o = in_child(
      [] {
        frame::File in, out;
        char buffer[16];
        frame::bind(in, "");
        frame::open_read(in);
        uint32_t n = frame::read_up_to(in, buffer, sizeof buffer);
        frame::bind(out, "");
        frame::create(out);
        frame::write_exact(out, buffer, n);
        frame::close(out);
        frame::close(in);
        frame::check(1);
        frame::writeln(frame::output, "still open");
        frame::normal_end();
      },
      "from stdin ");
  EXPECT_EQ(o.out, "from stdin still open\r\n");
  EXPECT_EQ(o.status, 0);
}

TEST_F(Frame, NamesAreUsedWhole) {
  std::string name(120, 'n');  // far past 79 characters
  std::string path = dir / name;
  Outcome o = in_child([&] {
    frame::File f;
    frame::bind(f, path.c_str(), ".pas");
    frame::create(f);
    frame::write_exact(f, "x", 1);
    frame::close(f);
    frame::check(1);
    // Whole names of the system's limit less one, the limit and one more:
    // each too long, none written past a buffer (the sanitize build watches).
    for (size_t whole : {PATH_MAX - 1, PATH_MAX, PATH_MAX + 1}) {
      std::string long_name(whole - 4, 'a');
      frame::bind(f, long_name.c_str(), ".pas");
      frame::create(f);
      say(frame::pending);
      frame::pending = 0;
    }
    std::string too_long(PATH_MAX, 'a');
    frame::bind(f, too_long.c_str(), ".pas");
    frame::create(f);
    frame::check(2);
  });
  EXPECT_EQ(o.out, "3 3 3 Runtime error 003 at 0000:0002.\r\n");
  EXPECT_EQ(file(dir / (name + ".pas")), "x");
}

TEST_F(Frame, NoHandleLeftIsTooManyOpenFiles) {
  std::string path = dir / "f";
  put_file(path, "x");
  Outcome o = in_child([&] {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    rlimit limit = {3, 3};
    setrlimit(RLIMIT_NOFILE, &limit);
    frame::File f;
    frame::bind(f, path.c_str());
    frame::open_read(f);
    frame::check(9);
  });
  EXPECT_EQ(o.out, "Runtime error 004 at 0000:0009.\r\n");
  EXPECT_EQ(o.status, 4);
}

TEST_F(Frame, MemoryIsGivenOrTheToolEnds) {
  Outcome given = in_child([] {
    say(frame::request(0, 1) == nullptr);
    static_cast<char*>(frame::request(65521, 2))[65520] = 1;
    frame::normal_end();
  });
  EXPECT_EQ(given.out, "1 ");
  EXPECT_EQ(given.status, 0);
  plan("m:1");
  Outcome refused = in_child([] { frame::request(32820, 0x0042); });
  EXPECT_EQ(refused.out, "Runtime error 203 at 0000:0042.\r\n");
  EXPECT_EQ(refused.status, 203);
}

// The break key against standard output's buffer, made deterministic: the
// substitute presses it from inside a write-out (code 255 in the plan), or
// the body raises it between statements.
TEST_F(Frame, BreakKeyWaitsForTheStatementThatChangesTheBuffer) {
  struct Row { const char* faults; const char* name; Bytes out; } rows[] = {
      // Pressed while a statement writes out its full buffer: the statement
      // finishes, the rest goes out once, then 255.
      {"w:1:255", "inside a write-out", std::string(200, 'x')},  // "third" never comes
      // Pressed again inside the write-out that the first break makes: that
      // ends the tool at once, and the rest does not go out twice.
      {"w:0:255", "inside the break's own write-out", std::string(200, 'x')},
      // Pressed between statements to a pipe: taken at once. (Two come
      // first, since the first asks whether standard output is a device.)
      {"", "between statements", "firstsecond"},
  };
  for (const Row& r : rows) {
    plan(r.faults);
    Outcome o = in_child([&] {
      start_tool();
      if (r.faults[0] != '\0') {
        frame::write(frame::output, std::string(200, 'x').c_str());
      } else {
        frame::write(frame::output, "first");
        frame::write(frame::output, "second");
        raise(SIGINT);
      }
      frame::write(frame::output, "third");
      frame::normal_end();
    });
    EXPECT_EQ(o.status, 255) << r.name;
    EXPECT_EQ(o.out, r.out) << r.name;
  }
}

TEST_F(Frame, BreakKeyWritesOutStandardOutputAndEndsWith255) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    start_tool();
    frame::write(frame::output, "held");  // a pipe: held in the buffer
    frame::File f;
    frame::bind(f, "");
    frame::open_read(f);
    char buffer[8];
    frame::read_up_to(f, buffer, sizeof buffer);  // waits on the pipe
    frame::normal_end();
  }
  close(in[0]);
  close(out[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time to arm the break key
  kill(pid, SIGINT);
  Bytes got = slurp(out[0]);
  EXPECT_EQ(status_of(pid), 255);
  EXPECT_EQ(got, "held");
  close(in[1]);
  close(out[0]);
}

// A tool whose break key's end waits writing standard output's text
// ("held") out into a full pipe: its process, once the break key is armed,
// and that pipe's read end (in out).
pid_t break_written_out_into_a_full_pipe(int& out) {
  int ends[2], ready[2];
  if (pipe(ends) != 0 || pipe(ready) != 0) return -1;
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  char chunk[4096] = {};
  while (write(ends[1], chunk, sizeof chunk) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    start_tool();
    frame::write(frame::output, "held");  // a pipe: held in the buffer
    (void)!write(ready[1], "", 1);        // the break key is armed
    raise(SIGINT);                        // written out now, and that waits
    _exit(0);
  }
  close(ends[1]);
  close(ready[1]);
  char byte;
  if (read(ready[0], &byte, 1) != 1) pid = -1;
  close(ready[0]);
  out = ends[0];
  return pid;
}

// A second break while the first one's write-out waits on a full pipe ends
// the tool at once with 255: the break key is never held back.
TEST_F(Frame, ASecondBreakEndsTheFirstOnesBlockedWriteOut) {
  int out;
  pid_t pid = break_written_out_into_a_full_pipe(out);
  ASSERT_GT(pid, 0);
  int status = -1;
  for (int i = 0; i < 30 && status < 0; ++i) {
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int raw;
    if (waitpid(pid, &raw, WNOHANG) == pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : by_signal(WTERMSIG(raw));
  }
  bool ended_while_full = status >= 0;
  slurp(out);  // drains the pipe
  if (status < 0) status = status_of(pid);
  close(out);
  EXPECT_TRUE(ended_while_full) << "the second break waited for the pipe";
  EXPECT_EQ(status, 255);
}

// The break key's handler holds no other ending signal back: with the
// break's end blocked writing standard output's text into a full pipe, a
// SIGTERM ends the tool at once, by SIGTERM, while the pipe is still full.
// It is sent once the child sleeps, inside that write.
TEST_F(Frame, ASignalEndsTheBreaksBlockedWriteOut) {
  int out;
  pid_t pid = break_written_out_into_a_full_pipe(out);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && !asleep(0, pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGTERM);
  int status = -1;
  for (int i = 0; i < 100 && status < 0; ++i) {  // ten seconds at most
    int raw;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : by_signal(WTERMSIG(raw));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  bool ended_while_full = status >= 0;
  slurp(out);  // drains the pipe
  if (status < 0) status = status_of(pid);
  close(out);
  EXPECT_TRUE(ended_while_full) << "SIGTERM waited for the break's write-out";
  EXPECT_EQ(status, by_signal(SIGTERM)) << said(status);
}

// Every end finishes the outputs before standard output's text goes out,
// and marks itself begun before either. Shown with text held for standard
// output and an output open over a longer file when the tool ends.
TEST_F(Frame, AnEndFinishesTheOutputsBeforeStandardOutputsText) {
  struct Row { const char* faults; const char* name; int status; Bytes out; } rows[] = {
      // Killed outright while the text goes out: the output was cut before.
      {"w:2:265", "killed as the text goes out", by_signal(SIGKILL), "held"},
      // A break as the output is cut: the end has begun, so the tool ends at
      // once, the output cut, and the text never goes out.
      {"t:1:255", "a break as the output is cut", 255, ""},
  };
  for (const Row& r : rows) {
    std::string path = dir / "out";
    put_file(path, pattern(5000));
    plan(r.faults);
    Outcome o = in_child([&] {
      start_tool();
      frame::write(frame::output, "held");  // a pipe: held in the buffer
      frame::File f;
      frame::bind(f, path.c_str());
      frame::create(f);
      frame::write_exact(f, "new", 3);
      frame::normal_end();
    });
    EXPECT_EQ(o.status, r.status) << r.name;
    EXPECT_EQ(o.out, r.out) << r.name;
    EXPECT_TRUE(file(path) == Bytes("new")) << r.name << ": not cut, " << file(path).value_or("").size() << " bytes";
  }
}

std::jmp_buf after_run;

// Two runs in one process, as a fuzzer makes them: the first ends by the
// error stop with two outputs open, as many as the registry holds, and its
// exit is taken back through the hook. The second starts as a fresh process
// would: its output has a place in the registry and is cut at its end, and a
// break between statements is no break inside an end, so standard output's
// text goes out first.
TEST_F(Frame, EachRunStartsWithNoEndBegunAndNoOutputOpen) {
  std::string path = dir / "second", first_path = dir / "first", other_path = dir / "other";
  put_file(path, pattern(5000));
  Outcome o = in_child([&] {
    frame::testing::exit_hook = [](int) { std::longjmp(after_run, 1); };
    if (setjmp(after_run) == 0) {
      start_tool();
      frame::File first, other;
      frame::bind(first, first_path.c_str());
      frame::create(first);
      frame::bind(other, other_path.c_str());
      frame::create(other);
      frame::fail(5);
      frame::check(1);
    }
    frame::testing::exit_hook = nullptr;
    start_tool();
    frame::File f;
    frame::bind(f, path.c_str());
    frame::create(f);
    frame::write_exact(f, "new", 3);
    frame::write(frame::output, "two");
    raise(SIGINT);
  });
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, stop(5, 1) + "two");
  EXPECT_TRUE(file(path) == Bytes("new")) << "not cut, " << file(path).value_or("").size() << " bytes";
}

// --- An output compared with the input as it is opened ----------------------

// The rename the substitute platform's hook makes just before the create,
// after the tool's look at the name.
std::string swap_from, swap_to;
void swap_names(const char*, const char*) { rename(swap_from.c_str(), swap_to.c_str()); }

// The output's name changes between same_file's look and the open: the open
// reaches the input after all (a link to it put in the output's place), or,
// for a name that was the input, another file, no file (a new one made) or a
// link to no file yet (a file made where it leads). Each time nothing is
// written or cut, what the open made is gone again, and the statement fails
// with access_denied.
TEST_F(Frame, AnOutputIsComparedWithTheInputAsItIsOpened) {
  using Files = std::vector<std::pair<std::string, std::optional<Bytes>>>;
  struct Row {
    const char* name;
    const char* output;  // in: the file read, f.old another name of it
    const char* from;    // renamed over `to` before the open
    const char* to;
    Files after;
  } rows[] = {
      {"a link to the input in the output's place", "g", "g.tmp", "g",
       {{"in", pattern(40000)}, {"g", pattern(40000)}}},
      {"another file renamed over the input", "in", "other", "in",
       {{"in", "other's"}, {"f.old", pattern(40000)}}},
      {"the input moved away: the file the open made is gone", "in", "in", "moved",
       {{"in", std::nullopt}, {"moved", pattern(40000)}}},
      {"a link to no file yet in its place: the file made through it is gone", "in", "dangling", "in",
       {{"tgt", std::nullopt}, {"f.old", pattern(40000)}}},
  };
  for (const Row& r : rows) {
    Scratch d;
    put_file(d / "in", pattern(40000));
    put_file(d / "g", "g's");
    put_file(d / "other", "other's");
    link((d / "in").c_str(), (d / "f.old").c_str());
    symlink("in", (d / "g.tmp").c_str());
    symlink("tgt", (d / "dangling").c_str());
    swap_from = d / r.from;
    swap_to = d / r.to;
    Outcome o = in_child([&] {
      frame::testing::before_create = swap_names;
      std::string in_path = d / "in", out_path = d / r.output;
      frame::File in, out;
      frame::bind(in, in_path.c_str());
      frame::open_read(in);
      frame::bind(out, out_path.c_str());
      bool in_place = frame::same_file(in, out);
      static char buffer[40000];
      uint32_t n = frame::read_up_to(in, buffer, sizeof buffer);
      if (in_place) {
        frame::rewrite(out, in, buffer, n);
      } else {
        frame::create(out, in);
      }
      say(frame::pending);
      frame::check(1);
    });
    EXPECT_EQ(o.out, "5 " + stop(5, 1)) << r.name;
    for (const auto& [name, bytes] : r.after)
      EXPECT_TRUE(file(d / name) == bytes) << r.name << ": " << name << " holds " << file(d / name).value_or("(none)").size() << " bytes";
  }
}

// --- The removal of a file the create made and cannot keep -------------------

// With no handle above 2, the file the native create made is removed again,
// but only while its name leads to it: another file renamed over it after
// the exclusive create, before the backend's compare, stays.
TEST_F(Frame, AFileRenamedOverANewOutputBeforeItsRemovalStays) {
  std::string path = dir / "x.rev", other = dir / "other";
  put_file(other, "other's");
  swap_from = other;
  swap_to = path;
  Outcome o = in_child([&] {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::close(0);  // the create's handle lands on 0, and no other is left
    rlimit limit = {3, 3};
    setrlimit(RLIMIT_NOFILE, &limit);
    frame::before_removal = [](const char*) { swap_names(nullptr, nullptr); };
    int handle;
    say(frame::native.create(path.c_str(), "", handle));
  });
  EXPECT_EQ(o.out, "4 ");
  EXPECT_TRUE(file(path) == Bytes("other's")) << "the other file is gone";
}

}  // namespace
