// The Win32 backend's error table, open to the tests.
#pragma once

#include <cstdint>

namespace frame {

// Windows' error number for a failed call, as the frame's code.
uint16_t code_of(unsigned long error);

}  // namespace frame
