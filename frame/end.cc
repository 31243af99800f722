// The end of a run: the outputs' registry, the error stop, the normal end,
// the break key and the other signals that end a process. Every end, whatever
// brings it, goes the same way:
//
// - Outputs first. A file created by name is overwritten, not emptied first;
//   from its create to its close it is in the registry, and every end cuts
//   it where its writing stands, so it holds exactly what was written to it.
//   A file written over in place (rewrite) is never cut: an end that comes
//   before its new bytes are whole puts its old ones back, so it is either
//   what it was or what was written whole, and what lies past them stays.
// - Then standard output's buffer, then the error stop's line, then the exit:
//   a tool that dies on its text (a closed pipe, a file-size limit) has left
//   its files right already.
// - Once an end has begun, a break ends the process at once with 255 and
//   another signal ends it by that signal, even inside a write that blocks:
//   what went out stays and nothing more goes out. An end that one of the
//   other signals began writes nothing and ends by that signal; the rest of
//   them wait for it (the platform holds them while its handler runs), so of
//   two at once the process ends by the one the system hands over first, as
//   a process without handlers would. The break key never waits.
// - While a statement changes standard output's buffer or writes it out, a
//   break waits for the statement, so the buffer goes out whole; the
//   statement takes the break when it is done.
// - A handler reads the registry and the flags and calls only what is safe in
//   a signal handler (the platform's cut, position, write, write at an
//   offset and exit). On
//   Windows the break handler runs on a thread of its own, so the flags and
//   the registry are atomic, not merely volatile.
// - Only SIGKILL is beyond reach: killed outright between a write and its
//   cut, an existing output can hold the new bytes followed by old ones.
#include "internal.h"
#include "platform.h"

namespace frame {

uint16_t pending;

namespace {

// Atomic loads and stores, ordered between a handler, another thread and the
// tool. The builtins, not <atomic>, which drags in what only one C library
// has.
template <class T>
T load(const T& at) {
  return __atomic_load_n(&at, __ATOMIC_SEQ_CST);
}
template <class T>
void store(T& at, T value) {
  __atomic_store_n(&at, value, __ATOMIC_SEQ_CST);
}
template <class T>
T exchange(T& at, T value) {
  return __atomic_exchange_n(&at, value, __ATOMIC_SEQ_CST);
}

int ending;          // an end has begun
int output_busy;     // a statement is changing or writing standard output
int break_waiting;   // a break came during that statement

// The outputs still open. handle 0 is a free place (such a file never has a
// standard stream's handle); old is set for a file written over in place
// from start, which held old[0, count) there before. The tools have one open at a time; a file
// created when every place is taken is cut at its close only.
struct Output {
  int handle;
  const void* old;
  int64_t start;
  uint32_t count;
};
constexpr int most_outputs = 2;
Output outputs[most_outputs];

// A file written over in place from start, where it held old[0, count)
// before: when writing it has got past start but not to start + count, old's
// bytes go back over what went out, so the file is as it was. Safe in a
// handler.
void put_back(int handle, const void* old, int64_t start, uint32_t count) {
  int64_t written = os->position(handle) - start;
  if (written <= 0 || written >= int64_t(count)) return;  // untouched, or whole
  uint32_t done;
  os->write_at(handle, old, uint32_t(written), start, done);
}

// Cuts every output where its writing stands, or puts back a file written
// over in place that is unfinished. Safe in a handler, and more than once.
void finish_outputs() {
  for (Output& place : outputs) {
    int handle = load(place.handle);
    if (handle == 0) continue;
    if (place.old != nullptr) {
      put_back(handle, place.old, place.start, place.count);
    } else {
      os->cut(handle);
    }
  }
}

[[noreturn]] void end(int status, const char* line, uint32_t length) {
  store(ending, 1);
  finish_outputs();
  write_out(output);  // what standard output refuses now is lost, unreported
  output.file.state = State::closed;
  uint32_t done;
  if (length > 0) os->write(standard_output, line, length, done);
  os->exit(status, 0);
  __builtin_trap();  // a platform whose exit came back
}

[[noreturn]] void end_by_break() { end(break_key, nullptr, 0); }

void put_digits(char* at, unsigned value, int digits, unsigned base) {
  for (int i = digits - 1; i >= 0; --i, value /= base)
    at[i] = "0123456789ABCDEF"[value % base];
}

// The break key. Inside an end it ends the process at once; inside a
// statement on standard output it waits for the statement: the break is
// noted first and the statement looked at after, and whichever of the two
// takes the note back ends the tool, so a break is neither lost nor taken
// twice when the statement ends at the same moment on another thread.
void on_break() {
  if (load(ending)) {
    finish_outputs();
    os->exit(break_key, 0);
  }
  store(break_waiting, 1);
  if (!load(output_busy) && exchange(break_waiting, 0)) end_by_break();
}

// Another signal that ends a process: the outputs are finished, then the
// process ends by the signal itself, so its caller sees the status it always
// did (143 for SIGTERM, 141 for SIGPIPE...). Nothing is written.
void on_signal(int signal) {
  store(ending, 1);
  finish_outputs();
  os->exit(128 + signal, signal);
}

}  // namespace

void reset() {
  pending = ok;
  output.file = {standard_output, State::open, "", ""};
  output.writes_out = TextFile::WritesOut::unknown;
  output.fill = 0;
  store(ending, 0);
  store(output_busy, 0);
  store(break_waiting, 0);
  for (Output& place : outputs) store(place.handle, 0);
  shared_output = shared_input = nullptr;
}

void arm_ends() { os->arm(on_break, on_signal); }

void add_output(int handle, const void* old, int64_t start, uint32_t count) {
  for (Output& place : outputs)
    if (load(place.handle) == 0) {
      place.old = old;
      place.start = start;
      place.count = count;
      store(place.handle, handle);  // published whole, after what it needs
      return;
    }
}

void drop_output(int handle) {
  for (Output& place : outputs)
    if (load(place.handle) == handle) store(place.handle, 0);
}

void begin_output_statement() { store(output_busy, 1); }

void end_output_statement() {
  store(output_busy, 0);
  if (exchange(break_waiting, 0)) end_by_break();
}

void error_stop(uint16_t code, uint16_t location) {
  code %= 256;
  // "Runtime error CCC at 0000:LLLL." CR LF, straight to the stream.
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  put_digits(line + 14, code, 3, 10);
  put_digits(line + 26, location, 4, 16);
  end(code, line, sizeof line - 1);
}

void normal_end() { end(0, nullptr, 0); }

}  // namespace frame
