// Text output files: characters gather in a 128-byte buffer, which is written
// out the moment it is full, at close, and on a character device at the end
// of every statement. Parts of a statement do nothing once it has failed.
#include "internal.h"
#include "platform.h"

namespace frame {

TextFile output = {{standard_output, State::open, "", ""},
                   TextFile::WritesOut::unknown, 0, {}};

namespace {

// Standard output's mode is asked for only once it has something to write.
bool on_device(TextFile& t) {
  if (t.writes_out == TextFile::WritesOut::unknown) {
    Identity id;
    os->identity(t.file.handle, id);
    t.writes_out = id.kind == Identity::Kind::character_device ? TextFile::WritesOut::per_statement : TextFile::WritesOut::when_full;
  }
  return t.writes_out == TextFile::WritesOut::per_statement;
}

}  // namespace

uint16_t write_out(TextFile& t) {
  uint32_t count = t.fill;
  if (count == 0) return ok;
  uint32_t done = 0;
  uint16_t code = os->write(t.file.handle, t.buffer, count, done);
  t.fill = 0;
  if (code != ok) return code;
  // A device that takes less is no failure; a disk file that does is full.
  return done < count && !on_device(t) ? write_short : ok;
}

void bind(TextFile& t, const char* name, const char* suffix) {
  bind(t.file, name, suffix);
  t.writes_out = TextFile::WritesOut::unknown;
  t.fill = 0;
}

void create(TextFile& t) {
  create(t.file);
  if (pending == ok) on_device(t);
}

void close(TextFile& t) {
  if (pending != ok) return;
  uint16_t written = write_out(t);
  close(t.file);
  if (written != ok) fail(written);
}

namespace {

// Standard output takes what it can: what it refuses is lost, never reported,
// as at the ends of the tool, so a tool's only text (a usage line, say)
// cannot turn a finished job into a failure.
void fail_unless_output(TextFile& t, uint16_t code) {
  if (code != ok && &t != &output) fail(code);
}

}  // namespace

void write_out_full(TextFile& t) { fail_unless_output(t, write_out(t)); }

void end_statement_slowly(TextFile& t) {
  if (pending == ok && t.fill > 0 && on_device(t)) fail_unless_output(t, write_out(t));
  if (&t == &output) end_output_statement();  // after its write-out: a break waits for that too
}

void put(TextFile& t, int32_t value) {
  // The common case, a byte's value that fits in the buffer: straight in.
  if (pending == ok && uint32_t(value) < 1000 && t.fill + 3u < text_room) {
    uint32_t v = uint32_t(value);
    char* at = t.buffer + t.fill;
    if (v >= 100) *at++ = char('0' + v / 100);
    if (v >= 10) *at++ = char('0' + v / 10 % 10);
    *at++ = char('0' + v % 10);
    t.fill = uint8_t(at - t.buffer);
    return;
  }
  char digits[11];  // [at, end) holds the number
  char* const end = digits + sizeof digits;
  char* at = end;
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do *--at = char('0' + magnitude % 10); while ((magnitude /= 10) != 0);
  if (value < 0) *--at = '-';
  uint32_t count = uint32_t(end - at);
  if (pending == ok && t.fill + count < text_room) {  // it fits
    for (uint32_t i = 0; i < count; ++i) t.buffer[t.fill + i] = at[i];
    t.fill = uint8_t(t.fill + count);
    return;
  }
  while (at < end) put(t, *at++);
}

}  // namespace frame
