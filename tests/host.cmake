# The host configuration: every test, built here against this build's
# programs. The sanitize and cross configurations take it as it is; what a
# cross build changes is marked where it applies.

# The consumer project runs this build's installed programs on the build
# machine: not where they need an emulator.
if(IMAGETOOLS_INSTALL AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME consumer_project
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
      installed subdirectory host-tools-checked)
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
    # Firmware for bare-metal targets (a Cortex-M0 board, a Z80 machine)
    # with imagetools as a subdirectory, by a plain build: the rules run the
    # build machine's programs, built for it, and nothing is built for the
    # target.
    add_test(NAME consumer_firmware
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run-firmware ${PROJECT_SOURCE_DIR})
    set_tests_properties(consumer_firmware PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

# The consumer tests configure and build whole projects, several times over:
# each has a time limit of its own, many times what it takes on a loaded
# machine (consumer_cross about half a minute, the others a few seconds), so
# that a hang ends it long before the run's own limit.
if(TEST consumer_project)
  set_tests_properties(consumer_project consumer_meson PROPERTIES TIMEOUT 300)
endif()
if(TEST consumer_cross)
  set_tests_properties(consumer_cross consumer_firmware PROPERTIES TIMEOUT 600)
endif()

# The man pages as configured: the shared text put in, every placeholder
# replaced (a script of CMake's, so any configuration can run it).
if(IMAGETOOLS_INSTALL)
  add_test(NAME man_pages
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPAGES=${PROJECT_BINARY_DIR}/man
      -DVERSION=${PROJECT_VERSION} "-DTOOLS=${IMAGETOOLS_TOOLS}" -P ${CMAKE_CURRENT_SOURCE_DIR}/man_pages.cmake)
endif()

# The README's Makefile example, run by make alone with this build's
# programs, on PATH, named and installed (pkg-config).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET IMAGETOOLS_TOOLS 0 first)
  add_test(NAME readme_make
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme_make.sh ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE_DIR:imagetools::${first}>
      ${CMAKE_BINARY_DIR} ${IMAGETOOLS_TOOLS})
  set_tests_properties(readme_make PROPERTIES SKIP_RETURN_CODE 77)
endif()

# What README.md and CONTRIBUTING.md show, read from them: the names exist
# in the tree, this build and an install of it; the commands a suite can
# run do what the guide says, run as written (tests/guide.sh). The guide is
# the same for every build: the host configuration checks it.
if(configuration STREQUAL "host")
  foreach(mode names commands)
    add_test(NAME guide_${mode} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/guide.sh ${mode} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  endforeach()
endif()

# Debian's GoogleTest is built for the build machine; a cross build builds
# its own for the target.
if(CMAKE_CROSSCOMPILING)
  include(cross_googletest.cmake)
else()
  find_package(GTest)
endif()

# The programs under test start through the toolchain's emulator, as the
# test programs themselves do (CMake runs them through it).
set(test_env "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
  set(test_env "IMAGETOOLS_RUNNER=${runner}")
endif()

# The tools' own checks need no GoogleTest.
include(tool_checks.cmake)

if(NOT GTest_FOUND)
  add_missing_test(googletest "GoogleTest not found (Debian: libgtest-dev, googletest): frame_test, tools_test and fault_matrix_test are left out")
  return()
endif()

# A GoogleTest program, registered test by test: <name>.cc, and the file
# FROM_EACH_TOOL names (rows.cc: the tool's rows) of each tool's folder that
# has one.
function(add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 gtest "" "FROM_EACH_TOOL" "")
  add_executable(${name} ${name}.cc)
  foreach(tool IN LISTS IMAGETOOLS_TOOLS)
    set(own ${PROJECT_SOURCE_DIR}/${tool}/${gtest_FROM_EACH_TOOL})
    if(gtest_FROM_EACH_TOOL AND EXISTS ${own})
      target_sources(${name} PRIVATE ${own})
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # The list's names, and the suffix each adds to its output's name.
  set(suffixes "")
  foreach(tool IN LISTS IMAGETOOLS_TOOLS)
    list(APPEND suffixes "${IMAGETOOLS_${tool}_OUTPUT_SUFFIX}")
  endforeach()
  list(JOIN IMAGETOOLS_TOOLS "," tools)
  list(JOIN suffixes "," suffixes)
  target_compile_definitions(${name} PRIVATE TOOLS="${tools}" TOOL_SUFFIXES="${suffixes}")
  target_link_libraries(${name} PRIVATE ${gtest_UNPARSED_ARGUMENTS} GTest::gtest_main)
  # A test that hangs fails at its time limit rather than holding the run.
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${test_env}")
endfunction()

# The programs' and the fault builds' folders (the first tool's stands for
# all of them).
list(GET IMAGETOOLS_TOOLS 0 tool)
set(tool_dir "$<TARGET_FILE_DIR:imagetools::${tool}>")
set(fault_dir "$<TARGET_FILE_DIR:${tool}_faulty>")

add_gtest(frame_test fault_platform imagetools_frame)

# Every tool linked statically: <tool>_static, for the rows that hold a tool
# alone to one of the system's limits (its address space, its open files),
# which a dynamic loader would meet first. The frame is compiled again for
# them without sanitizers, so that the sanitize configuration has them too.
# Under an emulator they would be no help: it lives in the tool's process.
set(static_builds "")
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  get_target_property(frame_sources imagetools_frame SOURCES)
  get_target_property(frame_dir imagetools_frame SOURCE_DIR)
  list(TRANSFORM frame_sources PREPEND ${frame_dir}/)
  add_library(static_frame STATIC ${frame_sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value imagetools_frame ${property})
    set_property(TARGET static_frame APPEND PROPERTY ${property} ${value})
  endforeach()
  target_include_directories(static_frame INTERFACE ${frame_dir})
  target_compile_options(static_frame PUBLIC -fno-sanitize=all)
  target_link_options(static_frame INTERFACE -static -fno-sanitize=all)
  foreach(tool IN LISTS IMAGETOOLS_TOOLS)
    add_executable(${tool}_static ${PROJECT_SOURCE_DIR}/${tool}/${tool}.cc)
    target_link_libraries(${tool}_static PRIVATE static_frame)
    target_compile_options(${tool}_static PRIVATE -fno-exceptions -fno-rtti)
    list(APPEND static_builds ${tool}_static)
  endforeach()
endif()

add_gtest(tools_test FROM_EACH_TOOL rows.cc)
set(programs ${IMAGETOOLS_TOOLS})
list(TRANSFORM programs PREPEND imagetools_)
add_dependencies(tools_test ${programs} ${fault_builds} ${static_builds})
target_compile_definitions(tools_test PRIVATE TOOL_DIR="${tool_dir}" FAULT_DIR="${fault_dir}"
  IMAGETOOLS_VERSION="${PROJECT_VERSION}" SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_gtest(fault_matrix_test FROM_EACH_TOOL faults.cc)
add_dependencies(fault_matrix_test ${fault_builds})
target_compile_definitions(fault_matrix_test PRIVATE FAULT_DIR="${fault_dir}")
