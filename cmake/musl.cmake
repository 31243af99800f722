# The release's C library: musl (Debian's musl-tools), linked statically. Its
# start-up is a handful of system calls where glibc's static one makes
# fifteen, and the tools need nothing of it beyond open, read, write and the
# like. g++ is given the options that the musl-gcc wrapper adds to gcc's
# command line (musl's headers, start files and libc in place of glibc's);
# the tools include no C++ library header, so libstdc++ never enters.
# Without musl-tools the release links glibc statically instead, with the
# compiler asked for (-DCMAKE_CXX_COMPILER), g++ when none is.
set(IMAGETOOLS_ASKED_CXX "$CACHE{CMAKE_CXX_COMPILER}")
set(IMAGETOOLS_MUSL OFF)
find_program(IMAGETOOLS_MUSL_GCC musl-gcc)
if(IMAGETOOLS_MUSL_GCC)
  # The wrapper's last line: exec "${REALGCC:-gcc}" "$@" <its options>
  file(STRINGS ${IMAGETOOLS_MUSL_GCC} wrapper REGEX "^exec ")
  if(wrapper MATCHES "\"\\$@\" (.+)$")
    separate_arguments(musl_options UNIX_COMMAND "${CMAKE_MATCH_1}")
    list(JOIN musl_options " " musl_options)
    set(IMAGETOOLS_MUSL ON)
    set(CMAKE_CXX_FLAGS_INIT "${musl_options}")
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")  # the options come with the compile flags
  endif()
endif()
# musl's options are gcc's (the wrapper hands them to gcc): with musl, g++ it is.
if(IMAGETOOLS_MUSL OR NOT IMAGETOOLS_ASKED_CXX)
  set(CMAKE_CXX_COMPILER g++)
endif()
