// The shared pipe: a pipe or FIFO that the tool writes over in place while
// it also reads it, and the write that never waits on the tool's own read
// ends.
#include "internal.h"
#include "platform.h"

namespace frame {

File* shared_output;
File* shared_input;

namespace {

// The pipe whose read ends are being let go of, and the handle that writes it.
Identity shared_pipe;
int shared_writer;

void let_go_if_reader(int handle) {
  Identity id;
  if (handle != shared_writer && os->identity(handle, id) && id.readable && same_object(id, shared_pipe))
    os->close(handle);
}

}  // namespace

// Writes to a pipe that the tool also reads, through source: what the pipe
// takes at once goes out while the tool holds its read ends; once it is
// full, the tool lets go of them (source's, and every other handle that
// reads the same pipe, those it was started with too) and waits as any
// writer does, so with no other reader the write ends as on a closed pipe,
// and never waits on the tool. source is let go of in any case.
uint16_t write_shared(File& f, File& source, const void* from, uint32_t count, uint32_t& done) {
  uint16_t code = os->write_now(f.handle, from, count, done);
  os->close(source.handle);
  source.handle = -1;
  source.state = State::closed;
  if (code != ok || done == count) return code;
  shared_writer = f.handle;
  if (os->identity(f.handle, shared_pipe)) os->handles(let_go_if_reader);
  uint32_t more = 0;
  code = os->write(f.handle, static_cast<const uint8_t*>(from) + done, count - done, more);
  done += more;
  return code;
}

}  // namespace frame
