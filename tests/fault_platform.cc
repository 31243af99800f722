#include "fault_platform.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frame"
#include "platform.h"

namespace frame::testing {

Fault faults[most_faults];
int calls[128];
void (*exit_hook)(int status);
void (*before_create)(const char* name, const char* suffix);

void plan(const char* text) {
  for (Fault& f : faults) f = {0, 0, 0, -1};
  for (Fault& f : faults) {
    if (text[0] == '\0' || text[1] != ':') return;
    char* at;
    f.op = text[0];
    f.call = int(strtol(text + 2, &at, 10));
    f.code = *at == ':' ? uint16_t(strtol(at + 1, &at, 10)) : 0;
    f.bytes = *at == ':' ? strtoll(at + 1, &at, 10) : -1;
    if (*at != ',') return;
    text = at + 1;
  }
}

namespace {
const char* trace_path;
char trace[1 << 16];  // trace[0, traced) holds the lines so far
size_t traced;

// One line of the trace: the operation, the handle it was for (-1: none),
// and for a read or a write the bytes asked for and moved.
void note(char op, int handle, int64_t asked = -1, int64_t moved = -1) {
  if (trace_path == nullptr || traced + 64 > sizeof trace) return;
  traced += asked < 0 ? size_t(snprintf(trace + traced, 64, "%c %d\n", op, handle))
                      : size_t(snprintf(trace + traced, 64, "%c %d %lld %lld\n", op, handle, (long long)asked,
                                        (long long)moved));
}
}  // namespace

namespace {
// FRAME_RENAME's two names, and whether the rename is still to come.
char rename_from[4096], rename_to[4096];
bool rename_due;

void rename_once(const char*, const char*) {
  if (!rename_due) return;
  rename_due = false;
  rename(rename_from, rename_to);
}
}  // namespace

void plan_from_environment() {
  if (const char* text = getenv("FRAME_FAULT")) plan(text);
  trace_path = getenv("FRAME_TRACE");
  const char* names = getenv("FRAME_RENAME");
  const char* colon = names != nullptr ? strchr(names, ':') : nullptr;
  if (colon != nullptr && size_t(colon - names) < sizeof rename_from && strlen(colon + 1) < sizeof rename_to) {
    memcpy(rename_from, names, size_t(colon - names));
    rename_from[colon - names] = '\0';
    strcpy(rename_to, colon + 1);
    rename_due = true;
    before_create = rename_once;
  }
}

namespace {

void (*break_handler)();  // the frame's, as it armed it

// The break key, pressed now. Windows calls the frame's handler on a thread
// of its own, and its C runtime's SIGINT is no break key: there it is called
// in place, as a signal would be.
void press_break() {
#if defined(_WIN32)
  break_handler();
#else
  raise(SIGINT);
#endif
}

// Counts the call; the fault planned for it, if any. Call 0 means every call.
const Fault* planned(char op) {
  int call = ++calls[int(op)];
  for (const Fault& f : faults)
    if (f.op == op && (f.call == 0 || f.call == call)) return &f;
  return nullptr;
}

uint16_t arguments(int& count, char**& words) { return native.arguments(count, words); }

uint16_t open_read(const char* name, const char* suffix, int& handle) {
  const Fault* f = planned('o');
  uint16_t code = f ? f->code : native.open_read(name, suffix, handle);
  note('o', code == ok ? handle : -1);
  return code;
}

uint16_t create(const char* name, const char* suffix, int& handle) {
  if (before_create != nullptr) before_create(name, suffix);
  const Fault* f = planned('c');
  uint16_t code = f ? f->code : native.create(name, suffix, handle);
  note('c', code == ok ? handle : -1);
  return code;
}

uint16_t bytes_left(int handle, uint64_t& bytes, bool& regular) {
  const Fault* f = planned('l');
  note('l', handle);
  return f ? f->code : native.bytes_left(handle, bytes, regular);
}

uint32_t at_most(const Fault& f, uint32_t count) {
  return f.bytes < 0 ? 0 : f.bytes < count ? uint32_t(f.bytes) : count;
}

// A read or a write: a planned one moves its bytes for real, then answers
// with the code.
template <class Buffer>
uint16_t transfer(char op, uint16_t (*move)(int, Buffer, uint32_t, uint32_t&), int handle, Buffer at,
                  uint32_t count, uint32_t& moved) {
  const Fault* f = planned(op);
  uint16_t code = ok;
  moved = 0;
  if (f == nullptr) {
    code = move(handle, at, count, moved);
  } else if (f->code >= break_key) {
    // The break key or another signal, while this transfer is under way: it
    // has moved its bytes, and the frame has yet to learn of it.
    uint32_t part = f->bytes < 0 ? count : at_most(*f, count);
    if (part > 0) code = move(handle, at, part, moved);
    if (f->code == break_key) {
      press_break();
    } else {
      raise(f->code - 256);
    }
  } else {
    if (at_most(*f, count) > 0) move(handle, at, at_most(*f, count), moved);
    code = f->code;
  }
  note(op, handle, count, moved);
  return code;
}

uint16_t read(int handle, void* to, uint32_t count, uint32_t& got) {
  return transfer('r', native.read, handle, to, count, got);
}

uint16_t write(int handle, const void* from, uint32_t count, uint32_t& done) {
  return transfer('w', native.write, handle, from, count, done);
}

// A write without waiting is a write as any other to the plan.
uint16_t write_now(int handle, const void* from, uint32_t count, uint32_t& done) {
  return transfer('w', native.write_now, handle, from, count, done);
}

// Writing old bytes back over a file written over in place.
uint16_t write_at(int handle, const void* from, uint32_t count, int64_t at, uint32_t& done) {
  const Fault* f = planned('p');
  note('p', handle);
  done = 0;
  return f ? f->code : native.write_at(handle, from, count, at, done);
}

// The handle is closed for real in any case.
uint16_t close(int handle) {
  uint16_t code = native.close(handle);
  const Fault* f = planned('x');
  note('x', handle);
  return f ? f->code : code;
}

void unmake(int handle) {
  note('u', handle);
  native.unmake(handle);
}

// 255: the break key, pressed just before the cut.
uint16_t cut(int handle) {
  const Fault* f = planned('t');
  note('t', handle);
  if (f != nullptr && f->code == break_key) press_break();
  return f && f->code != break_key ? f->code : native.cut(handle);
}

int64_t position(int handle) { return native.position(handle); }
uint16_t seek(int handle, int64_t at) { return native.seek(handle, at); }

// Planned, a handle is taken for a character device.
bool identity(int handle, Identity& id) {
  note('d', handle);
  bool known = native.identity(handle, id);
  if (planned('d') != nullptr) id.kind = Identity::Kind::character_device;
  return known;
}

// Planned, a name is taken for one that reaches nothing.
bool identity_of(const char* name, const char* suffix, Identity& id) {
  note('s', -1);
  if (planned('s') != nullptr) {
    id = {};
    return false;
  }
  return native.identity_of(name, suffix, id);
}

void handles(void (*each)(int handle)) { native.handles(each); }

void* blocks[8];  // blocks[0, given) are out
int given;

// Blocks come from the allocator, so that a sanitizer watches their bounds
// and a fuzzer can give them back.
void* memory(uint32_t size) {
  note('m', -1);
  if (planned('m')) return nullptr;
  void* block = malloc(size);
  if (given < 8) blocks[given++] = block;
  return block;
}

void write_trace() {
  if (trace_path == nullptr) return;
  int handle;
  uint32_t done;
  if (native.create(trace_path, "", handle) != ok) return;
  native.write(handle, trace, uint32_t(traced), done);
  native.cut(handle);
}

// A fuzzer takes the status of an exit back; an end by a signal is the
// system's.
void exit(int status, int signal) {
  if (exit_hook != nullptr && signal == 0) exit_hook(status);
  write_trace();
  native.exit(status, signal);
}

void arm(void (*on_break)(), void (*on_signal)(int)) {
  plan_from_environment();
  break_handler = on_break;
  native.arm(on_break, on_signal);
}

const char* last_part(const char* path) { return native.name_part(path); }

const Platform substitute = {arguments, open_read, create,   bytes_left, read,     write,    write_at,
                             write_now, close,     unmake,   cut,      position, seek,     identity,
                             identity_of, handles, memory,   arm,      exit,     last_part};

}  // namespace

}  // namespace frame::testing

namespace frame::testing {

void release_blocks() {
  while (given > 0) free(blocks[--given]);
}

}  // namespace frame::testing

namespace frame {

const Platform* os = &testing::substitute;

}  // namespace frame
