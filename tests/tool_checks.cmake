# The checks that are one tool's alone, each in <tool>/checks.cmake.
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${tool}/checks.cmake)
    include(${PROJECT_SOURCE_DIR}/${tool}/checks.cmake)
  endif()
endforeach()
