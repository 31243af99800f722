// Arbitrary input bytes and unit names through headunit, with every unit
// read back by a checker of the format that shares nothing with the writer.
//
// The fuzzer's bytes: the first is the name's length (up to 63), then the
// name, then the input file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tool_run.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& name) {
  fprintf(stderr, "unit for name \"%s\": %s\n", name.c_str(), what);
  abort();
}

// Reads the unit text, returning kopf's 100 values; aborts on any departure
// from the format.
std::vector<int> parse_unit(const std::string& text, const std::string& name) {
  size_t at = 0;
  auto expect = [&](const std::string& literal) {
    if (text.compare(at, literal.size(), literal) != 0) broken(("expected \"" + literal + "\"").c_str(), name);
    at += literal.size();
  };
  auto number = [&] {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    size_t digits = at - start;
    if (digits == 0 || digits > 3 || (digits > 1 && text[start] == '0')) broken("not a plain decimal", name);
    int value = std::stoi(text.substr(start, digits));
    if (value > 255) broken("a value past 255", name);
    return value;
  };
  expect("unit " + name + ";\r\ninterface\r\nconst kopf:array[0..99] of byte =(");
  std::vector<int> values;
  for (int i = 0; i < 99; ++i) {
    values.push_back(number());
    expect(",");
    if (i % 16 == 0) expect("\r\n");
  }
  values.push_back(number());
  expect(");\r\nimplementation\r\nend.\r\n");
  if (at != text.size()) broken("text after the end", name);
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::enter_scratch_folder();
  size_t length = data[0] % 64;
  if (length > size - 1) length = size - 1;
  std::string name(reinterpret_cast<const char*>(data + 1), length);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';  // one file in this folder, no other
  std::string input(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length);
  fuzz::write_file("in.bin", input);

  fuzz::Ran ran = fuzz::run_tool(fuzz::tool("headunit"), {"in.bin", name});
  std::string unit_file = name + ".pas";
  if (ran.status != 0 || !ran.out.empty()) broken("did not end cleanly", name);
  std::vector<int> values = parse_unit(fuzz::read_file(unit_file.c_str()), name);
  for (size_t i = 0; i < 100; ++i) {
    int byte = i < input.size() ? uint8_t(input[i]) : 0;
    if (values[i] != (i < 99 ? byte : 255 - byte)) broken("a value that is not the input's", name);
  }
  remove(unit_file.c_str());
  return 0;
}
