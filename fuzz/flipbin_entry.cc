// flipbin's main routine, renamed so that the fuzzer can call it.
#define main flipbin_main
#include "../flipbin/flipbin.cc"
#undef main
