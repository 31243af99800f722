// Buffer memory: blocks requested once and never given back.
#include "frame"
#include "platform.h"

namespace frame {

void* request(uint32_t size, uint16_t location) {
  if (size == 0) return nullptr;
  void* block = os->memory((size + 7) & ~uint32_t{7});
  if (block == nullptr) error_stop(out_of_memory, location);
  return block;
}

}  // namespace frame
