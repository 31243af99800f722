// The Win32 backend and the frame over it, run on Windows (under Wine here).
// The frame's error stops are seen end to end through the shared row tables;
// these tests stay within one process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "frame"
#include "platform.h"
#include "win32.h"

using frame::native;

namespace {

std::string read_back(const char* name) {
  int h;
  if (native.open_read(name, "", h) != 0) return "(missing)";
  char buffer[4096];
  uint32_t got = 0;
  native.read(h, buffer, sizeof buffer, got);
  native.close(h);
  return std::string(buffer, got);
}

void put(const char* name, const std::string& bytes) {
  int h;
  if (native.create(name, "", h) != 0) return;
  uint32_t done;
  native.write(h, bytes.data(), uint32_t(bytes.size()), done);
  native.cut(h);
  native.close(h);
}

uint64_t length_of(const char* name) {
  int h;
  if (native.open_read(name, "", h) != 0) return ~0ull;
  uint64_t bytes = 0;
  bool regular = false;
  native.bytes_left(h, bytes, regular);
  native.close(h);
  return bytes;
}

TEST(Win32ErrorTable, WindowsErrorsBecomeTheFramesCodes) {
  struct Row { unsigned long error; uint16_t code; } rows[] = {
      {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3}, {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5}, {ERROR_INVALID_HANDLE, 6}, {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152}, {ERROR_GEN_FAILURE, 162}, {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101}, {ERROR_FILENAME_EXCED_RANGE, 3}, {ERROR_INVALID_PARAMETER, 87},
      {ERROR_BROKEN_PIPE, 162}, {ERROR_INVALID_NAME, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(frame::code_of(r.error), r.code) << "error " << r.error;
}

TEST(Win32Backend, OpensCreatesReadsAndWritesBytesAsTheyAre) {
  int h;
  EXPECT_EQ(native.open_read("no such file", "", h), 2);
  EXPECT_EQ(native.open_read("no such folder\\f", "", h), 3);
  ASSERT_EQ(native.create("w32 bytes", ".bin", h), 0);
  uint32_t done = 0;
  EXPECT_EQ(native.write(h, "a\r\nb\n\x1a", 6, done), 0);
  EXPECT_EQ(done, 6u);
  frame::Identity written, named;
  EXPECT_TRUE(native.identity(h, written));
  EXPECT_EQ(written.kind, frame::Identity::Kind::regular);
  EXPECT_FALSE(written.readable);
  EXPECT_EQ(native.close(h), 0);
  EXPECT_EQ(read_back("w32 bytes.bin"), std::string("a\r\nb\n\x1a", 6));  // no text mode
  EXPECT_EQ(length_of("w32 bytes.bin"), 6u);
  ASSERT_EQ(native.open_read("w32 bytes.bin", "", h), 0);
  frame::Identity read;
  EXPECT_TRUE(native.identity(h, read));
  EXPECT_TRUE(read.readable);
  ASSERT_TRUE(native.identity_of(".\\w32 bytes", ".bin", named));
  EXPECT_EQ(named.volume, read.volume);
  EXPECT_EQ(named.object[0], read.object[0]);
  EXPECT_EQ(named.object[1], read.object[1]);
  EXPECT_FALSE(native.identity_of("no such file", "", named));
  native.close(h);
}

TEST(Win32Backend, TheNamePartFollowsAnyDirectoryPart) {
  struct Row { const char* path; const char* name; } rows[] = {
      {"rom", "rom"}, {"build\\rom", "rom"}, {"build/rom", "rom"}, {"C:rom", "rom"},
      {"C:\\out\\data.inc", "data.inc"}, {"out\\", ""}};
  for (const Row& r : rows) EXPECT_STREQ(native.name_part(r.path), r.name) << r.path;
}

TEST(Win32Backend, NamesOutsideAsciiReachTheSystemWhole) {
  int h;
  ASSERT_EQ(native.create("donn\u00e9es", ".pas", h), 0);
  native.close(h);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"donn\u00e9es.pas", &found);
  EXPECT_NE(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// A lone surrogate is a name of its own: it must not turn into U+FFFD on the
// way from the command line to CreateFileW, or a tool would overwrite
// another file. Each name goes to WTF-8 and back, and its bytes are checked
// too: a pair written as two surrogates would come back as it was.
TEST(Win32Backend, NamesComeBackAsTheyWere) {
  struct Row { const wchar_t* name; const char* wtf8; } rows[] = {
      {L"rom", "rom"},
      {L"donn\u00e9es", "donn\xC3\xA9" "es"},
      {L"\u0080", "\xC2\x80"},                  // the first of two bytes
      {L"\u0800", "\xE0\xA0\x80"},              // the first of three
      {L"\U0001F600.bin", "\xF0\x9F\x98\x80.bin"},
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},      // the last pair there is
      {L"s\xD800.ram", "s\xED\xA0\x80.ram"},     // a lone high surrogate
      {L"\xDC00\xD800x", "\xED\xB0\x80\xED\xA0\x80x"},
      {L"\xD800\xE000", "\xED\xA0\x80\xEE\x80\x80"},  // a high surrogate, then no low one
      {L"", ""},
  };
  for (const Row& r : rows) {
    char wtf8[64];
    size_t n = frame::wtf8_of(r.name, wtf8);
    EXPECT_EQ(frame::wtf8_of(r.name, nullptr), n);
    EXPECT_EQ(std::string(wtf8, n), r.wtf8);
    wchar_t back[64];
    int units = frame::utf16_of(r.wtf8, back, 64);
    ASSERT_GE(units, 0) << r.wtf8;
    EXPECT_EQ(std::wstring(back, size_t(units)), std::wstring(r.name)) << r.wtf8;
  }
  wchar_t back[8];
  EXPECT_EQ(frame::utf16_of("\xFF", back, 8), -1);
  EXPECT_EQ(frame::utf16_of("\xF4\x90\x80\x80", back, 8), -1);  // past U+10FFFF
  EXPECT_EQ(frame::utf16_of("abcd", back, 3), -1);  // longer than room
  // A pair needs two units: with room for one it is refused, and nothing is
  // written past the room.
  back[1] = L'#';
  EXPECT_EQ(frame::utf16_of("\xF0\x9F\x98\x80", back, 1), -1);
  EXPECT_EQ(back[1], L'#');
  EXPECT_EQ(frame::utf16_of("\xF0\x9F\x98\x80", back, 2), 2);

  int h;
  ASSERT_EQ(native.create("s\xEF\xBF\xBD", ".ram", h), 0);  // s<U+FFFD>.ram
  uint32_t done;
  native.write(h, "keep", 4, done);
  native.close(h);
  if (native.create("s\xED\xA0\x80", ".ram", h) == 0) native.close(h);  // s<U+D800>.ram
  EXPECT_EQ(read_back("s\xEF\xBF\xBD.ram"), "keep");
}

// With every place for an open file taken, a create is refused with 4 and
// leaves nothing behind: no new file, an existing output as it was, and an
// input (the file that holds the places) as it was.
TEST(Win32Backend, ACreateRefusedForWantOfHandlesLeavesNothingBehind) {
  struct Row { const char* name; const char* before; } rows[] = {
      {"w32 new", nullptr}, {"w32 old", "old"}, {"w32 in", "in"}};
  DeleteFileW(L"w32 new");
  put("w32 old", "old");
  put("w32 in", "in");
  int held[32];
  int n = 0;
  uint16_t code = 0;
  while (n < 32 && (code = native.open_read("w32 in", "", held[n])) == 0) ++n;
  EXPECT_EQ(code, 4);
  EXPECT_EQ(n, 13) << "the table's 16 places, less the standard streams' 3, each take a file";
  for (const Row& r : rows) {
    int h;
    EXPECT_EQ(native.create(r.name, "", h), 4) << r.name;
  }
  while (n > 0) native.close(held[--n]);
  for (const Row& r : rows) EXPECT_EQ(read_back(r.name), r.before ? r.before : "(missing)") << r.name;
}

// A missing name whose part is at the limit of 255 characters is only a
// missing file; one character more, and no file system takes it.
TEST(Win32Backend, APartTooLongIsAPathNotFound) {
  int h;
  EXPECT_EQ(native.open_read(std::string(255, 'r').c_str(), "", h), 2);
  EXPECT_EQ(native.open_read(std::string(256, 'r').c_str(), "", h), 3);
  EXPECT_EQ(native.open_read(std::string(300, 'r').c_str(), "", h), 3);
  EXPECT_EQ(native.create(std::string(300, 'r').c_str(), ".pas", h), 3);
}

// A name Windows refuses outright (ERROR_INVALID_NAME) is a path not found.
TEST(Win32Backend, ANameWithACharacterWindowsRefusesIsAPathNotFound) {
  int h;
  EXPECT_EQ(native.open_read("a<b", "", h), 3);
  EXPECT_EQ(native.create("a<b", ".pas", h), 3);
}

TEST(Win32Frame, DiskTextFileIsWrittenOutOnlyWhenFullAndAtClose) {
  DeleteFileW(L"w32 text.txt");  // an earlier run's, which would be overwritten in place
  frame::TextFile t;
  frame::bind(t, "w32 text.txt");
  frame::create(t);
  frame::write(t, std::string(127, 'a').c_str());
  EXPECT_EQ(length_of("w32 text.txt"), 0u);
  frame::writeln(t, 'b');
  EXPECT_EQ(length_of("w32 text.txt"), 128u);
  frame::close(t);
  EXPECT_EQ(frame::pending, 0);
  EXPECT_EQ(read_back("w32 text.txt"), std::string(127, 'a') + "b\r\n");
}

TEST(Win32Frame, ReadExactWantsEveryByte) {
  int h;
  ASSERT_EQ(native.create("w32 four", "", h), 0);
  uint32_t done;
  native.write(h, "abcd", 4, done);
  native.close(h);
  frame::File f;
  char buffer[10];
  frame::bind(f, "w32 four");
  frame::open_read(f);
  EXPECT_EQ(frame::read_up_to(f, buffer, 10), 4u);
  frame::close(f);
  frame::open_read(f);
  frame::read_exact(f, buffer, 10);
  EXPECT_EQ(frame::pending, frame::read_short);
  frame::pending = 0;
}

// --- The command line's wide words, or none ----------------------------------

// Run as a child of the test below (W32_ARGUMENTS set): the splitter or the
// memory for its words made to fail as asked, then a tool's start and a
// create of its last argument, as topfill makes its target.
void as_a_tool(const wchar_t* how) {
  if (wcscmp(how, L"no shell32") == 0) frame::shell_library = L"no such library.dll";
  if (wcscmp(how, L"no memory") == 0) frame::words_memory = [](uint32_t) -> void* { return nullptr; };
  frame::start(__argc, __argv, "tool\n");
  frame::File f;
  frame::bind(f, frame::argument(frame::argument_count()));
  frame::create(f);
  frame::write_exact(f, "over", 4);
  frame::close(f);
  frame::check(1);
  frame::normal_end();
}

// Where the wide words cannot be had (shell32 not loaded, memory for the
// words refused), the tool ends with a code before it touches a file: the C
// runtime's words would have taken U+FF46 (a fullwidth f) to the existing f
// by best fit. With both there, the name is the fullwidth one.
TEST(Win32Arguments, WithoutTheWideWordsNoFileIsTouched) {
  wchar_t how[32];
  if (GetEnvironmentVariableW(L"W32_ARGUMENTS", how, 32) > 0) return as_a_tool(how);
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // status: the exit status, -1 any but 0 (the loader's own error's code).
  struct Row { const wchar_t* how; bool refused; long status; } rows[] = {
      {L"no shell32", true, -1}, {L"no memory", true, 203}, {L"both there", false, 0}};
  for (const Row& r : rows) {
    put("f", "keep");
    DeleteFileW(L"\uFF46");
    std::wstring line = std::wstring(L"\"") + self +
                        L"\" --gtest_filter=Win32Arguments.WithoutTheWideWordsNoFileIsTouched \uFF46";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = start.hStdOutput = start.hStdError = nul;
    PROCESS_INFORMATION child = {};
    SetEnvironmentVariableW(L"W32_ARGUMENTS", r.how);
    BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
    SetEnvironmentVariableW(L"W32_ARGUMENTS", nullptr);
    CloseHandle(nul);
    ASSERT_TRUE(started) << "error " << GetLastError();
    WaitForSingleObject(child.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    EXPECT_EQ(read_back("f"), "keep") << "f overwritten: " << std::string(r.how, r.how + wcslen(r.how));
    EXPECT_EQ(read_back("\xEF\xBD\x86"), r.refused ? "(missing)" : "over");
    if (r.status < 0) {
      EXPECT_NE(status, 0u);
    } else {
      EXPECT_EQ(status, DWORD(r.status));
    }
  }
}

}  // namespace

namespace {

// unmake: a file the create made is gone again, one it found stays.
TEST(Win32Backend, UnmakeRemovesOnlyAFileTheCreateMade) {
  DeleteFileW(L"w32 made");
  put("w32 found", "found");
  int h;
  ASSERT_EQ(native.create("w32 made", "", h), 0);
  native.unmake(h);
  EXPECT_EQ(read_back("w32 made"), "(missing)");
  ASSERT_EQ(native.create("w32 found", "", h), 0);
  native.unmake(h);
  EXPECT_EQ(read_back("w32 found"), "found");
}

// A put-back at an offset past 4 GiB lands there, not at the offset's low
// 32 bits, and the bytes before it stay. The file is sparse where the
// system can make it so (Linux under Wine does in any case).
TEST(Win32Backend, AWriteAtAnOffsetPast4GiBLandsThere) {
  const int64_t beyond = (int64_t(1) << 32) + 10;
  put("w32 far", "0123456789abcdef");
  HANDLE sparse = CreateFileW(L"w32 far", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD none;
  DeviceIoControl(sparse, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &none, nullptr);
  CloseHandle(sparse);
  int h;
  ASSERT_EQ(native.create("w32 far", "", h), 0);
  uint32_t done = 0;
  EXPECT_EQ(native.write_at(h, "XY", 2, beyond, done), 0);
  EXPECT_EQ(done, 2u);
  native.close(h);
  EXPECT_EQ(length_of("w32 far"), uint64_t(beyond) + 2);
  EXPECT_EQ(read_back("w32 far").substr(0, 16), "0123456789abcdef");
  char there[2] = {};
  uint32_t got = 0;
  ASSERT_EQ(native.open_read("w32 far", "", h), 0);
  EXPECT_EQ(native.seek(h, beyond), 0);
  native.read(h, there, 2, got);
  native.close(h);
  EXPECT_EQ(std::string(there, got), "XY");
  DeleteFileW(L"w32 far");
}

// The console and NUL are character devices, as the backend tells them:
// text to either goes out at every statement, not held as for a file. A
// process started without a console (under a build's runner) is given one
// of its own; its standard streams stay where they were.
TEST(Win32Backend, TheConsoleAndNulAreCharacterDevices) {
  int h;
  if (native.create("CONOUT$", "", h) != 0) {
    HANDLE streams[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                         GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    AllocConsole();
    SetStdHandle(STD_INPUT_HANDLE, streams[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, streams[1]);
    SetStdHandle(STD_ERROR_HANDLE, streams[2]);
    ASSERT_EQ(native.create("CONOUT$", "", h), 0) << "no console to be had";
  }
  native.close(h);
  for (const char* name : {"CONOUT$", "NUL"}) {
    ASSERT_EQ(native.create(name, "", h), 0) << name;
    frame::Identity id;
    native.identity(h, id);
    EXPECT_EQ(id.kind, frame::Identity::Kind::character_device) << name;
    native.close(h);
  }
}

// The console calls its handler on a thread of its own for Ctrl-C and for
// Ctrl-Break alike (Wine raises only Ctrl-C, so the test calls it as the
// console would): both are the break key, the frame's to take, never passed
// on to the system's default handler, which would end the process. Any
// other event is passed on.
int breaks;

DWORD WINAPI as_the_console(void* event) { return DWORD(frame::on_console_event(*static_cast<DWORD*>(event))); }

TEST(Win32Backend, CtrlCAndCtrlBreakAreTheBreakKey) {
  native.arm([] { ++breaks; }, nullptr);
  struct Row { DWORD event; BOOL taken; int breaks; } rows[] = {
      {CTRL_C_EVENT, TRUE, 1}, {CTRL_BREAK_EVENT, TRUE, 1}, {CTRL_CLOSE_EVENT, FALSE, 0}};
  for (Row& r : rows) {
    breaks = 0;
    HANDLE console = CreateThread(nullptr, 0, as_the_console, &r.event, 0, nullptr);
    ASSERT_NE(console, nullptr);
    WaitForSingleObject(console, INFINITE);
    DWORD taken = 2;
    GetExitCodeThread(console, &taken);
    CloseHandle(console);
    EXPECT_EQ(taken, DWORD(r.taken)) << "event " << r.event;
    EXPECT_EQ(breaks, r.breaks) << "event " << r.event;
  }
  native.arm(nullptr, nullptr);  // a break now ends the process, as before the frame's handler came
}

}  // namespace
