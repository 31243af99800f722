// Runs a tool's whole main routine inside the fuzzer's process: the
// substitute platform hands the exit status back instead of ending the
// process, and the frame's and the tool's state is set back before each run.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// A tool compiled into the fuzzer (entry.cc.in).
struct Tool {
  const char* name;
  const char* output_suffix;  // what it adds to the output's name it is given
  int (*main)(int, char**);
  struct Section {
    char* start;
    char* stop;
  } bss, data;  // its variables: zero at start-up, and with values of their own
  char* data_at_start = nullptr;  // a copy of data, taken before its first run
};

// The tools of the list, in its order (tools.cc.in).
extern Tool* const tools[];
extern const int tool_count;
// The tool of that name; aborts when there is none.
Tool& tool(const char* name);

struct Ran {
  int status;
  std::string out;  // what went to standard output
};

// Runs tool with args in the current folder, with the faults plan names
// (FRAME_FAULT's form) planned.
Ran run_tool(Tool& tool, const std::vector<std::string>& args, const std::string& plan = "");

// The whole file, or "\x01missing" when there is none.
std::string read_file(const char* path);
void write_file(const char* path, const std::string& bytes);

// Makes a scratch folder the current one, once per process.
void enter_scratch_folder();

}  // namespace fuzz
