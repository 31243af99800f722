// flipbin's rows and tests, run by tools_test (tests/rows.h).
#include <string.h>

#include <poll.h>

#include <deque>

#include "rows.h"

namespace rows {
namespace {

// The first 32820 bytes of in, last first.
Bytes flipped(const Bytes& in) {
  Bytes head = in.substr(0, 32820);
  return Bytes(head.rbegin(), head.rend());
}

std::vector<RowSpec> flipbin_rows() {
  const Bytes p40k = pattern(40000);
  std::vector<RowSpec> table = {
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
      // The error line goes where standard output goes, even into the file
      // that was to be reversed in place: left as it was, then the line.
      {.name = "... with standard output on it too: the line over its head", .tool = "flipbin",
       .args = {"f", "f"}, .files = {{"f", p40k}}, .run = {.stdout_to = "f"}, .status = 201,
       .after = {{"f", stop(201, 2) + p40k.substr(stop(201, 2).size())}}},
      {.name = "... and after its old bytes were put back", .tool = "flipbin", .args = {"f", "f"},
       .files = {{"f", pattern(20000)}}, .run = {.stdout_to = "f", .file_size_limit = 16384}, .status = 101,
       .after = {{"f", stop(101, 8) + pattern(20000).substr(stop(101, 8).size())}}, .posix_only = true},
      // The output's name changed between the tool's look at it and its
      // open (the fault build renames just before the open): what the open
      // reaches is compared with the input before a byte goes out, and where
      // the two disagree the tool writes nothing and ends with 5.
      {.name = "an output made a link to the input after the look: refused, both as they were",
       .tool = "flipbin_faulty", .args = {"big", "g"}, .files = {{"big", p40k}, {"g", "other"}},
       .run = {.env = {"FRAME_RENAME=g.tmp:g"}}, .out = stop(5, 3), .status = 5,
       .after = {{"big", p40k}, {"g", p40k}, {"g.tmp", std::nullopt}},
       .setup = [](const Scratch& d) { symlink("big", (d / "g.tmp").c_str()); }, .posix_only = true},
      {.name = "the file named twice renamed over after the look: refused, both as they were",
       .tool = "flipbin_faulty", .args = {"f", "f"}, .files = {{"f", pattern(100)}, {"f.new", Bytes(1000, 'n')}},
       .run = {.env = {"FRAME_RENAME=f.new:f"}}, .out = stop(5, 7), .status = 5,
       .after = {{"f", Bytes(1000, 'n')}, {"f.old", pattern(100)}},
       .setup = [](const Scratch& d) { link((d / "f").c_str(), (d / "f.old").c_str()); }, .posix_only = true},
      {.name = "... moved away after the look: the file its open made is gone again", .tool = "flipbin_faulty",
       .args = {"f", "f"}, .files = {{"f", pattern(100)}}, .run = {.env = {"FRAME_RENAME=f:f.moved"}},
       .out = stop(5, 7), .status = 5, .after = {{"f", std::nullopt}, {"f.moved", pattern(100)}},
       .posix_only = true},
      {.name = "... a link to no file yet put in its place: the file made through it is gone again",
       .tool = "flipbin_faulty", .args = {"f", "f"}, .files = {{"f", pattern(100)}},
       .run = {.env = {"FRAME_RENAME=f.link:f"}}, .out = stop(5, 7), .status = 5,
       .after = {{"tgt", std::nullopt}, {"f.old", pattern(100)}},
       .setup = [](const Scratch& d) {
         link((d / "f").c_str(), (d / "f.old").c_str());
         symlink("tgt", (d / "f.link").c_str());
       }, .posix_only = true},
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
       .status = by_signal(SIGXFSZ), .after = {{"f", pattern(20000)}}, .posix_only = true},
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
       .status = by_signal(SIGXFSZ), .after = {{"f", pattern(20000)}}, .posix_only = true},
      // The tool's own pipe as its output: with no room for the reversal it
      // lets go of its read end, and the write ends as on any closed pipe.
      {.name = "a pipe named again without room for the reversal: no hang", .tool = "flipbin",
       .args = {"", "/dev/stdin"}, .run = {.how = Input::pipe, .input = pattern(10000), .pipe_size = 4096},
       .status = by_signal(SIGPIPE), .posix_only = true},
      {.name = "... with SIGPIPE ignored: the error, nothing taken for written", .tool = "flipbin",
       .args = {"", "/dev/stdin"},
       .run = {.how = Input::pipe, .input = pattern(10000), .pipe_size = 4096, .ignored = {SIGPIPE}},
       .out = stop(32, 8), .status = 32, .posix_only = true},
      {.name = "... a producer still writing into it: no hang", .tool = "flipbin", .args = {"", "/dev/stdin"},
       .run = {.how = Input::pipe, .input = pattern(200000)}, .status = by_signal(SIGPIPE), .posix_only = true},
      {.name = "... the pipe named as the input too: both read ends let go of", .tool = "flipbin",
       .args = {"/dev/stdin", "/dev/stdin"}, .run = {.how = Input::pipe, .input = pattern(200000)},
       .status = by_signal(SIGPIPE), .posix_only = true},
      {.name = "... a read end the tool was started with let go of too", .tool = "flipbin",
       .args = {"", "/dev/stdin"}, .run = {.how = Input::pipe, .input = pattern(200000), .stderr_from_stdin = true},
       .status = by_signal(SIGPIPE), .posix_only = true},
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
      // A link to no file yet: the file is made where the link leads, from
      // the link's own folder when its text is relative, through as many
      // links as the system's own open follows (40), and refused with 3 as
      // the system refuses one more.
      {.name = "an output through a link to no file yet in a folder, its text absolute", .tool = "flipbin",
       .args = {"in", "sub/dang_abs"}, .files = {{"in", "abc"}, {"sub/", ""}, {"far/", ""}},
       .after = {{"far/abs", "cba"}, {"sub/far/abs", std::nullopt}},
       .setup = [](const Scratch& d) { symlink((d / "far/abs").c_str(), (d / "sub/dang_abs").c_str()); },
       .posix_only = true},
      {.name = "... its text relative: made in the link's folder", .tool = "flipbin", .args = {"in", "sub/dang_rel"},
       .files = {{"in", "abc"}, {"sub/", ""}},
       .after = {{"sub/rel", "cba"}, {"subrel", std::nullopt}, {"rel", std::nullopt}},
       .setup = [](const Scratch& d) { symlink("rel", (d / "sub/dang_rel").c_str()); }, .posix_only = true},
      {.name = "a break as the error stop cuts: cut all the same", .tool = "flipbin_faulty", .args = {"in", "out"},
       .files = {{"in", "abc"}, {"out", pattern(5000)}}, .fault = "r:1:162,t:1:255", .status = 255,
       .after = {{"out", ""}}},
      {.name = "the break with its read failing and standard output full: cut", .tool = "flipbin_faulty",
       .args = {"in", "out"}, .files = {{"in", "abc"}, {"out", pattern(5000)}},
       .run = {.break_after_ms = 800, .full_until_ms = 2000}, .fault = "r:1:162", .status = 255, .after = {{"out", ""}},
       .posix_only = true},
  };
  for (int links : {39, 40, 41}) {
    // l1 -> l2 -> ... -> l<links> -> tgt, where no tgt is yet.
    auto chain = [links](const Scratch& d) {
      auto link_name = [](int i) { return std::string("l").append(std::to_string(i)); };
      for (int i = 1; i <= links; ++i)
        symlink((i == links ? std::string("tgt") : link_name(i + 1)).c_str(), (d / link_name(i)).c_str());
    };
    bool followed = links <= 40;
    table.push_back({.name = "through a chain of " + std::to_string(links) + " links to no file yet: " +
                             (followed ? "made at its end" : "too many links, nothing made"),
                     .tool = "flipbin", .args = {"in", "l1"}, .files = {{"in", "abc"}},
                     .out = followed ? "" : stop(3, 3), .status = followed ? 0 : 3,
                     .after = {{"tgt", followed ? std::optional<Bytes>("cba") : std::nullopt}}, .setup = chain,
                     .posix_only = true});
  }
  // Links whose relative texts are long: the chain is followed as the
  // system follows it, though the names written out one after the other
  // would be longer than any path.
  table.push_back({.name = "through 20 links to no file yet, each text long: made at its end", .tool = "flipbin",
                   .args = {"in", "sub/l1"}, .files = {{"in", "abc"}, {"sub/", ""}},
                   .after = {{"sub/tgt", "cba"}}, .setup = [](const Scratch& d) {
                     std::string dots;
                     for (int i = 0; i < 150; ++i) dots += "./";
                     auto link_name = [](int i) { return std::string("l").append(std::to_string(i)); };
                     for (int i = 1; i <= 20; ++i)
                       symlink((dots + (i == 20 ? std::string("tgt") : link_name(i + 1))).c_str(),
                               (d / std::string("sub/").append(link_name(i))).c_str());
                   }, .posix_only = true});
  // Every signal that ends a process, arriving between a write and the cut:
  // the output is cut, and the tool still ends by that signal.
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ}) {
    static std::deque<std::string> plans;  // kept for the rows' pointers
    const std::string& plan = plans.emplace_back("w:1:" + std::to_string(256 + signal_number) + ":1000");
    table.push_back({.name = std::string("a signal inside the write: cut, then ended by it: ") + sigabbrev_np(signal_number), .tool = "flipbin_faulty",
                     .args = {"in", "out"}, .files = {{"in", pattern(3000)}, {"out", pattern(40000)}},
                     .fault = plan.c_str(), .status = by_signal(signal_number),
                     .after = {{"out", flipped(pattern(3000)).substr(0, 1000)}}, .posix_only = true});
  }
  // The break key is never held back by another signal's handler: pressed
  // as SIGTERM's end cuts the output, it ends the tool at once with 255.
  table.push_back({.name = "a break inside a signal's end: 255 all the same", .tool = "flipbin_faulty",
                   .args = {"in", "out"}, .files = {{"in", pattern(3000)}, {"out", pattern(40000)}},
                   .fault = "w:1:271:1000,t:1:255", .status = 255,
                   .after = {{"out", flipped(pattern(3000)).substr(0, 1000)}}, .posix_only = true});
  table.push_back({.name = "a signal ignored at start stays ignored", .tool = "flipbin_faulty", .args = {"in", "out"},
                   .files = {{"in", pattern(3000)}, {"out", pattern(40000)}},
                   .run = {.ignored = {SIGTERM}}, .fault = "w:1:271",
                   .after = {{"out", flipped(pattern(3000))}}, .posix_only = true});
  add_option_rows(table,
                   help("flipbin", "[input [output]]",
                        "  input      the file read, up to 32820 bytes; empty or absent: standard input\n"
                        "  output     the file written, reversed; empty or absent: standard output\n"),
                   {.tool = "flipbin", .out = stop(2, 1), .status = 2});
  std::vector<RowSpec> beside = {
      {.name = "a file named --help, reached as ./--help", .tool = "flipbin", .args = {"./--help"},
       .files = {{"--help", "abc"}}, .out = "cba"},
      {.name = "--version beside another argument is a file name", .tool = "flipbin", .args = {"--version", "out"},
       .files = {{"--version", "abc"}}, .after = {{"out", "cba"}}},
      {.name = "--help as the output", .tool = "flipbin", .args = {"in", "--help"}, .files = {{"in", "abc"}},
       .after = {{"--help", "cba"}}},
  };
  table.insert(table.end(), beside.begin(), beside.end());
  for (size_t n : {0, 1, 7, 8, 9, 32819, 32820, 40000}) {
    Bytes in = pattern(n);
    table.push_back({.name = "an input of " + std::to_string(n) + " bytes", .tool = "flipbin", .args = {"in", "out"}, .files = {{"in", in}},
                     .after = {{"out", flipped(in)}}});
  }
  // flipbin has created its output before it reads: that stays, empty.
  table.push_back({.name = "the break key while waiting on a pipe", .tool = "flipbin", .args = {"", "out"},
                   .run = {.how = Input::pipe, .input = "abc", .break_after_ms = settle_ms()}, .status = 255,
                   .after = {{"out", ""}}});
  table.push_back({.name = "the break key inside the error line's blocked write", .tool = "flipbin",
                   .args = {"/nonexistent", "x"},
                   .run = {.break_after_ms = settle_ms(), .full_until_ms = settle_ms() + 1200}, .status = 255});
  table.push_back({.name = "a read-only file system is a write-protected medium", .tool = "flipbin",
                   .args = {"in.bin", "out"}, .files = {{"in.bin", "abc"}}, .out = stop(150, 3), .status = 150,
                   .read_only = true});
  return table;
}

