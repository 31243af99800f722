// The platform layer: the frame's one way to the operating system. Every
// operation answers with one of the frame's codes (0 for success), turned from
// the system's own error numbers by the backend; nothing else in the frame or
// the tools knows those numbers.
//
// A name is name followed by suffix, used whole. Reads and writes go on until
// count bytes have moved, the file ends, or the system refuses; an interrupted
// call is made again.
#pragma once

#include <stdint.h>

namespace frame {

struct Platform {
  // The arguments as the system hands them over, for the frame to keep.
  void (*arguments)(int& count, char**& words);
  uint16_t (*open_read)(const char* name, const char* suffix, int& handle);
  // Opens a file for writing without emptying it, creating it when it does
  // not exist. A file this call brings into being and cannot keep open is
  // removed again; an existing one is left as it was.
  uint16_t (*create)(const char* name, const char* suffix, int& handle);
  // A regular file's or a block device's bytes from its position to its end;
  // 0 for any other. regular tells a regular file.
  uint16_t (*length)(int handle, uint64_t& bytes, bool& regular);
  uint16_t (*read)(int handle, void* to, uint32_t count, uint32_t& got);
  uint16_t (*write)(int handle, const void* from, uint32_t count,
                    uint32_t& done);
  uint16_t (*close)(int handle);
  // Cuts a file off where writing it has got to: a file created over an
  // existing one is overwritten, not emptied first, and what follows the new
  // bytes is the old content's rest. Only a regular file is cut. Safe in a
  // signal handler.
  uint16_t (*trim)(int handle);
  // Where a file stands, from its start; -1 for what has no position (a
  // pipe, a terminal).
  int64_t (*position)(int handle);
  uint16_t (*seek)(int handle, int64_t at);
  // A file being written over in place from start with count new bytes,
  // where it held old[0, count) before: when writing it has got past start
  // but not to start + count, writes old's bytes back over what went out, so
  // the file is as it was. Safe in a signal handler.
  uint16_t (*put_back)(int handle, const void* old, int64_t start, uint32_t count);
  // Writes to a pipe that the tool also reads, through reader: what the pipe
  // takes at once goes out while the tool holds its read ends; once it is
  // full, the tool lets go of them (reader, and every other handle that
  // reads the same pipe) and waits as any writer does, so with no other
  // reader the write ends as on a closed pipe, and never waits on the tool.
  // reader is let go of in any case.
  uint16_t (*write_shared)(int handle, int reader, const void* from, uint32_t count, uint32_t& done);
  bool (*is_device)(int handle);  // a terminal, a printer and the like
  // Whether the name reaches the object that handle has open.
  bool (*same_file)(int handle, const char* name, const char* suffix);
  void* (*memory)(uint32_t size);  // nullptr when refused
  // Calls on_break when the user presses the break key, and on_signal with
  // its number when another signal arrives that ends a process by default;
  // a signal the process was started with ignored stays ignored. A handler
  // may be entered again while it runs, on_break by anything; on_signal by
  // the break key only, while the other such signals, its own too, wait for
  // it to end the process.
  void (*arm)(void (*on_break)(), void (*on_signal)(int signal));
  void (*exit)(int status);  // does not return
  // Ends the process by the signal, as if no handler had been installed: the
  // caller sees the status it would have seen without one. Does not return.
  void (*end_by_signal)(int signal);
  // Where the last part of a path, the file's own name, begins.
  const char* (*name_part)(const char* path);
};

// This system's backend, chosen by the build: POSIX or Win32.
extern const Platform native;

// The platform the frame uses: the native backend, or a test's substitute.
extern const Platform* os;

// The process's own standard streams; closing a record that holds one of
// them leaves the stream open.
constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr bool is_standard_stream(int handle) { return handle >= 0 && handle <= 2; }

}  // namespace frame
