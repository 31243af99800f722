// What the frame's own files share; the tools never include this.
#pragma once

#include <csignal>

#include "frame"

namespace frame {

// Set while standard output's buffer is being changed or written out, and
// for good once an end sequence has begun: a break key that comes then waits
// for the statement to finish, or is not taken at all once the tool ends.
extern volatile std::sig_atomic_t output_busy;
extern volatile std::sig_atomic_t break_waiting;

// Called by the platform when the user presses the break key.
void on_break();
[[noreturn]] void end_by_break();

// Writes out t's buffer and empties it, whatever the write achieved; returns
// the write's code. Never skipped for a pending error.
uint16_t write_out(TextFile& t);

}  // namespace frame
