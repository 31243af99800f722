# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threading variant, package g++-mingw-w64-x86-64-posix). Test programs run
# under Wine when it is there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Every program stands alone: no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Wine starts without address-space randomisation: with it, about one start
# in two thousand fails before the program runs ("failed to map the shared
# user data"), when a random mapping has taken the address Windows reserves.
# It runs in a UTF-8 locale whatever the caller's (none at all, or C, in a
# fresh container): Wine maps Windows names to the host's through the
# locale's character set, and in C no name outside ASCII has a host name.
find_program(WINE wine)
find_program(SETARCH setarch)
if(WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env LC_ALL=C.UTF-8)
  if(SETARCH)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${SETARCH} -R)
  endif()
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${WINE})
endif()
