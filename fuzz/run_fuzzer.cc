// Whole tool runs with failures planned at points the fuzzer chooses. Each
// run is compared with a faultless run of the same tool on the same input:
// the exit status is one of the codes a tool can end with, a failure's line
// has the error stop's form, and the output holds a prefix of what the
// faultless run wrote (all of it when the run succeeded).
//
// The fuzzer's bytes: the tool, two planned faults of three bytes each
// (operation, call, kind), then the input file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& plan) {
  fprintf(stderr, "plan \"%s\": %s\n", plan.c_str(), what);
  abort();
}

// What a planned call answers: a short transfer, or a code of the table.
const int answers[] = {0, 2, 3, 4, 5, 6, 27, 101, 150, 152, 162};

bool a_code_of_the_table(int status) {
  return (status >= 0 && status < 100) || status == 100 || status == 101 || (status >= 150 && status <= 181) ||
         status == 201 || status == 203 || status == 255;
}

// Whether the tool takes a read that delivers less than asked for as the
// end of its input, as one that reads up to a count does (rather than a
// size it measured): with its first read of a one-byte file delivering
// nothing, it ends with 0. Its output then differs from the faultless one by
// design, so no read is planned to fail for it.
bool reads_up_to(fuzz::Tool& tool) {
  static std::vector<int> known(size_t(fuzz::tool_count), -1);
  size_t i = 0;
  while (fuzz::tools[i] != &tool) ++i;
  int& answer = known[i];
  if (answer < 0) {
    fuzz::write_file("in.bin", "x");
    answer = fuzz::run_tool(tool, {"in.bin", "out"}, "r:1:0:0").status == 0;
  }
  return answer == 1;
}

std::string planned_fault(const uint8_t* f, fuzz::Tool& tool, int64_t size) {
  const char* ops = reads_up_to(tool) ? "oclwxm" : "oclrwxm";
  size_t n = strlen(ops);
  char op = ops[f[0] % n];
  int call = 1 + f[1] % 4;
  int code = answers[f[2] % (sizeof answers / sizeof answers[0])];
  if (code == 0 && op != 'w' && op != 'r') code = 5;  // only a transfer can fall short
  std::string text = std::string(1, op) + ":" + std::to_string(call) + ":" + std::to_string(code);
  if (op == 'w' || op == 'r') text += ":" + std::to_string((f[2] / 11) * (size + 128) / 24);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  fuzz::enter_scratch_folder();
  fuzz::Tool& tool = *fuzz::tools[data[0] % fuzz::tool_count];
  std::string input(reinterpret_cast<const char*>(data + 7), size - 7);
  std::string plan = planned_fault(data + 1, tool, int64_t(input.size())) + "," +
                     planned_fault(data + 4, tool, int64_t(input.size()));
  std::string target = std::string("out") + tool.output_suffix;
  std::vector<std::string> args = {"in.bin", "out"};

  fuzz::write_file("in.bin", input);
  remove(target.c_str());
  fuzz::Ran clean = fuzz::run_tool(tool, args);
  std::string whole = fuzz::read_file(target.c_str());

  remove(target.c_str());
  fuzz::Ran ran = fuzz::run_tool(tool, args, plan);
  std::string got = fuzz::read_file(target.c_str());

  if (!a_code_of_the_table(ran.status)) broken("an exit status outside the table", plan);
  if (ran.status == 0) {
    if (clean.status != 0 || got != whole || !ran.out.empty()) broken("a success unlike the faultless run", plan);
  } else {
    // The line, H standing for any upper-case hexadecimal digit. A planned
    // write fault may cut the line itself short.
    char line[64];
    snprintf(line, sizeof line, "Runtime error %03d at 0000:HHHH.\r\n", ran.status);
    std::string form = line;
    bool may_be_cut = plan.find('w') != std::string::npos;
    if (ran.out.size() > form.size() || (!may_be_cut && ran.out.size() != form.size()))
      broken("not the error stop's line", plan);
    for (size_t i = 0; i < ran.out.size(); ++i) {
      char c = ran.out[i];
      bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      if (form[i] == 'H' ? !hex : c != form[i]) broken("not the error stop's line", plan);
    }
    if (got != "\x01missing" && whole.compare(0, got.size(), got) != 0)
      broken("output that is not a prefix of the faultless one", plan);
  }
  if (fuzz::read_file("in.bin") != input) broken("the input changed", plan);
  return 0;
}
