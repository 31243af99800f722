// A substitute platform: the native one, except for the planned faults. It
// stands in for the real backend in the frame's tests and in the tools'
// fault builds (<tool>_faulty), which take their plan from the environment:
// FRAME_FAULT=op:call:code[:bytes][,...], for example "w:2:0:50" (the
// second write moves 50 bytes and reports no error).
#pragma once

#include <stdint.h>

namespace frame::testing {

// Operations, by the letter a plan names them with.
//   o open_read  c create  l bytes_left  r read  w write (or write_now)  x close
//   t cut  p write_at (old bytes put back)
//   d identity (of a handle)  s identity_of (a name)  m memory
//   u unmake (traced, never failed)
struct Fault {
  char op;        // the operation that fails; 0 for none
  int call;       // on its call-th call, from 1; 0 for every call
  uint16_t code;  // answered with this code (memory: refused; d: a character
                  // device; s: a name that reaches nothing);
                  // 255 on a read or write: the break key, pressed while
                  // it is under way, 256 + n: signal n so; it moves all its
                  // bytes, or the bytes that bytes gives, and reports no error;
                  // 255 on a cut: the break key, pressed just before it
  int64_t bytes;  // read, write: bytes that really move first; -1 for none
};

constexpr int most_faults = 4;
extern Fault faults[most_faults];  // the plan; unused places have op 0
extern int calls[128];  // how often each operation has been called

// Called instead of ending the process when set: a fuzzer runs whole tools
// in its own process and takes the exit status back this way.
extern void (*exit_hook)(int status);

// Gives back the blocks requested so far: a tool never does, but a fuzzer
// that runs many tools in one process must.
void release_blocks();

// Called with the name just before each create, when set: a test changes
// what the name leads to there, after the tool has looked at it and before
// the open. The fault builds set it from FRAME_RENAME=from:to, which renames
// from over to just before the first create.
extern void (*before_create)(const char* name, const char* suffix);

// Plans the faults that text names, in FRAME_FAULT's form.
void plan(const char* text);
// Reads FRAME_FAULT (and FRAME_RENAME); an absent variable plans nothing. With FRAME_TRACE set,
// the process writes to that file, as it ends, one line per operation in the
// order made: its letter, the handle it was for (-1 for none), and for read
// and write the bytes asked for and moved.
void plan_from_environment();

}  // namespace frame::testing
