// The fault matrix's shared part: a scenario (the calls of a faultless run
// of a tool, in order) and how scenarios become tests. Each tool keeps its
// scenarios beside its source (<tool>/faults.cc) and registers them with
//
//   INSTANTIATE_TEST_SUITE_P(<tool>, Matrix, testing::ValuesIn(with_old_outputs({...})), scenario_name);
//
// so that each scenario is a test of its own, <tool>/Matrix.<test>/<name>.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace matrix {

using namespace harness;

struct Step {
  char op;            // as the substitute platform names it
  char file;          // i: the input, o: the output, s: standard output, -: none
  uint16_t location;  // 0: made by the end sequence, which reports nothing
};

// How a scenario's tool writes its output: a file it makes (created, or an
// existing one overwritten and cut), or its input rewritten in place, under
// whatever name the output reaches it by. A file rewritten in place holds,
// after any end, either its old bytes or its whole new ones; it is never
// made, so there is no run over an older, longer one.
enum class Writes { anew, in_place };

struct Scenario {
  std::string name;  // words; the test's name is made of them
  const char* tool;
  std::vector<std::string> args;
  Bytes input;         // the file in.bin
  std::string output;  // the file the tool writes; "" for standard output
  std::vector<Step> steps;
  // For a tool to which a read that delivers less is no failure: what it
  // writes then.
  Bytes (*from_partial)(const Bytes& arrived) = nullptr;
  Writes writes = Writes::anew;
  Bytes old;  // what the output holds before the run; "": it does not exist
};

// 256 bytes that every value of a byte appears in once, in no plain order.
const Bytes& sample();

// The scenarios, and each of them again over an existing, longer output (one
// it makes: Writes::anew): that is overwritten and cut, so
// after every failure it holds exactly what was written, as a new one would.
std::vector<Scenario> with_old_outputs(std::vector<Scenario> scenarios);
std::string scenario_name(const testing::TestParamInfo<Scenario>& info);

class Matrix : public testing::TestWithParam<Scenario> {};

inline void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

}  // namespace matrix