INSTANTIATE_TEST_SUITE_P(flipbin, Row, testing::ValuesIn(named(flipbin_rows())), row_name);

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

// A huge input's head is reversed as any other's, on a 32-bit build too.
TEST_F(HugeFile, AsAnInputHasItsHeadReversed) {
  Outcome o = run({.argv = {program("flipbin"), path, "out"}, .dir = dir.path});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(file(dir / "out") == Bytes(32820, '\0')) << "not the reversed head of zeros";
}

// A block device named as input and output is measured like a file: one
// too large to reverse whole is refused and left as it was.
TEST_F(BlockDevice, TooLargeToReverseInPlaceIsRefused) {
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
  EXPECT_TRUE(held() == bytes) << "the device's bytes changed";
}

// A block device as standard input is read from where it stands: whole, it
// is too large to reverse in place; its last 1000 bytes are reversed where
// they stand, the rest kept.
TEST_F(BlockDevice, AsStandardInputItsTailIsReversedWhereItStands) {
  from_device("flipbin", {"", device}, 0, 201, stop(201, 2));
  EXPECT_TRUE(held() == bytes) << "the device's bytes changed";
  const size_t tail = bytes.size() - 1000;
  from_device("flipbin", {"", device}, off_t(tail), 0, "");
  Bytes reversed_tail = bytes.substr(tail);
  std::reverse(reversed_tail.begin(), reversed_tail.end());
  EXPECT_TRUE(held() == bytes.substr(0, tail) + reversed_tail) << "not its tail reversed in place";
}

