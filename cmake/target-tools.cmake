# IMAGETOOLS_TARGET_TOOLS: whether the tools are built for the machine this
# build compiles for (the target), besides whatever the build rules run.
#
# Built on its own, imagetools always builds them. As a parent's
# subdirectory it builds them where the target is hosted, as a program for
# it can be: that keeps a hosted cross build (Windows, Linux on another CPU)
# as it was, with the target's programs for the parent to ship. A bare-metal
# target (CMake's system name Generic: a Cortex-M board, a Z80 machine) has
# no system for them to run on, and no C++ compiler need be there at all; the
# rules run the build machine's programs all the same (imagetools::<tool>
# names them then). Any other target is tried out first by configuring
# cmake/target-probe with the parent's toolchain, as a project of its own:
# the tools are built for it where a C++20 compiler builds a program with
# the platform layer's system headers. So the decision is made at configure,
# without an error whatever the toolchain, and no language is enabled here
# for a target the tools are not built for.
#
# A parent may decide itself, setting IMAGETOOLS_TARGET_TOOLS before it adds
# imagetools (or in the cache).
if(NOT DEFINED IMAGETOOLS_TARGET_TOOLS)
  if(PROJECT_IS_TOP_LEVEL)
    set(hosted ON)
  elseif(CMAKE_SYSTEM_NAME MATCHES "^Generic")
    set(hosted OFF)
  else()
    set(probe ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/imagetools-target-probe)
    file(REMOVE_RECURSE ${probe})
    set(settings -G ${CMAKE_GENERATOR})
    foreach(variable CMAKE_GENERATOR_PLATFORM CMAKE_GENERATOR_TOOLSET CMAKE_GENERATOR_INSTANCE
        CMAKE_MAKE_PROGRAM CMAKE_TOOLCHAIN_FILE CMAKE_SYSTEM_NAME CMAKE_SYSTEM_PROCESSOR
        CMAKE_SYSTEM_VERSION CMAKE_SYSROOT CMAKE_CXX_COMPILER
        CMAKE_CXX_COMPILER_TARGET CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_TRY_COMPILE_TARGET_TYPE)
      if(DEFINED ${variable} AND NOT "${${variable}}" STREQUAL "")
        list(APPEND settings "-D${variable}=${${variable}}")
      endif()
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} ${settings} -S ${CMAKE_CURRENT_LIST_DIR}/target-probe -B ${probe}
      RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
    file(REMOVE_RECURSE ${probe})
    if(failed)
      set(hosted OFF)
      file(APPEND ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeError.log
        "imagetools: the tools cannot be built for the target:\n${log}\n")
    else()
      set(hosted ON)
    endif()
  endif()
  if(hosted)
    message(STATUS "imagetools: the tools are built for the target")
  else()
    message(STATUS "imagetools: the target is not one the tools can be built for: "
      "the rules run the build machine's (IMAGETOOLS_TARGET_TOOLS=ON builds them for it all the same)")
  endif()
endif()
option(IMAGETOOLS_TARGET_TOOLS "Build the tools for the machine this build compiles for" ${hosted})
