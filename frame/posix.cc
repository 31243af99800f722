// The POSIX backend of the platform layer, and the one place where the
// system's error numbers become the frame's codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "frame"
#include "platform.h"
#include "posix.h"

#if defined(__SANITIZE_ADDRESS__)
#define FRAME_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAME_ADDRESS_SANITIZER 1
#endif
#endif

namespace frame {

// The table: the system's error number for a failed call, as the frame's code.
uint16_t code_of(int error, Call call) {
  switch (error) {
    case ENOENT:
      return call == Call::create ? path_not_found : file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return path_not_found;
    case EMFILE:
    case ENFILE:
      return too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return access_denied;
    case EBADF:
      return invalid_handle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit: the file cannot grow, as on a full disk
      return write_short;
    case EROFS:
      return device_error + 0;  // write-protected
    case ENXIO:
    case ENODEV:
      return device_error + 2;  // not ready
    case EIO:
      return device_error + 12;  // general failure
    default:
      return error > 0 && error < 100 ? uint16_t(error) : device_error + 12;
  }
}

namespace {

// name followed by suffix, in path when both are needed; nullptr when the
// whole is longer than any path the system takes.
const char* whole_name(const char* name, const char* suffix, char (&path)[PATH_MAX]) {
  if (suffix[0] == '\0') return name;
  size_t a = strlen(name), b = strlen(suffix);
  if (a + b >= sizeof path) return nullptr;
  memcpy(path, name, a);
  memcpy(path + a, suffix, b + 1);
  return path;
}

// Whether the directory that would hold path exists.
bool directory_exists(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return true;
  char directory[PATH_MAX];
  size_t length = slash == path ? 1 : size_t(slash - path);
  memcpy(directory, path, length);
  directory[length] = '\0';
  struct stat st;
  return stat(directory, &st) == 0 && S_ISDIR(st.st_mode);
}

// A file opened by name never takes the place of a standard stream: had the
// tool been started with one closed, the system would hand out its handle,
// and what is meant for that stream (the error line above all) would go into
// the file. Such a handle is moved above 2, and the stream stays closed. With
// no handle above 2 left (an open-files limit of 3 says so with EINVAL) that
// is too many open files.
int open_again(const char* path, int flags, bool& lost) {
  int fd;
  do fd = ::open(path, flags, 0666); while (fd < 0 && errno == EINTR);
  lost = false;
  if (fd < 0 || fd > 2) return fd;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int error = errno == EINVAL ? EMFILE : errno;
  ::close(fd);
  lost = high < 0;
  errno = error;
  return high;
}

uint16_t open_read(const char* name, const char* suffix, int& handle) {
  char buffer[PATH_MAX];
  const char* path = whole_name(name, suffix, buffer);
  if (path == nullptr) return code_of(ENAMETOOLONG, Call::open);
  bool lost;
  int fd = open_again(path, O_RDONLY, lost);
  if (fd < 0) {
    int error = errno;
    // A missing directory is a path not found, not a file not found.
    if (error == ENOENT && !directory_exists(path)) error = ENOTDIR;
    return code_of(error, Call::open);
  }
  // A directory opens for reading here; as an input it is refused at once.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return code_of(EISDIR, Call::open);
  }
  handle = fd;
  return ok;
}

uint16_t create(const char* name, const char* suffix, int& handle) {
  char buffer[PATH_MAX];
  const char* path = whole_name(name, suffix, buffer);
  if (path == nullptr) return code_of(ENAMETOOLONG, Call::create);
  // Not truncated: emptying an existing file and closing it makes ext4 push
  // the new data to disk at once (about 190 us); overwriting it and cutting
  // it at the end costs about 5. An existing file is opened as it is; only
  // when there is none is one made, exclusively, so that a file this call
  // made and cannot keep is known and removed again.
  bool lost;
  int fd = open_again(path, O_WRONLY, lost);
  if (fd < 0 && errno == ENOENT) {
    fd = open_again(path, O_WRONLY | O_CREAT | O_EXCL, lost);
    if (lost) {
      unlink(path);  // made, then no handle above 2 to keep it by
      errno = EMFILE;
    } else if (fd < 0 && errno == EEXIST) {
      // Made meanwhile, or a link to no file yet: that is made through the
      // link, as any create does, and removed again where the link leads.
      fd = open_again(path, O_WRONLY | O_CREAT, lost);
      char target[PATH_MAX];
      if (lost && realpath(path, target) != nullptr) unlink(target);
      if (lost) errno = EMFILE;
    }
  }
  if (fd < 0) return code_of(errno, Call::create);
  handle = fd;
  return ok;
}

// What is left of a regular file from where it stands: standard input may
// have been read into by whoever ran the tool.
uint16_t size(int handle, uint64_t& bytes, bool& regular) {
  struct stat st;
  if (fstat(handle, &st) != 0) return code_of(errno, Call::other);
  regular = S_ISREG(st.st_mode);
  off_t at = regular || S_ISBLK(st.st_mode) ? lseek(handle, 0, SEEK_CUR) : 0;
  off_t end = st.st_size;
  if (S_ISBLK(st.st_mode) && at >= 0) {  // a device's size is where its end is
    end = lseek(handle, 0, SEEK_END);
    lseek(handle, at, SEEK_SET);
  }
  bytes = at >= 0 && end > at ? uint64_t(end - at) : 0;
  return ok;
}

uint16_t read(int handle, void* to, uint32_t count, uint32_t& got) {
  got = 0;
  while (got < count) {  // to[0, got) has arrived
    ssize_t n = ::read(handle, static_cast<char*>(to) + got, count - got);
    if (n > 0) {
      got += uint32_t(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return code_of(errno, Call::other);
    }
  }
  return ok;
}

uint16_t write(int handle, const void* from, uint32_t count, uint32_t& done) {
  done = 0;
  while (done < count) {  // from[0, done) has gone out
    ssize_t n = ::write(handle, static_cast<const char*>(from) + done, count - done);
    if (n > 0) {
      done += uint32_t(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return code_of(errno, Call::other);
    }
  }
  return ok;
}

uint16_t write_at(int handle, const void* from, uint32_t count, int64_t at, uint32_t& done) {
  done = 0;
  while (done < count) {  // from[0, done) has gone out
    ssize_t n = pwrite(handle, static_cast<const char*>(from) + done, count - done, off_t(at) + done);
    if (n > 0) {
      done += uint32_t(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return code_of(errno, Call::other);
    }
  }
  return ok;
}

// The handle's own mode is changed for the write and put back: only the
// tool's own opening, no one else's, since the flag belongs to the opening.
uint16_t write_now(int handle, const void* from, uint32_t count, uint32_t& done) {
  int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return code_of(errno, Call::other);
  fcntl(handle, F_SETFL, flags | O_NONBLOCK);
  uint16_t code = write(handle, from, count, done);
  fcntl(handle, F_SETFL, flags);
  return code == code_of(EAGAIN, Call::other) ? uint16_t{ok} : code;
}

uint16_t close(int handle) {
  // Interrupted or not, the handle is released: closing again could close
  // a handle that meanwhile belongs to something else.
  if (::close(handle) != 0 && errno != EINTR) return code_of(errno, Call::other);
  return ok;
}

uint16_t cut(int handle) {
  off_t at = lseek(handle, 0, SEEK_CUR);
  if (at < 0) return ok;  // a pipe or a terminal: nothing to cut
  int done;
  do done = ftruncate(handle, at); while (done != 0 && errno == EINTR);
  // A device (/dev/null) cannot be cut and needs no cutting.
  return done == 0 || errno == EINVAL ? uint16_t{ok} : code_of(errno, Call::other);
}

int64_t position(int handle) { return lseek(handle, 0, SEEK_CUR); }

uint16_t seek(int handle, int64_t at) {
  return lseek(handle, off_t(at), SEEK_SET) == off_t(at) ? uint16_t{ok} : code_of(errno, Call::other);
}

// What stat tells, as an identity: a device is its device number, through
// whichever node; a file, pipe or FIFO its file system and file number.
Identity identity_from(const struct stat& st) {
  Identity id = {};
  id.kind = S_ISREG(st.st_mode)    ? Identity::Kind::regular
            : S_ISDIR(st.st_mode)  ? Identity::Kind::directory
            : S_ISBLK(st.st_mode)  ? Identity::Kind::block_device
            : S_ISCHR(st.st_mode)  ? Identity::Kind::character_device
            : S_ISFIFO(st.st_mode) ? Identity::Kind::pipe
                                   : Identity::Kind::other;
  bool device = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
  id.volume = device ? 0 : uint64_t(st.st_dev);
  id.object[0] = device ? uint64_t(st.st_rdev) : uint64_t(st.st_ino);
  return id;
}

bool identity(int handle, Identity& id) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    id = {};
    return false;
  }
  id = identity_from(st);
  int mode = fcntl(handle, F_GETFL);
  id.readable = mode >= 0 && (mode & O_ACCMODE) != O_WRONLY;
  return true;
}

bool identity_of(const char* name, const char* suffix, Identity& id) {
  char buffer[PATH_MAX];
  const char* path = whole_name(name, suffix, buffer);
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    id = {};
    return false;
  }
  id = identity_from(st);
  return true;
}

// Every handle the process has, however high they stand: as the system
// lists them (/proc/self/fd), or else up to the open-files limit.
void handles(void (*each)(int handle)) {
  struct rlimit limit;
  int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(1 << 20) ? int(limit.rlim_cur) : 1 << 20;
  for (int fd = 0; fd < top; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) each(fd);
  }
}

