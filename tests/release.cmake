# The release configuration (musl, static): its programs under the host
# build's end-to-end tests, and the Pascal consumer on its programs.
set(host_env IMAGETOOLS_TOOL_DIR=${CMAKE_BINARY_DIR} IMAGETOOLS_FAULT_DIR=${CMAKE_CURRENT_BINARY_DIR})
include(shared_tests.cmake)
include(tool_checks.cmake)
