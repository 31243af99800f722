// Start-up and the command line. Arguments are the words the system hands
// over, used whole; an empty word given explicitly is still an argument.
#include "internal.h"
#include "platform.h"

namespace frame {

namespace {
int count;
char** words;
}  // namespace

// Which release a program is, for strings(1) and what(1) to find; the tools'
// arguments stay theirs alone, so there is no option that prints it.
[[gnu::used]] extern const char ident[] = "@(#)imagetools " IMAGETOOLS_VERSION;

void start(int argc, char** argv) {
  reset();
  os->arguments(argc, argv);
  count = argc > 0 ? argc - 1 : 0;
  words = argv;
  arm_ends();
}

int argument_count() { return count; }

const char* argument(int n) { return n >= 1 && n <= count ? words[n] : ""; }

}  // namespace frame
