// What the frame's own files share; the tools never include this.
#pragma once

#include "frame"
#include "platform.h"

namespace frame {

// --- The end of a run (end.cc) -------------------------------------------------

// The state a process starts with: nothing pending, standard output empty,
// no end begun, no output open. start() begins with it, so a process that
// runs tools one after another (a fuzzer's) starts each from the same state.
void reset();
// Hands the break key and the signals that end a process to the end's handlers.
void arm_ends();

// An output from its create to its close: cut at every end where its writing
// stands, or, written over in place from start with old[0, count) its old
// bytes there, put back at an end that comes before count bytes have gone out.
void add_output(int handle, const void* old = nullptr, int64_t start = 0, uint32_t count = 0);
void drop_output(int handle);

// Around every statement on standard output: a break that comes between the
// two waits for the second.
void end_output_statement();

// --- Byte files (bytefile.cc) ---------------------------------------------------

// Whether two identities are one object (see Identity).
bool same_object(const Identity& a, const Identity& b);

// --- The shared pipe (sharedpipe.cc) --------------------------------------------

// A pipe or FIFO written over in place: the output, and the input that reads
// the same pipe; none otherwise.
extern File* shared_output;
extern File* shared_input;

// Writes count bytes to f, a pipe that the tool also reads through source:
// what the pipe takes at once goes out while the tool holds its read ends;
// once it is full, the tool lets go of them and waits as any writer does, so
// the write never waits on the tool. source is let go of in any case. Returns
// the write's code; done is how many bytes went out.
uint16_t write_shared(File& f, File& source, const void* from, uint32_t count, uint32_t& done);

// --- Text files (textfile.cc) ---------------------------------------------------

// Writes out t's buffer and empties it, whatever the write achieved; returns
// the write's code. Never skipped for a pending error.
uint16_t write_out(TextFile& t);

}  // namespace frame
