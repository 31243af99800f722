// The ends of a tool: the error stop, the normal end and the break key. Each
// writes out standard output first; a failure there is not reported.
#include "internal.h"
#include "platform.h"

namespace frame {

uint16_t pending;
volatile sig_atomic_t output_busy;
volatile sig_atomic_t break_waiting;
volatile sig_atomic_t ending;

namespace {

void close_standard_records() {
  ending = 1;
  signal_fence();
  write_out(output);
  output.file.state = State::closed;
}

[[noreturn]] void end_process(int status) {
  trim_outputs();
  os->exit(status);
  __builtin_trap();  // a platform whose exit came back
}

void put_digits(char* at, unsigned value, int digits, unsigned base) {
  for (int i = digits - 1; i >= 0; --i, value /= base)
    at[i] = "0123456789ABCDEF"[value % base];
}

}  // namespace

void error_stop(uint16_t code, uint16_t location) {
  close_standard_records();
  code %= 256;
  // "Runtime error CCC at 0000:LLLL." CR LF, straight to the stream.
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  put_digits(line + 14, code, 3, 10);
  put_digits(line + 26, location, 4, 16);
  uint32_t done;
  os->write(standard_output, line, sizeof line - 1, done);
  end_process(code);
}

void normal_end() {
  close_standard_records();
  end_process(0);
}

void end_by_break() {
  close_standard_records();
  end_process(interrupted);
}

void on_break() {
  if (ending)
    end_process(interrupted);
  else if (output_busy)
    break_waiting = 1;
  else
    end_by_break();
}

}  // namespace frame
