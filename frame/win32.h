// The Win32 backend's error table, name conversions and console handler,
// open to the tests.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

namespace frame {

// Windows' error number for a failed call, as the frame's code.
uint16_t code_of(unsigned long error);

// A name as UTF-16 in WTF-8, ended by a zero, into to (nullptr: only
// counted); returns its bytes without the zero.
size_t wtf8_of(const wchar_t* text, char* to);
// WTF-8 back in UTF-16, not ended; returns its units, or -1 for bytes that
// are no WTF-8 or a name longer than room.
int utf16_of(const char* text, wchar_t* to, int room);

// Where the command line's splitter is loaded from (shell32.dll), and the
// memory its words go to (the backend's): set otherwise by a test alone, to
// see the arguments refused.
extern const wchar_t* shell_library;
extern void* (*words_memory)(uint32_t size);

// The console's handler, called by the system on a thread of its own for
// each console event: the break key's (Ctrl-C, Ctrl-Break) it takes for the
// frame, any other it leaves to the next handler (FALSE).
BOOL WINAPI on_console_event(DWORD event);

}  // namespace frame
