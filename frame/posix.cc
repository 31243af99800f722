// The POSIX backend of the platform layer, and the one place where the
// system's error numbers become the frame's codes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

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

// The file this process made last (an exclusive create), while it is open
// at made_handle: its path, so that unmake can remove it again. 0: none.
int made_handle;
char made_path[PATH_MAX];

}  // namespace

// Called, when set, just before the name is compared with the file made
// there, on the way to removing that file again.
void (*before_removal)(const char* path);

namespace {

// Removes the file at path when it is still the file open at fd: one that
// another process put in its place meanwhile stays. Nothing the system
// offers closes the instant between the compare and the removal.
void remove_if_still(const char* path, int fd) {
  if (before_removal != nullptr) before_removal(path);
  struct stat made, named;
  if (fstat(fd, &made) == 0 && lstat(path, &named) == 0 && made.st_dev == named.st_dev &&
      made.st_ino == named.st_ino)
    unlink(path);
}

// A file opened by name never takes the place of a standard stream: had the
// tool been started with one closed, the system would hand out its handle,
// and what is meant for that stream (the error line above all) would go into
// the file. Such a handle is moved above 2, and the stream stays closed. With
// no handle above 2 left (an open-files limit of 3 says so with EINVAL) that
// is too many open files; a file that this very open made (an exclusive
// create) is then removed again, if its name still leads to it.
int open_again(const char* path, int flags) {
  int fd;
  do fd = ::open(path, flags, 0666); while (fd < 0 && errno == EINTR);
  if (fd < 0 || fd > 2) return fd;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int error = errno == EINVAL ? EMFILE : errno;
  if (high < 0 && (flags & O_EXCL) != 0) remove_if_still(path, fd);
  ::close(fd);
  errno = error;
  return high;
}

// Where the link at path leads, as the system follows it: the link's text,
// from the link's own directory when relative. nullptr when path is no link
// (or no longer one), or when the whole would be too long.
const char* link_target(const char* path, char (&to)[PATH_MAX]) {
  char text[PATH_MAX];
  ssize_t n = readlink(path, text, sizeof text);
  if (n <= 0 || size_t(n) == sizeof text) return nullptr;
  const char* slash = text[0] == '/' ? nullptr : strrchr(path, '/');
  size_t head = slash == nullptr ? 0 : size_t(slash - path) + 1;
  if (slash != nullptr && head + size_t(n) >= sizeof to) {
    // Relative links one after another make the path longer each round,
    // though the system follows them from each link's directory alone:
    // that directory by its own shortest name, then.
    char directory[PATH_MAX], real[PATH_MAX];
    size_t length = slash == path ? 1 : head - 1;
    memcpy(directory, path, length);
    directory[length] = '\0';
    if (realpath(directory, real) == nullptr) return nullptr;
    size_t r = strlen(real);
    if (r + 1 + size_t(n) >= sizeof to) return nullptr;
    memcpy(to, real, r);
    to[r] = '/';
    memcpy(to + r + 1, text, size_t(n));
    to[r + 1 + size_t(n)] = '\0';
    return to;
  }
  if (head + size_t(n) >= sizeof to) return nullptr;
  memmove(to, path, head);  // path may lie in to already
  memcpy(to + head, text, size_t(n));
  to[head + size_t(n)] = '\0';
  return to;
}

uint16_t open_read(const char* name, const char* suffix, int& handle) {
  char buffer[PATH_MAX];
  const char* path = whole_name(name, suffix, buffer);
  if (path == nullptr) return code_of(ENAMETOOLONG, Call::open);
  int fd = open_again(path, O_RDONLY);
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
  // when there is none is one made, exclusively, so that the one file this
  // call may remove again is one it made itself.
  //
  // A link to no file yet is followed here, one link a round, to make the
  // file where it leads. Whether the system follows the whole chain (40
  // links on Linux) is the system's to say: the first round's open follows
  // it as any open does, and says too many links (ELOOP) where it would;
  // each later round starts further down the same chain. The rounds are
  // bounded all the same, against names changed under the tool for ever.
  char followed[PATH_MAX];
  int fd = -1;
  errno = ELOOP;
  for (int round = 0; round < 64; ++round) {
    fd = open_again(path, O_WRONLY);
    if (fd >= 0 || errno != ENOENT) break;
    fd = open_again(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) {
      size_t length = strlen(path);
      made_handle = length < sizeof made_path ? fd : 0;
      if (made_handle != 0) memcpy(made_path, path, length + 1);
      break;
    }
    if (errno != EEXIST) break;
    // There after all: made meanwhile by someone else, which the next round
    // opens as any existing file, or a link to no file yet, which the next
    // round follows to make the file where it leads.
    if (const char* next = link_target(path, followed)) path = next;
    errno = ELOOP;
  }
  if (fd < 0) return code_of(errno, Call::create);
  handle = fd;
  return ok;
}

// What is left of a regular file from where it stands: standard input may
// have been read into by whoever ran the tool.
uint16_t bytes_left(int handle, uint64_t& bytes, bool& regular) {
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

// Calls step(moved) until count bytes have moved, the file ends (step gives
// 0) or the system refuses; an interrupted call is made again. step moves
// what it can from byte moved on and gives how much, or -1.
template <class Step>
uint16_t until_moved(uint32_t count, uint32_t& moved, Step step) {
  moved = 0;
  while (moved < count) {  // [0, moved) has moved
    ssize_t n = step(moved);
    if (n > 0) {
      moved += uint32_t(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return code_of(errno, Call::other);
    }
  }
  return ok;
}

uint16_t read(int handle, void* to, uint32_t count, uint32_t& got) {
  return until_moved(count, got, [&](uint32_t at) { return ::read(handle, static_cast<char*>(to) + at, count - at); });
}

uint16_t write(int handle, const void* from, uint32_t count, uint32_t& done) {
  return until_moved(count, done,
                     [&](uint32_t at) { return ::write(handle, static_cast<const char*>(from) + at, count - at); });
}

uint16_t write_at(int handle, const void* from, uint32_t count, int64_t at, uint32_t& done) {
  return until_moved(count, done, [&](uint32_t moved) {
    return pwrite(handle, static_cast<const char*>(from) + moved, count - moved, off_t(at) + moved);
  });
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
  if (handle == made_handle) made_handle = 0;
  // Interrupted or not, the handle is released: closing again could close
  // a handle that meanwhile belongs to something else.
  if (::close(handle) != 0 && errno != EINTR) return code_of(errno, Call::other);
  return ok;
}

// The file the last create made at handle is removed again where its name
// still leads to it; an existing file the create opened is left as it was.
void unmake(int handle) {
  if (handle == made_handle) {
    made_handle = 0;
    remove_if_still(made_path, handle);
  }
  ::close(handle);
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

// Every handle the process has, as the system lists them: as many steps as
// there are handles, however high they stand. false where there is no such
// list (no /proc, or no handle left to read it by).
bool each_listed(void (*each)(int handle)) {
#if defined(__linux__)
  int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) return false;
  alignas(8) char entries[4096];
  long got;
  while ((got = syscall(SYS_getdents64, list, entries, sizeof entries)) > 0) {
    for (long at = 0; at < got;) {  // the entries before at are done
      unsigned short length;  // a record: inode (8), offset (8), length (2), type (1), name
      memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      int fd = 0;
      for (; *name >= '0' && *name <= '9'; ++name) fd = fd * 10 + (*name - '0');
      if (*name == '\0' && name != entries + at + 19 && fd != list) each(fd);
      at += length;
    }
  }
  ::close(list);
  return got == 0;
#else
  (void)each;
  return false;
#endif
}

// Without the list: every handle up to the open-files hard limit, asked of
// the system a batch at a time (poll tells a handle that is not open), so a
// limit of a million handles costs a thousand calls, not a million.
void each_polled(void (*each)(int handle)) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t top = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(INT_MAX) ? rlim_t(INT_MAX) : limit.rlim_max;
  struct pollfd batch[1024];
  // poll takes no more handles at once than the soft limit
  rlim_t room = limit.rlim_cur < 1024 ? (limit.rlim_cur > 0 ? limit.rlim_cur : 1) : 1024;
  for (rlim_t first = 0; first < top; first += room) {  // the handles below first are done
    nfds_t count = nfds_t(top - first < room ? top - first : room);
    for (nfds_t i = 0; i < count; ++i) batch[i] = {int(first + i), 0, 0};
    int polled;
    do polled = poll(batch, count, 0); while (polled < 0 && errno == EINTR);
    for (nfds_t i = 0; i < count; ++i) {
      bool open = polled >= 0 ? (batch[i].revents & POLLNVAL) == 0 : fcntl(batch[i].fd, F_GETFD) >= 0;
      if (open) each(batch[i].fd);
    }
  }
}

void handles(void (*each)(int handle)) {
  if (!each_listed(each)) each_polled(each);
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

void on_break_key(int) { break_handler(); }
void on_ending_signal(int signal) { signal_handler(signal); }

// The signals besides the break key that end a process by default and may
// come while a tool writes: from a user, a terminal, a timer, a closed pipe,
// a file-size limit.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ};

// Looks first and installs only where the signal is not ignored: installing
// and putting SIG_IGN back would handle a signal that comes in between.
// Restarted, so a blocked read or write goes on after a break that waits;
// not deferred, so a second break or another signal is taken while the
// break's handler writes out standard output. While the handler of one of
// the other ending signals runs, all of them wait (held in mask): of several
// at once the system hands over the lowest-numbered first, and its handler,
// which ends the process by it at once, is the one that runs, as that signal
// would have ended a process without handlers. The break key is never held.
void catch_unless_ignored(int signal, void (*handler)(int), const sigset_t& mask) {
  struct sigaction before;
  if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART | SA_NODEFER;
  action.sa_mask = mask;
  sigaction(signal, &action, nullptr);
}

void arm(void (*on_break)(), void (*on_signal)(int)) {
  break_handler = on_break;
  signal_handler = on_signal;
  sigset_t none, ending;
  sigemptyset(&none);
  sigemptyset(&ending);
  for (int signal : ending_signals) sigaddset(&ending, signal);
  catch_unless_ignored(SIGINT, on_break_key, none);
  for (int signal : ending_signals) catch_unless_ignored(signal, on_ending_signal, ending);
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
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // held while its handler runs, or blocked by the tool's caller
  }
  _exit(status);  // a signal that did not end the process after all: status
}

const char* last_part(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The words main was given are the arguments as they stand.
uint16_t arguments(int&, char**&) { return ok; }

}  // namespace

const Platform native = {arguments, open_read, create,   bytes_left, read,     write,    write_at,
                         write_now, close,     unmake,   cut,      position, seek,     identity,
                         identity_of, handles, memory,   arm,      exit,     last_part};

}  // namespace frame
