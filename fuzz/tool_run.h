// Runs a tool's whole main routine inside the fuzzer's process: the
// substitute platform hands the exit status back instead of ending the
// process, and the frame's and the tool's state is set back before each run.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

enum Tool { headunit, topfill, flipbin };

struct Ran {
  int status;
  std::string out;  // what went to standard output
};

// Runs tool with args in the current folder, with the faults plan names
// (FRAME_FAULT's form) planned.
Ran run_tool(Tool tool, const std::vector<std::string>& args, const std::string& plan = "");

// The whole file, or "\x01missing" when there is none.
std::string read_file(const char* path);
void write_file(const char* path, const std::string& bytes);

// Makes a scratch folder the current one, once per process.
void enter_scratch_folder();

}  // namespace fuzz
