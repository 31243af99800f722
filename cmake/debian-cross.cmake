# What the Debian cross toolchains share: the compilers named after the
# target's triplet (g++-<triplet>), and the target's libraries and headers
# under /usr/<triplet>, while programs are the build machine's. A toolchain
# file sets CMAKE_SYSTEM_PROCESSOR and imagetools_triplet, then includes this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${imagetools_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${imagetools_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${imagetools_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
