# Tests of the Windows build, run under Wine (the toolchain's emulator):
#   win32_test       the Win32 backend and the frame over it, on Windows itself
#   shared_cases     the end-to-end case table and the fault matrix of the
#                    Linux build (build/), run against these programs, so
#                    both builds are held to the same bytes and codes
# GoogleTest is built from Debian's sources for the cross compiler.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(win32_test win32_test.cc)
target_link_libraries(win32_test PRIVATE frame GTest::gtest_main)
add_test(NAME win32_test COMMAND win32_test)

set(HOST_TESTS ${PROJECT_SOURCE_DIR}/build/tests CACHE PATH "The Linux build's test programs")
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
set(windows_env
  IMAGETOOLS_TOOL_DIR=${CMAKE_BINARY_DIR} IMAGETOOLS_FAULT_DIR=${CMAKE_CURRENT_BINARY_DIR}
  IMAGETOOLS_SUFFIX=.exe "IMAGETOOLS_RUNNER=${runner}" WINEDEBUG=-all)
foreach(host_test tools_test fault_matrix_test)
  add_test(NAME shared_${host_test} COMMAND ${HOST_TESTS}/${host_test})
  set_tests_properties(shared_${host_test} PROPERTIES ENVIRONMENT "${windows_env}")
endforeach()
