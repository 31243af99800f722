# The host configuration: every test, built here against this build's
# programs. The sanitize and cross configurations take it as it is; what a
# cross build changes is marked where it applies.

# The consumer project runs this build's installed programs on the build
# machine: not where they need an emulator.
if(IMAGETOOLS_INSTALL AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME consumer_project
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(consumer_project PROPERTIES SKIP_RETURN_CODE 77)
  # The same with Meson: the programs installed (PATH, pkg-config) and
  # imagetools as a subproject through Meson's CMake module.
  add_test(NAME consumer_meson
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run-meson ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${IMAGETOOLS_TOOLS})
  set_tests_properties(consumer_meson PROPERTIES SKIP_RETURN_CODE 77)
  # The same project cross-compiled (mingw-w64, arm64) with imagetools as a
  # subdirectory: the rules run programs for this machine all the same, with
  # a multi-config generator and from a shell that exports the target's
  # compilers, flags or toolchain file; and against this build installed.
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME consumer_cross
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
        cross cross-multi-config cross-env cross-env-toolchain cross-named cross-installed)
    set_tests_properties(consumer_cross PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

# The README's Makefile example, run by make alone with this build's
# programs, on PATH, named and installed (pkg-config).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET IMAGETOOLS_TOOLS 0 first)
  add_test(NAME readme_make
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme_make.sh ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE_DIR:${first}>
      ${CMAKE_BINARY_DIR} ${IMAGETOOLS_TOOLS})
  set_tests_properties(readme_make PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Debian's GoogleTest is built for the build machine; a cross build builds
# its own for the target.
if(CMAKE_CROSSCOMPILING)
  include(cross_googletest.cmake)
else()
  find_package(GTest)
endif()
if(NOT GTest_FOUND)
  message(WARNING "GoogleTest not found: the tests are left out (Debian: libgtest-dev, googletest)")
  return()
endif()

# The programs under test start through the toolchain's emulator, as the
# test programs themselves do (CMake runs them through it).
set(test_env "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
  set(test_env "IMAGETOOLS_RUNNER=${runner}")
endif()

# A GoogleTest program, registered case by case.
function(add_gtest name)
  add_executable(${name} ${name}.cc)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  # A test that hangs fails at its time limit rather than holding the run.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${test_env}")
endfunction()

# The programs' and the fault builds' folders (the first tool's stands for
# all of them).
list(GET IMAGETOOLS_TOOLS 0 tool)
set(tool_dir "$<TARGET_FILE_DIR:${tool}>")
set(fault_dir "$<TARGET_FILE_DIR:${tool}_faulty>")

add_gtest(frame_test fault_platform imagetools_frame)

list(JOIN IMAGETOOLS_TOOLS " " tool_names)
add_gtest(tools_test)
add_dependencies(tools_test ${IMAGETOOLS_TOOLS} ${fault_builds})
target_compile_definitions(tools_test PRIVATE TOOL_DIR="${tool_dir}" FAULT_DIR="${fault_dir}"
  IMAGETOOLS_VERSION="${PROJECT_VERSION}" SOURCE_DIR="${PROJECT_SOURCE_DIR}" TOOLS="${tool_names}")

include(pascal_consumer.cmake)

add_gtest(fault_matrix_test)
add_dependencies(fault_matrix_test ${fault_builds})
target_compile_definitions(fault_matrix_test PRIVATE FAULT_DIR="${fault_dir}" TOOLS="${tool_names}")
