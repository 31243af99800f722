// The platform the tools run on. A test links its own definition instead.
#include "platform.h"

namespace frame {

const Platform* os = &native;

}  // namespace frame
