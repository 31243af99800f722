# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# Programs built here run under qemu-user (qemu-aarch64), which finds the
# target's dynamic loader and C library under /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(imagetools_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
find_program(QEMU_AARCH64 qemu-aarch64)
if(QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "qemu-aarch64 not found (Debian: qemu-user): the programs build, but the tests cannot run here")
endif()
