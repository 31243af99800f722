# The programs for the build machine, in a cross build that has imagetools
# as a subdirectory: the same sources built as a project of their own with
# the build machine's compiler, the programs and nothing else, in
# <binary dir>/host (host/Release with a multi-config generator, whose one
# configuration it then is). The rules run them as the imported programs
# imagetools_host_<tool>.
#
# Whatever the environment says for the target is not theirs: a shell that
# cross-compiles exports CC, CXX and their flags, and perhaps
# CMAKE_TOOLCHAIN_FILE, which CMake would take for the project's own. It is
# configured with those unset (and with a generator, a build type and a
# configuration of its own), so it finds the build machine's compiler, or
# the one IMAGETOOLS_HOST_CXX_COMPILER names, with IMAGETOOLS_HOST_CXX_FLAGS
# (for a machine whose default c++ knows no C++20, say).
#
# Its build step runs when a file it is built from changes (frame/, a
# tool's source, the CMake files), so a change reaches the programs, and a
# build with no change does nothing.
include(ExternalProject)
set(host_dir ${CMAKE_CURRENT_BINARY_DIR}/host)
set(host_programs ${host_dir})
set(configurations -DCMAKE_BUILD_TYPE=Release)
# Built by make itself under make, so that the jobs share make's job server.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(build_command "$(MAKE)")
else()
  set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR>)
endif()
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(multi_config)
  set(host_programs ${host_dir}/Release)
  list(APPEND configurations -DCMAKE_CONFIGURATION_TYPES=Release)
  list(APPEND build_command --config Release)
endif()
set(unset "")
foreach(variable CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RC RCFLAGS
    CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR CMAKE_GENERATOR_PLATFORM CMAKE_GENERATOR_TOOLSET
    CMAKE_GENERATOR_INSTANCE CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES CMAKE_OSX_ARCHITECTURES
    CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND unset --unset=${variable})
endforeach()
set(make_program "")
if(CMAKE_MAKE_PROGRAM)
  set(make_program -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
endif()
set(compiler "")
if(IMAGETOOLS_HOST_CXX_COMPILER)
  list(APPEND compiler -DCMAKE_CXX_COMPILER=${IMAGETOOLS_HOST_CXX_COMPILER})
endif()
if(IMAGETOOLS_HOST_CXX_FLAGS)
  list(APPEND compiler "-DCMAKE_CXX_FLAGS=${IMAGETOOLS_HOST_CXX_FLAGS}")
endif()

set(suffix "")
if(CMAKE_HOST_WIN32)
  set(suffix .exe)
endif()
set(programs "")
set(sources ${PROJECT_SOURCE_DIR}/CMakeLists.txt)
file(GLOB build_files LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/frame/* ${PROJECT_SOURCE_DIR}/cmake/*)
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  list(APPEND programs ${host_programs}/${tool}${suffix})
  list(APPEND sources ${PROJECT_SOURCE_DIR}/${tool}/${tool}.cc)
endforeach()

ExternalProject_Add(imagetools_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${unset}
    ${CMAKE_COMMAND} -G ${CMAKE_GENERATOR} ${make_program} ${compiler} ${configurations}
      -DIMAGETOOLS_BUILD_TESTS=OFF -DIMAGETOOLS_INSTALL=OFF -S <SOURCE_DIR> -B <BINARY_DIR>
  BUILD_COMMAND ${build_command}
  BUILD_BYPRODUCTS ${programs}
  INSTALL_COMMAND "")
ExternalProject_Add_StepDependencies(imagetools_host build ${sources} ${build_files})
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  add_executable(imagetools_host_${tool} IMPORTED GLOBAL)
  set_target_properties(imagetools_host_${tool} PROPERTIES
    IMPORTED_LOCATION ${host_programs}/${tool}${suffix})
  add_dependencies(imagetools_host_${tool} imagetools_host)
endforeach()
