# The windows configuration, run under Wine (the toolchain's emulator):
# win32_test, built here, its pkg-config file installed, and the host
# build's end-to-end tests against these programs (shared_tests.cmake).
# GoogleTest is built from Debian's sources for the cross compiler.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(win32_test win32_test.cc)
target_link_libraries(win32_test PRIVATE imagetools_frame GTest::gtest_main)
add_test(NAME win32_test COMMAND win32_test)

# This build's pkg-config file, installed, names the programs as installed.
if(IMAGETOOLS_INSTALL)
  add_test(NAME pkgconfig_programs
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/pkgconfig_programs.sh ${CMAKE_BINARY_DIR}
      ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig_programs ${IMAGETOOLS_TOOLS})
  set_tests_properties(pkgconfig_programs PROPERTIES SKIP_RETURN_CODE 77)
endif()

list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
set(host_env
  IMAGETOOLS_TOOL_DIR=${CMAKE_BINARY_DIR} IMAGETOOLS_FAULT_DIR=${CMAKE_CURRENT_BINARY_DIR}
  IMAGETOOLS_SUFFIX=.exe "IMAGETOOLS_RUNNER=${runner}" WINEDEBUG=-all)
include(shared_tests.cmake)
