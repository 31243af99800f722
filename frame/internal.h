// What the frame's own files share; the tools never include this.
#pragma once

#include <signal.h>

#include "frame"

namespace frame {

// Set while a statement changes standard output's buffer or writes it out: a
// break key that comes then waits for the statement to finish, so the buffer
// is written out whole.
extern volatile sig_atomic_t output_busy;
extern volatile sig_atomic_t break_waiting;
// Set once an end sequence has begun: a break key that comes then ends the
// process at once with 255, even inside a write that blocks; what went out
// stays, nothing more goes out, and nothing is reported as success.
extern volatile sig_atomic_t ending;

// Keeps the compiler from moving memory accesses across this point, as seen
// by a signal handler of the same thread. The builtin, not <atomic>, which
// drags in what only one C library has.
inline void signal_fence() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

// Called by the platform when the user presses the break key.
void on_break();
[[noreturn]] void end_by_break();

// Cuts every file created by name that is still open where its writing
// stands: at every end of the tool, so that after an error stop or the break
// key a file holds exactly what had been written to it. Safe in a signal
// handler.
void trim_outputs();
// Forgets the files of an earlier run in the same process (a fuzzer's).
void forget_outputs();

// Writes out t's buffer and empties it, whatever the write achieved; returns
// the write's code. Never skipped for a pending error.
uint16_t write_out(TextFile& t);

}  // namespace frame
