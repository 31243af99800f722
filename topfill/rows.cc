// topfill's rows and tests, run by tools_test (tests/rows.h).
#include "rows.h"

namespace rows {
namespace {

// The image for a source: zeros, the source ending at offset 32766, a zero.
Bytes image(const Bytes& source) { return Bytes(32767 - source.size(), '\0') + source + '\0'; }

const Bytes usage = "Usage: topfill <source.bin> <target.ram>\r\n";

std::vector<RowSpec> topfill_rows() {
  std::vector<RowSpec> table = {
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
       .args = {"/proc/version", "out.ram"}, .after = {{"out.ram", image(proc_version())}}, .posix_only = true},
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
       .run = {.file_size_limit = 16384, .stdout_broken = true}, .status = by_signal(SIGPIPE),
       .after = {{"out.ram", image(pattern(32767)).substr(0, 16384)}}, .posix_only = true},
      {.name = "a file-size limit's signal: cut, then ended by it", .tool = "topfill", .args = {"in.bin", "out.ram"},
       .files = {{"in.bin", pattern(32767)}, {"out.ram", pattern(40000)}},
       .run = {.file_size_limit = 16384, .size_signal = true}, .status = by_signal(SIGXFSZ),
       .after = {{"out.ram", image(pattern(32767)).substr(0, 16384)}}, .posix_only = true},
      {.name = "a break inside the usage line's write-out to a device: the line once", .tool = "topfill_faulty",
       .fault = "d:0,w:1:255", .out = usage, .status = 255},
  };
  add_option_rows(table,
                   help("topfill", "source target",
                        "  source     the file placed at the image's top; empty: standard input\n"
                        "  target     the 32768-byte RAM image written\n"),
                   {.tool = "topfill", .out = usage});
  std::vector<RowSpec> beside = {
      {.name = "a file named --help, reached as ./--help", .tool = "topfill", .args = {"./--help", "out.ram"},
       .files = {{"--help", "abc"}}, .after = {{"out.ram", image("abc")}}},
      {.name = "--version beside another argument is a file name", .tool = "topfill",
       .args = {"--version", "out.ram"}, .files = {{"--version", "abc"}}, .after = {{"out.ram", image("abc")}}},
      {.name = "--help as the target", .tool = "topfill", .args = {"in.bin", "--help"},
       .files = {{"in.bin", "abc"}}, .after = {{"--help", image("abc")}}},
  };
  table.insert(table.end(), beside.begin(), beside.end());
  for (size_t n : {0, 1, 300, 32766, 32767}) {
    Bytes in = pattern(n);
    table.push_back({.name = "a source of " + std::to_string(n) + " bytes", .tool = "topfill", .args = {"in.bin", "out.ram"},
                     .files = {{"in.bin", in}}, .after = {{"out.ram", image(in)}}});
  }
  table.push_back({.name = "the break key while waiting on a pipe", .tool = "topfill", .args = {"", "out.ram"},
                   .run = {.how = Input::pipe, .input = "abc", .break_after_ms = settle_ms()}, .status = 255,
                   .after = {{"out.ram", std::nullopt}}});
  // Standard output a full pipe: a break while the usage line is written
  // out at the end ends the tool at once, and nothing more goes out. On
  // what the fault build takes for a device the line is a statement's own
  // write-out: the break waits for it, the line goes out whole, then 255.
  table.push_back({.name = "the break key inside the usage line's blocked write at the end", .tool = "topfill",
                   .run = {.break_after_ms = settle_ms(), .full_until_ms = settle_ms() + 1200}, .status = 255});
  table.push_back({.name = "the break key inside the usage line's blocked write on a device",
                   .tool = "topfill_faulty",
                   .run = {.break_after_ms = settle_ms(), .full_until_ms = settle_ms() + 1200}, .fault = "d:0",
                   .out = usage, .status = 255});
  table.push_back({.name = "a read-only file system is a write-protected medium", .tool = "topfill",
                   .args = {"in.bin", "out.ram"}, .files = {{"in.bin", "abc"}}, .out = stop(150, 5), .status = 150,
                   .read_only = true});
  return table;
}

INSTANTIATE_TEST_SUITE_P(topfill, Row, testing::ValuesIn(named(topfill_rows())), row_name);

// A huge source is refused with nothing computed out of range (the sanitize
// build runs this too).
TEST_F(HugeFile, AsASourceIsTooLarge) {
  Outcome o = run({.argv = {program("topfill"), path, "out.ram"}, .dir = dir.path});
  EXPECT_EQ(o.status, 201);
  EXPECT_EQ(o.out, stop(201, 3));
  EXPECT_FALSE(file(dir / "out.ram").has_value());
}

// A block device as standard input is measured from where it stands to its
// end: whole it is too large, its last 300 bytes fit.
TEST_F(BlockDevice, AsStandardInputIsMeasuredFromWhereItStands) {
  const size_t size = bytes.size();
  from_device("topfill", {"", "out.ram"}, 0, 201, stop(201, 3), "out.ram", std::nullopt);
  from_device("topfill", {"", "out.ram"}, off_t(size - 300), 0, "", "out.ram", image(bytes.substr(size - 300)));
  EXPECT_TRUE(held() == bytes) << "the device's bytes changed";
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
    for (int attempt = 0; attempt < 3 && (attempt == 0 || (windows() && o.status == by_signal(SIGKILL))); ++attempt) {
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
    } else if (o.status == by_signal(SIGINT)) {
      EXPECT_FALSE(made);
    } else {
      EXPECT_EQ(o.status, 255);
      EXPECT_TRUE(!made || image(in).starts_with(*made));
    }
  }
}

}  // namespace
}  // namespace rows
