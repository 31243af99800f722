// The POSIX backend's error table and its seam, open to the tests.
#pragma once

#include <stdint.h>

namespace frame {

enum class Call { open, create, other };

// The system's error number for a failed call, as the frame's code.
uint16_t code_of(int error, Call call);

// For the tests alone, 0 otherwise: called with the path of a file that a
// create made and cannot keep, just before the backend compares the file
// that path leads to with the one it made, on the way to removing it again.
extern void (*before_removal)(const char* path);

}  // namespace frame
