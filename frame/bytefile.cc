// Byte files: raw bytes in and out, counts in bytes. An operation does
// nothing while the statement's pending error is set.
#include <string.h>

#include "internal.h"
#include "platform.h"

namespace frame {

namespace {

bool unnamed(const File& f) { return f.name[0] == '\0' && f.suffix[0] == '\0'; }

// Whether the handle just opened reaches the object that source has open,
// as the system tells it; unknown where the system cannot tell.
enum class Reaches { other, same, unknown };
Reaches what_reaches(int handle, const File& source) {
  Identity opened, read;
  if (source.state != State::open || !os->identity(handle, opened) || !os->identity(source.handle, read))
    return Reaches::unknown;
  return same_object(opened, read) ? Reaches::same : Reaches::other;
}

// An output whose open reached another object than the one its name was
// taken for (its name changed between the look and the open): nothing has
// been written or cut, and nothing is. A file the open made is removed
// again; one it found stays as it was.
void refuse(File& f) {
  os->unmake(f.handle);
  f.handle = -1;
  f.state = State::closed;
  fail(access_denied);
}

}  // namespace

void bind(File& f, const char* name, const char* suffix) {
  f.handle = -1;
  f.state = State::closed;
  f.name = name;
  f.suffix = suffix;
}

const char* name_part(const char* path) { return os->name_part(path); }

void open_read(File& f) {
  if (pending != ok) return;
  if (unnamed(f)) {
    f.handle = standard_input;
  } else if (uint16_t code = os->open_read(f.name, f.suffix, f.handle)) {
    return fail(code);
  }
  f.state = State::open;
}

void create(File& f) {
  if (pending != ok) return;
  if (unnamed(f)) {
    f.handle = standard_output;
    f.state = State::open;
  } else if (uint16_t code = os->create(f.name, f.suffix, f.handle)) {
    fail(code);
  } else {
    f.state = State::created;
    add_output(f.handle);
  }
}

void create(File& f, File& source) {
  if (pending != ok) return;
  if (unnamed(f)) return create(f);
  if (uint16_t code = os->create(f.name, f.suffix, f.handle)) return fail(code);
  if (what_reaches(f.handle, source) == Reaches::same) return refuse(f);
  f.state = State::created;
  add_output(f.handle);
}

void rewrite(File& f, File& source, const void* old, uint32_t count) {
  if (pending != ok) return;
  if (uint16_t code = os->create(f.name, f.suffix, f.handle)) return fail(code);
  if (what_reaches(f.handle, source) != Reaches::same) return refuse(f);
  f.state = State::rewritten;
  // What was read is written back where it was read from: standard input
  // that was read into before the tool started has its head kept.
  int64_t start = os->position(source.handle) - int64_t(count);
  if (start > 0) {
    if (uint16_t code = os->seek(f.handle, start)) return fail(code);
  }
  add_output(f.handle, old, start > 0 ? start : 0, count);
  if (os->position(f.handle) < 0) {  // a pipe or FIFO, which the tool reads too
    shared_output = &f;
    shared_input = &source;
  }
}

uint64_t bytes_left(File& f, bool* regular) {
  uint64_t bytes = 0;
  bool is_regular = false;
  if (pending == ok) {
    if (uint16_t code = os->bytes_left(f.handle, bytes, is_regular)) fail(code);
  }
  if (regular != nullptr) *regular = is_regular;
  return bytes;
}

void read_exact(File& f, void* to, uint32_t count) {
  if (pending != ok || count == 0) return;
  uint32_t got = 0;
  if (uint16_t code = os->read(f.handle, to, count, got)) return fail(code);
  if (got < count) fail(read_short);
}

uint32_t read_up_to(File& f, void* to, uint32_t count) {
  if (pending != ok || count == 0) return 0;
  uint32_t got = 0;
  if (uint16_t code = os->read(f.handle, to, count, got)) {
    fail(code);
    return 0;
  }
  return got;
}

uint32_t read_whole(File& f, void* to, uint32_t room) {
  bool regular;
  uint64_t bytes = bytes_left(f, &regular);
  if (!regular || bytes == 0) return read_up_to(f, to, room);
  uint32_t count = bytes < room ? uint32_t(bytes) : room;
  read_exact(f, to, count);
  return pending == ok ? count : 0;
}

uint32_t read_whole_at_end(File& f, void* to, uint32_t room) {
  uint8_t* const bytes = static_cast<uint8_t*>(to);
  bool regular;
  uint64_t left = bytes_left(f, &regular);
  if (regular && left > 0) {
    fail_if(left > room, too_large);
    if (pending != ok) return 0;  // before bytes + room - left could leave the buffer
    read_exact(f, bytes + room - left, uint32_t(left));
    return pending == ok ? uint32_t(left) : 0;
  }
  uint32_t n = read_up_to(f, bytes, room);
  uint8_t more;
  fail_if(n == room && read_up_to(f, &more, 1) > 0, too_large);
  if (pending != ok) return 0;
  memmove(bytes + room - n, bytes, n);
  memset(bytes, 0, n < room - n ? n : room - n);
  return n;
}

void write_exact(File& f, const void* from, uint32_t count) {
  if (pending != ok || count == 0) return;
  uint32_t done = 0;
  uint16_t code = &f == shared_output && shared_input->state == State::open
                      ? write_shared(f, *shared_input, from, count, done)
                      : os->write(f.handle, from, count, done);
  if (code != ok) return fail(code);
  if (done < count) fail(write_short);
}

void close(File& f) {
  if (pending != ok || f.state == State::closed) return;
  uint16_t cut = f.state == State::created ? os->cut(f.handle) : uint16_t{ok};
  if (f.state == State::created || f.state == State::rewritten) drop_output(f.handle);
  uint16_t code = is_standard_stream(f.handle) ? uint16_t{ok} : os->close(f.handle);
  f.handle = -1;
  f.state = State::closed;
  if (cut != ok) fail(cut);
  if (code != ok) fail(code);
}

bool same_object(const Identity& a, const Identity& b) {
  return a.kind == b.kind && (a.volume == b.volume || a.volume == 0 || b.volume == 0) &&
         a.object[0] == b.object[0] && a.object[1] == b.object[1];
}

bool same_file(File& f, File& g) {
  Identity open_one, named_one;
  return f.state == State::open && !unnamed(g) && os->identity(f.handle, open_one) &&
         os->identity_of(g.name, g.suffix, named_one) && same_object(open_one, named_one);
}

}  // namespace frame
