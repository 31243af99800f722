# The default build's end-to-end tests (GoogleTest, glibc), run against this
# build's programs, so every build is held to the same bytes and codes. A
# fixture configures and builds them first, with the default preset, in the
# folder above HOST_TESTS: by default one of this build's own, so that this
# works on a fresh tree and writes nothing outside this build (the source
# may be read-only, or another user's).
#   host_env: what the tests need to find this build's programs
set(HOST_TESTS ${CMAKE_BINARY_DIR}/host-tests/tests CACHE PATH "The default build's test programs")
cmake_path(GET HOST_TESTS PARENT_PATH host_build)
add_test(NAME host_tests_built
  COMMAND sh -c "cmake --preset default -B \"$0\" >/dev/null && cmake --build \"$0\" --target tools_test fault_matrix_test >/dev/null"
    ${host_build}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(host_tests_built PROPERTIES FIXTURES_SETUP host_tests)
foreach(host_test tools_test fault_matrix_test)
  add_test(NAME shared_${host_test} COMMAND ${HOST_TESTS}/${host_test})
  set_tests_properties(shared_${host_test} PROPERTIES ENVIRONMENT "${host_env}" FIXTURES_REQUIRED host_tests)
endforeach()
