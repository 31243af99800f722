# The release's C library: musl (Debian's musl-tools), linked statically. Its
# start-up is a handful of system calls where glibc's static one makes
# fifteen, and the tools need nothing of it beyond open, read, write and the
# like. g++ compiles against musl's headers through musl-gcc's specs; the
# tools include no C++ library header, so libstdc++ never enters. Without
# musl-tools the release links glibc statically instead.
set(CMAKE_CXX_COMPILER g++)
set(IMAGETOOLS_MUSL_SPECS /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(EXISTS ${IMAGETOOLS_MUSL_SPECS})
  set(IMAGETOOLS_MUSL ON)
  set(CMAKE_CXX_FLAGS_INIT "-specs=${IMAGETOOLS_MUSL_SPECS}")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")  # the specs come with the compile flags
else()
  set(IMAGETOOLS_MUSL OFF)
endif()
