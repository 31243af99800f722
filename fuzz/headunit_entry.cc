// headunit's main routine, renamed so that the fuzzer can call it.
#define main headunit_main
#include "../headunit/headunit.cc"
#undef main