// Fresh pages from the system: no allocator to start up. Under the address
// sanitizer, the allocator instead, so that every block's bounds are watched.
void* memory(uint32_t size) {
#if defined(FRAME_ADDRESS_SANITIZER)
  return malloc(size);
#else
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
#endif
}

void (*break_handler)();
void (*signal_handler)(int);

void on_interrupt(int) { break_handler(); }
void on_ending_signal(int signal) { signal_handler(signal); }

// The signals besides the break key that end a process by default and may
// come while a tool writes: from a user, a terminal, a timer, a closed pipe,
// a file-size limit.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ};

// Looks first and installs only where the signal is not ignored: installing
// and putting SIG_IGN back would handle a signal that comes in between.
// Restarted, so a blocked read or write goes on after a break that waits;
// not deferred, so a second break or another signal is taken while a
// handler writes out standard output.
void catch_unless_ignored(int signal, void (*handler)(int)) {
  struct sigaction before;
  if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void arm(void (*on_break)(), void (*on_signal)(int)) {
  break_handler = on_break;
  signal_handler = on_signal;
  catch_unless_ignored(SIGINT, on_interrupt);
  for (int signal : ending_signals) catch_unless_ignored(signal, on_ending_signal);
}

void exit(int status, int signal) {
  if (signal != 0) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // had the tool's caller blocked it
  }
  _exit(status);  // a signal that did not end the process after all: status
}

const char* last_part(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The words main was given are the arguments as they stand.
void arguments(int&, char**&) {}

}  // namespace

const Platform native = {arguments, open_read, create,   size,     read,    write,       write_at,
                         write_now, close,     cut,      position, seek,    identity,    identity_of,
                         handles,   memory,    arm,      exit,     last_part};

}  // namespace frame
