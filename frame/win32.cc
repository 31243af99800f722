// The Win32 backend of the platform layer, and the one place where Windows'
// error numbers become the frame's codes. Files are reached through the Win32
// file API alone, byte for byte: no C runtime, no text-mode translation.
// Names arrive as WTF-8 and go to the system as the UTF-16 they came from.
#include <windows.h>
#include <shellapi.h>

#include <string.h>

#include "frame"
#include "platform.h"
#include "win32.h"

namespace frame {

// The table: Windows' error number for a failed call, as the frame's code.
// Its own numbers 2 to 6 are the frame's; the device errors 19 (write-
// protected) to 31 (general failure) become 150 to 162.
uint16_t code_of(unsigned long error) {
  switch (error) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return write_short;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return path_not_found;
    default:
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return uint16_t(device_error + (error - ERROR_WRITE_PROTECT));
      return error > 0 && error < 100 ? uint16_t(error) : device_error + 12;
  }
}

// UTF-16 in WTF-8: as UTF-8, except that a surrogate without its partner is
// written as the three bytes of its own code point.
size_t wtf8_of(const wchar_t* text, char* to) {
  size_t n = 0;  // bytes written so far
  auto put = [&](unsigned byte) {
    if (to != nullptr) to[n] = char(byte);
    ++n;
  };
  for (const wchar_t* at = text; *at != L'\0'; ++at) {
    unsigned c = unsigned(*at);
    if (c >= 0xD800 && c <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (unsigned(*++at) - 0xDC00);
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    }
  }
  if (to != nullptr) to[n] = '\0';
  return n;
}

// WTF-8 back in UTF-16, every surrogate as it was; -1 for bytes that are no
// WTF-8 or a name longer than room.
int utf16_of(const char* text, wchar_t* to, int room) {
  int n = 0;  // to[0, n) is written
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0;) {
    unsigned c = *at++;
    int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (more < 0) return -1;
    if (more > 0) c &= 0x3F >> more;
    for (int i = 0; i < more; ++i, ++at) {
      if ((*at & 0xC0) != 0x80) return -1;
      c = c << 6 | (*at & 0x3F);
    }
    if (c > 0x10FFFF || n + (c >= 0x10000) >= room) return -1;
    if (c >= 0x10000) {
      to[n++] = wchar_t(0xD800 + ((c - 0x10000) >> 10));
      c = 0xDC00 + ((c - 0x10000) & 0x3FF);
    }
    to[n++] = wchar_t(c);
  }
  return n;
}