// A read end of its own pipe at a high handle (a caller that raised its
// open-files limit and handed one over) is let go of as any other: with
// the pipe full and no other reader, the write ends as on a closed pipe. A
// pipe of 4096 bytes never takes the reversal at once, whoever is faster.
TEST(Flipbin, ReadEndsAtHighHandlesAreLetGoOf) {
  if (windows()) GTEST_SKIP() << "Linux's pipes and handles";
  for (int handle : {1024, 4000}) {
    if (!room_for_handle(handle)) {
      std::printf("left out, since the open-files limit may not be raised above %d here\n", handle);
      continue;
    }
    // The pipe on standard input, a producer still writing into it.
    Scratch dir;
    Outcome o = run({.argv = {program("flipbin"), "", "/dev/stdin"}, .dir = dir.path, .how = Input::pipe,
                     .input = pattern(200000), .pipe_size = 4096, .read_ends = {{handle, ""}}, .time_limit = 10});
    EXPECT_EQ(o.status, by_signal(SIGPIPE)) << "a pipe, a read end at " << handle << ": " << said(o.status);
    // A FIFO named twice. Its size is set while the test holds it open,
    // before any writer comes, and the writer starts once the tool holds
    // its own read end.
    std::string fifo = dir / "q";
    mkfifo(fifo.c_str(), 0600);
    int keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fcntl(keeper, F_SETPIPE_SZ, 4096), 0);
    o = run({.argv = {program("flipbin"), "q", "q"}, .dir = dir.path, .read_ends = {{handle, "q"}},
             .meanwhile = [&](pid_t pid) {
               wait_for([&] { return has_handle(pid, handle); });
               close(keeper);
               (void)!system(("(timeout 20 sh -c \"head -c 200000 /dev/zero > '" + fifo +
                              "'\" </dev/null >/dev/null 2>&1 &)").c_str());
             },
             .time_limit = 10});
    EXPECT_EQ(o.status, by_signal(SIGPIPE)) << "a FIFO, a read end at " << handle << ": " << said(o.status);
  }
  // A handle that reads the pipe and writes it too is a read end as well.
  {
    Scratch dir;
    Outcome o = run({.argv = {program("flipbin"), "", "/dev/stdin"}, .dir = dir.path, .how = Input::pipe,
                     .input = pattern(200000), .pipe_size = 4096, .read_ends = {{5, "<>"}}, .time_limit = 10});
    EXPECT_EQ(o.status, by_signal(SIGPIPE)) << "a pipe, a handle reading and writing it at 5: " << said(o.status);
  }
  // One above the open-files limit, which its caller lowered after handing
  // it over: the system's list of handles has it all the same.
  if (sanitized) {
    std::printf("left out under the sanitizers, whose runtime needs handles of its own: a limit below the handle\n");
  } else if (room_for_handle(4000)) {
    Scratch dir;
    Outcome o = run({.argv = {program("flipbin"), "", "/dev/stdin"}, .dir = dir.path, .how = Input::pipe,
                     .input = pattern(200000), .open_files_limit = 64, .pipe_size = 4096,
                     .read_ends = {{4000, ""}}, .time_limit = 10});
    EXPECT_EQ(o.status, by_signal(SIGPIPE)) << "a read end at 4000 over a limit of 64: " << said(o.status);
  }
}

