// topfill's main routine, renamed so that the fuzzer can call it.
#include <cstring>

#define main topfill_main
#include "../topfill/topfill.cc"
#undef main

// The image is zero when a process starts.
void reset_topfill() { memset(image, 0, sizeof image); }
