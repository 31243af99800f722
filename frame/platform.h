// The platform layer: the frame's one way to the operating system. Every
// operation answers with one of the frame's codes (0 for success), turned from
// the system's own error numbers by the backend; nothing else in the frame or
// the tools knows those numbers.
//
// Its operations are the system's primitives, each the same on every
// system: what to make of them (putting back a file written over in place,
// letting go of a pipe's read ends, telling two names of one object) is the
// frame's, once for all systems.
//
// A name is name followed by suffix, used whole. Reads and writes go on until
// count bytes have moved, the file ends, or the system refuses; an interrupted
// call is made again.
#pragma once

#include <stdint.h>

namespace frame {

// What the system tells of an object, reached through an open handle or a
// name: its kind, and which object it is. Two identities are one object when
// their kinds, volumes and objects agree; a volume of 0 is unknown, and the
// object alone decides then.
struct Identity {
  enum class Kind : uint8_t { other, regular, directory, block_device, character_device, pipe } kind;
  uint64_t volume;     // the file system the file lies on; 0 for a device
  uint64_t object[2];  // the file within it; for a device, its device number
  bool readable;       // through a handle: that handle reads
};

struct Platform {
  // The arguments as the system hands them over, for the frame to keep; a
  // code, and the words left as they were, where they cannot be had whole.
  uint16_t (*arguments)(int& count, char**& words);
  uint16_t (*open_read)(const char* name, const char* suffix, int& handle);
  // Opens a file for writing without emptying it, creating it when it does
  // not exist. A file this call brings into being and cannot keep open is
  // removed again; an existing one is left as it was.
  uint16_t (*create)(const char* name, const char* suffix, int& handle);
  // A regular file's or a block device's bytes from its position to its end;
  // 0 for any other. regular tells a regular file.
  uint16_t (*bytes_left)(int handle, uint64_t& bytes, bool& regular);
  uint16_t (*read)(int handle, void* to, uint32_t count, uint32_t& got);
  uint16_t (*write)(int handle, const void* from, uint32_t count,
                    uint32_t& done);
  // Writes at a place of the file's own, from its start, whatever its
  // position, which stays. Safe in a signal handler.
  uint16_t (*write_at)(int handle, const void* from, uint32_t count, int64_t at, uint32_t& done);
  // Writes what the object takes at once, and no more: done falls short of
  // count where a write would have to wait (a full pipe).
  uint16_t (*write_now)(int handle, const void* from, uint32_t count, uint32_t& done);
  uint16_t (*close)(int handle);
  // Closes a handle that create gave, and removes the file again when that
  // create brought it into being and its name still leads to it; a file the
  // create found there is left as it was.
  void (*unmake)(int handle);
  // Cuts a regular file off at its position; anything else is left as it
  // is. Safe in a signal handler.
  uint16_t (*cut)(int handle);
  // Where a file stands, from its start; -1 for what has no position (a
  // pipe, a terminal).
  int64_t (*position)(int handle);
  uint16_t (*seek)(int handle, int64_t at);
  // What the handle, or the name, reaches; false when the system cannot
  // tell (no such name, a handle not open).
  bool (*identity)(int handle, Identity& id);
  bool (*identity_of)(const char* name, const char* suffix, Identity& id);
  // Calls each for every handle the process holds, however high.
  void (*handles)(void (*each)(int handle));
  void* (*memory)(uint32_t size);  // nullptr when refused
  // Calls on_break when the user presses the break key, and on_signal with
  // its number when another signal arrives that ends a process by default;
  // a signal the process was started with ignored stays ignored. A handler
  // may be entered again while it runs, on_break by anything; on_signal by
  // the break key only, while the other such signals, its own too, wait for
  // it to end the process.
  void (*arm)(void (*on_break)(), void (*on_signal)(int signal));
  // Ends the process with status, or, when signal is not 0 and the system
  // has signals, by that signal as if no handler had been installed: the
  // caller sees the status it would have seen without one. Does not return.
  void (*exit)(int status, int signal);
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
