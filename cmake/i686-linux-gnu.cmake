# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu). The
# programs run natively on an x86-64 machine, so no emulator is needed.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(imagetools_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
