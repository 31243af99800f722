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
#include <string>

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

std::string planned_fault(const uint8_t* f, fuzz::Tool tool, int64_t size) {
  // flipbin takes a read that delivers less as no failure; it is left out
  // here, since its output then differs from the faultless one by design.
  const char* ops = tool == fuzz::flipbin ? "oclwxm" : "oclrwxm";
  size_t n = tool == fuzz::flipbin ? 6 : 7;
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
  auto tool = fuzz::Tool(data[0] % 3);
  std::string input(reinterpret_cast<const char*>(data + 7), size - 7);
  const char* target[] = {"rom.pas", "out.ram", "out"};
  std::vector<std::string> args = {"in.bin", tool == fuzz::headunit ? "rom" : target[tool]};

  fuzz::write_file("in.bin", input);
  remove(target[tool]);
  fuzz::Ran clean = fuzz::run_tool(tool, args);
  std::string whole = fuzz::read_file(target[tool]);

  std::string plan = planned_fault(data + 1, tool, int64_t(input.size())) + "," +
                     planned_fault(data + 4, tool, int64_t(input.size()));
  remove(target[tool]);
  fuzz::Ran ran = fuzz::run_tool(tool, args, plan);
  std::string got = fuzz::read_file(target[tool]);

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
