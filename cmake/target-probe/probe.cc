// What the platform layer needs of the target: C++20 and the system's own
// headers (frame/posix.cc, frame/win32.cc).
#if __cplusplus < 202002L
#error "no C++20"
#endif
#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

int main() { return 0; }
