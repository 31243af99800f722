# The programs for the build machine, in a cross build that has imagetools
# as a subdirectory: the same sources built as a project of their own with
# the build machine's compiler (no toolchain file), the programs and nothing
# else, in <binary dir>/host. Its build step runs on every build, so a
# change to the sources reaches them; it makes nothing when there is none.
# The rules run them as the imported programs imagetools_host_<tool>.
include(ExternalProject)
set(host_dir ${CMAKE_CURRENT_BINARY_DIR}/host)
set(suffix "")
if(CMAKE_HOST_WIN32)
  set(suffix .exe)
endif()
set(host_programs "")
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  list(APPEND host_programs ${host_dir}/${tool}${suffix})
endforeach()
ExternalProject_Add(imagetools_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DIMAGETOOLS_BUILD_TESTS=OFF -DIMAGETOOLS_INSTALL=OFF
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_programs}
  INSTALL_COMMAND "")
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  add_executable(imagetools_host_${tool} IMPORTED GLOBAL)
  set_target_properties(imagetools_host_${tool} PROPERTIES
    IMPORTED_LOCATION ${host_dir}/${tool}${suffix})
  add_dependencies(imagetools_host_${tool} imagetools_host)
endforeach()