namespace {

uint16_t last_error() { return code_of(GetLastError()); }

// The frame's handles: 0 to 2 are the standard streams, the others index
// files[], which holds what CreateFileW gave.
constexpr int most_files = 16;
HANDLE files[most_files];
bool reads[most_files];  // which of them were opened for reading

// A standard stream the process was started without has no handle (Wine
// gives it a handle to a directory, which no stream can be redirected from):
// INVALID_HANDLE_VALUE then, so every call on it is refused as invalid.
HANDLE handle_of(int handle) {
  if (handle >= 0 && handle <= 2) {
    HANDLE file = GetStdHandle(DWORD(-10 - handle));
    FILE_BASIC_INFO info;
    if (file == nullptr ||
        (GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) &&
         (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
      return INVALID_HANDLE_VALUE;
    return file;
  }
  if (handle < 0 || handle >= most_files || files[handle] == nullptr) return INVALID_HANDLE_VALUE;
  return files[handle];
}

// name followed by suffix in UTF-16; nullptr when the whole is longer than
// any path the system takes.
wchar_t wide[32768];

const wchar_t* wide_name(const char* name, const char* suffix) {
  int m = utf16_of(name, wide, 32767);
  int n = m < 0 ? -1 : utf16_of(suffix, wide + m, 32767 - m);
  if (n < 0) return nullptr;
  wide[m + n] = L'\0';
  return wide;
}

// Whether a part of the path is longer than any file system takes (255
// UTF-16 units): what Windows reports as not found is then a name too long.
bool has_overlong_part(const wchar_t* path) {
  int run = 0;
  for (const wchar_t* at = path; *at != L'\0'; ++at) {
    run = *at == L'\\' || *at == L'/' || *at == L':' ? 0 : run + 1;
    if (run > 255) return true;
  }
  return false;
}

// The file the last create made, while it is open at made_place: its path,
// so that unmake can remove it again. 0: none.
int made_place;
wchar_t made_path[32768];

// A file's place in files[] is found before the system is asked for the
// file: with none left, nothing is made, so no file is ever removed again
// (by then its name could reach another process's file) and an existing one
// is never touched.
uint16_t open_file(const char* name, const char* suffix, DWORD access, DWORD share, DWORD how, int& handle) {
  const wchar_t* path = wide_name(name, suffix);
  if (path == nullptr) return code_of(ERROR_FILENAME_EXCED_RANGE);
  int place = 3;
  while (place < most_files && files[place] != nullptr) ++place;
  if (place == most_files) return code_of(ERROR_TOO_MANY_OPEN_FILES);
  HANDLE file = CreateFileW(path, access, share, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;  // OPEN_ALWAYS found a file
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && has_overlong_part(path))
      error = ERROR_FILENAME_EXCED_RANGE;
    return code_of(error);
  }
  files[place] = file;
  reads[place] = (access & GENERIC_READ) != 0;
  handle = place;
  if (how == OPEN_ALWAYS && !existed) {
    made_place = place;
    memcpy(made_path, path, (wcslen(path) + 1) * sizeof *path);
  }
  return ok;
}

// Inputs are only read, and others may go on using the file meanwhile.
uint16_t open_read(const char* name, const char* suffix, int& handle) {
  return open_file(name, suffix, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   OPEN_EXISTING, handle);
}

// Overwritten, not emptied: cut where the writing stands at the end, so that
// a file written over in place is never emptied before its new bytes exist.
uint16_t create(const char* name, const char* suffix, int& handle) {
  return open_file(name, suffix, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, handle);
}

// What is left of a file on disk from where it stands.
uint16_t bytes_left(int handle, uint64_t& bytes, bool& regular) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE) return invalid_handle;
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  regular = type == FILE_TYPE_DISK;
  bytes = 0;
  LARGE_INTEGER size, at = {}, none = {};
  if (regular && GetFileSizeEx(file, &size) && SetFilePointerEx(file, none, &at, FILE_CURRENT) &&
      size.QuadPart > at.QuadPart)
    bytes = uint64_t(size.QuadPart - at.QuadPart);
  return ok;
}

