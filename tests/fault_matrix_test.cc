// Every platform call that a tool makes, failing in each way it can fail.
//
// A scenario lists the calls of a faultless run in order, each with the
// location of the statement that makes it; the faultless run's trace must be
// exactly that list, so a new statement the table misses fails the test. Then
// each call fails in turn, and the run must end with that failure's code at
// that location, make no call after it, and leave the output holding exactly
// what had been written out before the failure.
#include "fault_matrix.h"

#include <deque>
#include <map>
#include <sstream>

namespace matrix {

const Bytes& sample() {
  static const Bytes bytes = [] {
    Bytes b(256, '\0');
    for (int i = 0; i < 256; ++i) b[size_t(i)] = char((i * 37 + 11) % 256);
    return b;
  }();
  return bytes;
}

std::vector<Scenario> with_old_outputs(std::vector<Scenario> scenarios) {
  std::vector<Scenario> all = scenarios;
  for (const Scenario& s : scenarios) {
    if (s.output.empty() || s.writes == Writes::in_place) continue;
    Scenario over = s;
    over.name = s.name + " over a longer output";
    over.old = pattern(40000);
    all.push_back(over);
  }
  return all;
}

std::string scenario_name(const testing::TestParamInfo<Scenario>& info) {
  std::string id;
  for (char ch : info.param.name) {
    bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (word) {
      id += ch;
    } else if (!id.empty() && id.back() != '_') {
      id += '_';
    }
  }
  return id;
}

namespace {

// Each tool of the list given --version alone: nothing is opened, and what
// standard output refuses is lost, never reported.
std::vector<Scenario> version_scenarios() {
  std::vector<Scenario> all;
  std::istringstream names(TOOLS);  // the list's names, "," between them
  for (std::string tool; std::getline(names, tool, ',');) {
    static std::deque<std::string> kept;  // for the scenarios' pointers
    const char* name = kept.emplace_back(tool).c_str();
    all.push_back({tool + " --version", name, {"--version"}, "", "", {{'d', 's', 0}, {'w', 's', 0}}});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(options, Matrix, testing::ValuesIn(version_scenarios()), scenario_name);

struct Kind {
  const char* name;
  uint16_t code;   // what the call answers with
  bool half;       // moves half its bytes first (read, write)
};

std::vector<Kind> kinds_of(char op) {
  switch (op) {
    case 'o': case 'c': case 'l': case 'x': case 't':
      return {{"refused", 5}, {"device error", 152}};
    case 'm':
      return {{"memory refused", 0}};
    case 'r':
      return {{"error", 162}, {"error after half", 162, true}, {"half arrives", 0, true}};
    case 'w':
      return {{"error", 162}, {"error after half", 162, true}, {"half goes out", 0, true},
              {"break key while under way", 255}};
    default:
      return {};  // questions (what a handle or a name reaches) do not fail
  }
}

struct Call {
  char op;
  char file;  // as in Step, told from the handle
  int64_t asked = -1, moved = -1;
};

// A handle is the input's once an open_read has given it, the output's once a
// create has; 1 is standard output.
std::vector<Call> parse_trace(const Bytes& text) {
  std::vector<Call> calls;
  std::map<int, char> file_of = {{1, 's'}};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Call c{line[0], '-'};
    int handle = -1;
    std::istringstream(line.substr(2)) >> handle >> c.asked >> c.moved;
    if (c.op == 'o' || c.op == 'c') file_of[handle] = c.op == 'o' ? 'i' : 'o';
    if (handle >= 0) c.file = file_of.count(handle) ? file_of[handle] : '?';
    calls.push_back(c);
  }
  return calls;
}

struct Result {
  Outcome outcome;
  std::vector<Call> trace;
  std::optional<Bytes> output;
};

Result run_scenario(const Scenario& s, const std::string& plan) {
  Scratch dir;
  put_file(dir / "in.bin", s.input);
  if (!s.old.empty()) put_file(dir / s.output, s.old);
  harness::Run r{.argv = {tool_path(std::string(s.tool) + "_faulty", FAULT_DIR)}, .dir = dir.path};
  r.argv.insert(r.argv.end(), s.args.begin(), s.args.end());
  r.env = {"FRAME_FAULT=" + plan, "FRAME_TRACE=" + dir / "trace"};
  Result result{run(r)};
  result.trace = parse_trace(file(dir / "trace").value_or(""));
  if (!s.output.empty()) result.output = file(dir / s.output);
  return result;
}

TEST_P(Matrix, EveryCallFailingInEveryWay) {
  int failures = 0;
  {
    const Scenario& s = GetParam();
    Result clean = run_scenario(s, "");
    ASSERT_EQ(clean.outcome.status, 0);
    // Each call with the file it is for, so that two calls swapped fail too.
    std::string made, listed;
    for (const Call& c : clean.trace) made += std::string{c.op, c.file, ' '};
    for (const Step& st : s.steps) listed += std::string{st.op, st.file, ' '};
    ASSERT_EQ(made, listed) << "the table does not list the calls the tool makes";
    const Bytes whole = s.output.empty() ? clean.outcome.out : clean.output.value();

    std::map<char, int> nth;
    size_t created_at = 0;
    while (created_at < s.steps.size() && s.steps[created_at].op != 'c') ++created_at;
    int64_t written_before = 0;
    for (size_t k = 0; k < s.steps.size(); ++k) {
      const Step& step = s.steps[k];
      const Call& call = clean.trace[k];
      int n = ++nth[step.op];
      for (const Kind& kind : kinds_of(step.op)) {
        int64_t half = call.op == 'r' ? call.moved / 2 : call.asked / 2;
        std::string plan = std::string(1, step.op) + ":" + std::to_string(n) + ":" + std::to_string(kind.code) +
                           (kind.half ? ":" + std::to_string(half) : "");
        SCOPED_TRACE(plan + " (" + kind.name + ")");
        Result got = run_scenario(s, plan);
        ++failures;

        // What the run must end with.
        bool broken = kind.code == 255;  // the break key: 255, no line
        bool fine = !broken && (step.location == 0 || (step.op == 'r' && kind.code == 0 && s.from_partial));
        int code = step.op == 'm' ? 203 : kind.code != 0 ? kind.code : step.op == 'r' ? 100 : 101;
        int64_t moved = kind.half ? half : broken ? call.asked : 0;
        if (broken) {
          EXPECT_EQ(got.outcome.status, 255);
          EXPECT_EQ(got.outcome.out, s.output.empty() ? whole.substr(0, size_t(written_before + moved)) : "");
        } else if (fine) {
          EXPECT_EQ(got.outcome.status, 0);
        } else {
          EXPECT_EQ(got.outcome.status, code);
          EXPECT_EQ(got.outcome.out, stop(code, step.location));
          // Nothing after the failing call but the error stop's line, the
          // cutting and closing of a file whose last write-out or cutting
          // failed, and the end's cutting (or putting back) of the output
          // still open.
          size_t after = 0;
          for (size_t j = k + 1; j < got.trace.size(); ++j) after += got.trace[j].op != 't' && got.trace[j].op != 'p';
          size_t next = k + 1;
          while (next < s.steps.size() && s.steps[next].op == 't') ++next;
          bool closes = next < s.steps.size() && s.steps[next].op == 'x' && s.steps[next].location == step.location &&
                        step.op != 'x';
          EXPECT_EQ(after, 1u + closes) << "calls made after the failure";
        }

        // What the output must hold. A file written over in place is either
        // what it was or its reversal, whatever ends the run.
        const bool in_place = s.writes == Writes::in_place;
        Bytes expected;
        if (step.op == 'r' && fine) {
          expected = s.from_partial(s.input.substr(0, size_t(moved)));
        } else if (step.op == 'w' && in_place && !broken) {
          expected = s.input;
        } else if (step.op == 'w') {
          expected = whole.substr(0, size_t(written_before + moved));
        } else if (step.op == 't' && s.old.size() > size_t(written_before)) {
          // Cutting refused: the old content's rest stays, and that is
          // reported.
          expected = whole.substr(0, size_t(written_before)) + s.old.substr(size_t(written_before));
        } else if (created_at < k) {
          expected = whole.substr(0, size_t(written_before));
        } else if (in_place) {
          expected = s.input;
        }
        if (s.output.empty()) {
          if (fine) {
            EXPECT_EQ(got.outcome.out, expected);
          }
        } else if (!fine && created_at >= k && !in_place) {
          if (s.old.empty()) {
            EXPECT_FALSE(got.output.has_value()) << "the output was created";
          } else {
            EXPECT_TRUE(got.output == s.old) << "the old output was touched";
          }
        } else if (got.output) {
          EXPECT_TRUE(*got.output == expected) << got.output->size() << " bytes, expected " << expected.size();
        } else {
          ADD_FAILURE() << "no output";
        }
      }
      if (call.op == 'w') written_before += call.moved;
    }
  }
  RecordProperty("failures", failures);
  std::printf("fault matrix: %d failures\n", failures);
}

// A close whose cutting and closing both fail: the cutting came first, so its
// code is the one reported, at the close's location.
TEST_P(Matrix, ACloseWhoseCutAndClosingBothFailReportsTheCut) {
  const Scenario& s = GetParam();
  int closes = 0;
  std::map<char, int> nth;
  for (size_t k = 0; k + 1 < s.steps.size(); ++k) {
    const Step& cut = s.steps[k];
    const Step& closing = s.steps[k + 1];
    ++nth[cut.op];
    if (cut.op != 't' || closing.op != 'x' || closing.location != cut.location) continue;
    std::string plan = "t:" + std::to_string(nth['t']) + ":5,x:" + std::to_string(nth['x'] + 1) + ":152";
    Result got = run_scenario(s, plan);
    ++closes;
    EXPECT_EQ(got.outcome.status, 5) << plan;
    EXPECT_EQ(got.outcome.out, stop(5, cut.location)) << plan;
  }
  if (closes == 0) GTEST_SKIP() << "the scenario closes no file that it cuts";
}

}  // namespace
}  // namespace matrix