// With a reader besides the tool, a FIFO named twice and full waits for that
// reader as any writer does, once the tool has let go of its own read end:
// the write blocks again, and every byte it moves counts, so the reader gets
// the whole reversal and the tool ends with 0. The reader drains the FIFO
// only a while after the tool let go, so a write that did not wait would
// find it full.
TEST(Flipbin, AFullFifoWaitsForItsOtherReader) {
  if (windows()) GTEST_SKIP() << "Linux's FIFOs";
  Scratch dir;
  std::string fifo = dir / "q";
  mkfifo(fifo.c_str(), 0600);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  Bytes in = pattern(20000), got;
  bool let_go = false;
  Outcome o = run({.argv = {program("flipbin"), "q", "q"}, .dir = dir.path,
                   .meanwhile = [&](pid_t pid) {
                     // There is a reader already, so this opens at once; its
                     // writes give up after ten seconds, should the tool not read.
                     int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                     pollfd room = {writer, POLLOUT, 0};
                     for (size_t at = 0, waits = 0; at < in.size() && waits < 100; ++waits) {
                       if (poll(&room, 1, 100) <= 0) continue;
                       ssize_t n = write(writer, in.data() + at, in.size() - at);
                       if (n > 0) at += size_t(n);
                     }
                     close(writer);
                     let_go = wait_for([&] { return ends_on(pid, fifo) == std::pair<int, int>{0, 1}; });
                     std::this_thread::sleep_for(std::chrono::milliseconds(200));
                     fcntl(reader, F_SETFL, 0);
                     got = slurp(reader);
                     close(reader);
                   },
                   .time_limit = 20});
  EXPECT_TRUE(let_go) << "the tool never held the FIFO's write end alone";
  EXPECT_EQ(o.status, 0) << said(o.status);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(got == flipped(in)) << "the other reader got " << got.size() << " bytes";
}