uint16_t read(int handle, void* to, uint32_t count, uint32_t& got) {
  HANDLE file = handle_of(handle);
  got = 0;
  if (file == INVALID_HANDLE_VALUE) return invalid_handle;
  while (got < count) {  // to[0, got) has arrived
    DWORD n = 0;
    if (!ReadFile(file, static_cast<char*>(to) + got, count - got, &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the stream has ended
      return code_of(error);
    }
    if (n == 0) break;
    got += n;
  }
  return ok;
}

uint16_t write(int handle, const void* from, uint32_t count, uint32_t& done) {
  HANDLE file = handle_of(handle);
  done = 0;
  if (file == INVALID_HANDLE_VALUE) return invalid_handle;
  while (done < count) {  // from[0, done) has gone out
    DWORD n = 0;
    if (!WriteFile(file, static_cast<const char*>(from) + done, count - done, &n, nullptr)) return last_error();
    if (n == 0) break;
    done += n;
  }
  return ok;
}

// At an offset of the file's own: the position stays where it was.
uint16_t write_at(int handle, const void* from, uint32_t count, int64_t at, uint32_t& done) {
  HANDLE file = handle_of(handle);
  done = 0;
  if (file == INVALID_HANDLE_VALUE) return invalid_handle;
  LARGE_INTEGER was = {}, none = {};
  if (!SetFilePointerEx(file, none, &was, FILE_CURRENT)) return last_error();
  while (done < count) {  // from[0, done) has gone out
    OVERLAPPED place = {};
    place.Offset = DWORD(uint64_t(at + done));
    place.OffsetHigh = DWORD(uint64_t(at + done) >> 32);
    DWORD n = 0;
    if (!WriteFile(file, static_cast<const char*>(from) + done, count - done, &n, &place)) return last_error();
    if (n == 0) break;
    done += n;
  }
  return SetFilePointerEx(file, was, nullptr, FILE_BEGIN) ? uint16_t{ok} : last_error();
}

// A pipe is put in its no-wait mode for the write, and back: a write then
// takes what fits and no more. Anything else is written as it is.
uint16_t write_now(int handle, const void* from, uint32_t count, uint32_t& done) {
  HANDLE file = handle_of(handle);
  DWORD no_wait = PIPE_READMODE_BYTE | PIPE_NOWAIT, wait = PIPE_READMODE_BYTE | PIPE_WAIT;
  bool pipe = GetFileType(file) == FILE_TYPE_PIPE && SetNamedPipeHandleState(file, &no_wait, nullptr, nullptr);
  uint16_t code = write(handle, from, count, done);
  if (pipe) SetNamedPipeHandleState(file, &wait, nullptr, nullptr);
  return code;
}

uint16_t close(int handle) {
  HANDLE file = handle_of(handle);
  if (handle > 2 && handle < most_files) files[handle] = nullptr;
  if (handle == made_place) made_place = 0;
  return CloseHandle(file) ? uint16_t{ok} : last_error();
}

// The file the last create made at handle is removed again where its name
// still leads to it, told by the file ids: the name is opened anew for
// deleting (the tool's own handle, which shares no deleting, closed first),
// and that very handle removes the file.
void unmake(int handle) {
  HANDLE file = handle_of(handle);
  FILE_ID_INFO mine;
  bool made = handle == made_place && handle > 2 &&
              GetFileInformationByHandleEx(file, FileIdInfo, &mine, sizeof mine);
  close(handle);
  if (!made) return;
  HANDLE named = CreateFileW(made_path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return;
  FILE_ID_INFO now;
  FILE_DISPOSITION_INFO gone = {TRUE};
  if (GetFileInformationByHandleEx(named, FileIdInfo, &now, sizeof now) &&
      now.VolumeSerialNumber == mine.VolumeSerialNumber && memcmp(&now.FileId, &mine.FileId, sizeof now.FileId) == 0)
    SetFileInformationByHandle(named, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(named);
}

// Only a file on disk is cut; a pipe or the console has nothing to cut.
uint16_t cut(int handle) {
  HANDLE file = handle_of(handle);
  if (GetFileType(file) != FILE_TYPE_DISK) return ok;
  return SetEndOfFile(file) ? uint16_t{ok} : last_error();
}

int64_t position(int handle) {
  HANDLE file = handle_of(handle);
  LARGE_INTEGER at = {}, none = {};
  if (GetFileType(file) != FILE_TYPE_DISK || !SetFilePointerEx(file, none, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

uint16_t seek(int handle, int64_t at) {
  LARGE_INTEGER to;
  to.QuadPart = at;
  return SetFilePointerEx(handle_of(handle), to, nullptr, FILE_BEGIN) ? uint16_t{ok} : last_error();
}

// A file on disk is its volume and its 128-bit file id; anything else has
// its kind told and no identity the system gives.
bool identity_from(HANDLE file, bool readable, Identity& id) {
  id = {};
  id.readable = readable;
  switch (GetFileType(file)) {
    case FILE_TYPE_CHAR:
      id.kind = Identity::Kind::character_device;
      return false;
    case FILE_TYPE_PIPE:
      id.kind = Identity::Kind::pipe;
      return false;
    case FILE_TYPE_DISK:
      break;
    default:
      return false;
  }
  FILE_BASIC_INFO basic;
  FILE_ID_INFO info;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info))
    return false;
  id.kind = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Identity::Kind::directory
                                                                   : Identity::Kind::regular;
  id.volume = info.VolumeSerialNumber;  // Wine gives a standard handle's as 0: unknown
  static_assert(sizeof id.object == sizeof info.FileId);
  memcpy(id.object, &info.FileId, sizeof id.object);
  return true;
}

bool identity(int handle, Identity& id) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE) {
    id = {};
    return false;
  }
  return identity_from(file, handle == 0 || (handle > 2 && reads[handle]), id);
}

bool identity_of(const char* name, const char* suffix, Identity& id) {
  const wchar_t* path = wide_name(name, suffix);
  HANDLE named = path == nullptr ? INVALID_HANDLE_VALUE
                                 : CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    id = {};
    return false;
  }
  bool known = identity_from(named, false, id);
  CloseHandle(named);
  return known;
}

// The standard streams the process has, then the files it opened.
void handles(void (*each)(int handle)) {
  for (int h = 0; h < most_files; ++h)
    if (handle_of(h) != INVALID_HANDLE_VALUE) each(h);
}

void* memory(uint32_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

// The break key. The console's handler is installed as the process starts
// (on_loader_event) and calls the frame's once arm() has handed it over.
void (*break_handler)();
bool console_handler_installed;

}  // namespace

// Runs on a thread of its own, which the system starts for the event. A
// break before the frame's handler exists comes before the tool has opened
// or written anything: the process ends with 255 at once. TerminateProcess,
// not ExitProcess: the main thread may be inside the loader (shell32, for
// the arguments) or the C runtime's start, which ExitProcess would wait for
// or tear down half-way (under Wine it can hang for good).
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  void (*handler)() = __atomic_load_n(&break_handler, __ATOMIC_ACQUIRE);
  if (handler == nullptr) {
    TerminateProcess(GetCurrentProcess(), break_key);
  } else {
    handler();
  }
  return TRUE;
}

