# GoogleTest for a Linux cross build: Debian's libgtest-dev is built for the
# build machine, so it is built here from Debian's sources for the target.
set(GTest_FOUND FALSE)
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  set(GTest_FOUND TRUE)
endif()