// Letting go of a FIFO's read ends leaves the tool's write ends of it open:
// with standard output a write end of the FIFO named twice, the error line
// of a write that fails after the letting go reaches the other reader. The
// plan takes the bytes there are without waiting for an end (standard output
// keeps the FIFO open), has the first write find no room, and fails the next.
TEST(Flipbin, LettingGoOfAFifosReadEndsKeepsStandardOutputOnIt) {
  if (windows()) GTEST_SKIP() << "Linux's FIFOs";
  Scratch dir;
  std::string fifo = dir / "q";
  mkfifo(fifo.c_str(), 0600);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_EQ(write(writer, pattern(100).data(), 100), 100);
  close(writer);
  Outcome o = run({.argv = {program("flipbin_faulty"), "q", "q"}, .dir = dir.path,
                   .env = {"FRAME_FAULT=r:1:0:100,w:1:0:0,w:2:162"}, .stdout_to = "q", .time_limit = 10});
  Bytes got = slurp(reader);  // without waiting: every writer is gone
  close(reader);
  EXPECT_EQ(o.status, 162) << said(o.status);
  EXPECT_EQ(got, stop(162, 8));
}

// Where the system lists no handles (no /proc: here a mount namespace of the
// test's own with an empty file system over it), the read ends are found
// all the same, up to the open-files hard limit, a FIFO's read end at 4000
// too, also where the soft limit lies far below it.
TEST(RealFaults, ReadEndsAreFoundWithoutProc) {
  if (windows()) GTEST_SKIP() << "Linux's FIFOs and mounts";
  if (geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here (it takes root): /proc cannot be hidden from the tool";
  if (!room_for_handle(4000)) GTEST_SKIP() << "the open-files limit may not be raised above 4000 here";
  for (const char* soft_limit : {"", "ulimit -S -n 64 && "}) {
    Scratch dir;
    std::string fifo = dir / "q";
    mkfifo(fifo.c_str(), 0600);
    int keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fcntl(keeper, F_SETPIPE_SZ, 4096), 0);
    std::string command = "mount -t tmpfs none /proc && [ ! -e /proc/self ] && " + std::string(soft_limit) +
                          "exec " + shell_start("\"$0\"") + " q q";
    Outcome o = run({.argv = {"unshare", "-m", "sh", "-c", command, program("flipbin")}, .host_program = true,
                     .dir = dir.path, .read_ends = {{4000, "q"}},
                     .meanwhile = [&](pid_t pid) {
                       wait_for([&] { return has_handle(pid, 4000); });
                       close(keeper);
                       (void)!system(("(timeout 20 sh -c \"head -c 200000 /dev/zero > '" + fifo +
                                      "'\" </dev/null >/dev/null 2>&1 &)").c_str());
                     },
                     .time_limit = 10});
    EXPECT_EQ(o.status, by_signal(SIGPIPE)) << (soft_limit[0] != '\0' ? "a soft limit of 64: " : "") << said(o.status);
  }
}

// Through a link to no file yet, whose target another process makes
// meanwhile: that file stays as it was made.
TEST(OpenFilesLimit, AFileAnotherProcessMadeThroughALinkIsNotRemoved) {
  racing_creator("flipbin", "dang", "tgt", "tgt");
}

}  // namespace
}  // namespace rows