namespace {

void install_console_handler() {
  if (console_handler_installed) return;
  console_handler_installed = true;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The loader calls the program's TLS callbacks as the process starts: once
// the system's libraries are ready, before the C runtime's start-up and
// before any other thread of the process runs (a thread the console starts
// for a Ctrl-C meanwhile waits for the loader). The console's handler is
// installed here, so there is no moment at which a Ctrl-C that reaches the
// program meets the system's default handler instead. It is no static
// initialiser: it makes no object, it is the one call arm() would make
// anyway, and nothing else runs before main.
void NTAPI on_loader_event(void*, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) install_console_handler();
}
[[gnu::section(".CRT$XLB"), gnu::used]] const PIMAGE_TLS_CALLBACK loader_callback = on_loader_event;

// A process started with Ctrl-C ignored is not called for it: it stays so.
// Windows has no other signal that a tool could finish its files for. A
// program without the loader's call (linked without the C runtime's TLS
// directory) gets the console's handler here.
void arm(void (*on_break)(), void (*)(int)) {
  __atomic_store_n(&break_handler, on_break, __ATOMIC_RELEASE);
  install_console_handler();
}

// Windows has no signal to end by: the status alone.
void exit(int status, int) { ExitProcess(UINT(status)); }

}  // namespace

// Where the splitter is loaded from, and the memory its words go to: the
// system's and the backend's own, but for a test that makes them fail.
const wchar_t* shell_library = L"shell32.dll";
void* (*words_memory)(uint32_t size) = memory;

namespace {

// The words of the command line by Windows' own rules, in WTF-8: the C
// runtime's would have passed through the ANSI code page and lost any name
// outside it, and plain UTF-8 would have lost a lone surrogate, which
// Windows allows in a name. The splitter is shell32's, loaded here rather
// than imported: shell32 brings user32, gdi32 and their start-up with it,
// most of a start under Wine, which as an import would all come before the
// break key's handler: a Ctrl-C meanwhile would be lost, or wait and race
// the tool's whole run. Loaded here, it ends the tool before it has begun.
// Where the wide words cannot be had (shell32 not loaded, memory refused)
// the C runtime's are no stand-in: its best-fit mapping turns a name into
// another one (U+FF46, a fullwidth f, into f), so the tool ends instead.
uint16_t arguments(int& count, char**& words) {
  HMODULE shell = LoadLibraryExW(shell_library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  FARPROC found = shell != nullptr ? GetProcAddress(shell, "CommandLineToArgvW") : nullptr;
  if (found == nullptr) return last_error();
  auto split = reinterpret_cast<decltype(&CommandLineToArgvW)>(reinterpret_cast<void*>(found));
  int n = 0;
  wchar_t** wide_words = split(GetCommandLineW(), &n);
  if (wide_words == nullptr) return GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? uint16_t{out_of_memory} : last_error();
  size_t bytes = size_t(n + 1) * sizeof(char*);
  for (int i = 0; i < n; ++i) bytes += wtf8_of(wide_words[i], nullptr) + 1;
  char** wtf8 = static_cast<char**>(words_memory(uint32_t(bytes)));
  if (wtf8 != nullptr) {
    char* text = reinterpret_cast<char*>(wtf8 + n + 1);  // the words so far end at text
    for (int i = 0; i < n; ++i) {
      wtf8[i] = text;
      text += wtf8_of(wide_words[i], text) + 1;
    }
    wtf8[n] = nullptr;
    count = n;
    words = wtf8;
  }
  LocalFree(wide_words);
  return wtf8 != nullptr ? uint16_t{ok} : uint16_t{out_of_memory};
}

// A path's parts end at a slash, a backslash, or a drive's colon.
const char* last_part(const char* path) {
  const char* part = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (*at == '/' || *at == '\\' || *at == ':') part = at + 1;
  return part;
}

}  // namespace

const Platform native = {arguments, open_read, create,   bytes_left, read,     write,    write_at,
                         write_now, close,     unmake,   cut,      position, seek,     identity,
                         identity_of, handles, memory,   arm,      exit,     last_part};

}  // namespace frame
