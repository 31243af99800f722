# The windows configuration, run under Wine (the toolchain's emulator):
# win32_test, built here, and the host build's end-to-end tests against
# these programs (shared_tests.cmake).
# GoogleTest is built from Debian's sources for the cross compiler.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(win32_test win32_test.cc)
target_link_libraries(win32_test PRIVATE imagetools_frame GTest::gtest_main)
add_test(NAME win32_test COMMAND win32_test)

list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
set(host_env
  IMAGETOOLS_TOOL_DIR=${CMAKE_BINARY_DIR} IMAGETOOLS_FAULT_DIR=${CMAKE_CURRENT_BINARY_DIR}
  IMAGETOOLS_SUFFIX=.exe "IMAGETOOLS_RUNNER=${runner}" WINEDEBUG=-all)
include(shared_tests.cmake)
