// The POSIX backend's error table, open to the tests.
#pragma once

#include <stdint.h>

namespace frame {

enum class Call { open, create, other };

// The system's error number for a failed call, as the frame's code.
uint16_t code_of(int error, Call call);

}  // namespace frame
