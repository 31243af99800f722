// Start-up and the command line. Arguments are the words the system hands
// over, used whole; an empty word given explicitly is still an argument.
// Alone, --version and --help are answered here; those two texts end their
// lines with LF alone, as the build scripts and shells that read them expect
// (a CR would stay in "$(<tool> --version)"), while the tools' other texts
// keep CR LF.
#include "internal.h"
#include "platform.h"

namespace frame {

namespace {
int count;
char** words;

bool same_text(const char* a, const char* b) {
  while (*a == *b && *a != '\0') ++a, ++b;
  return *a == *b;
}

// Writes [from, to) to standard output, within the statement under way.
void put_span(const char* from, const char* to) {
  while (from < to) put(output, *from++);
}

// The answer to --version or --help, then the normal end. The tool's name
// is its usage's first word; what standard output refuses is lost, as for
// any text of the tools. The help: the synopsis's lines, the tool's line
// for each argument, then the two lines these options share.
[[noreturn]] void answer(const char* usage, bool help) {
  const char* name_end = usage;
  while (*name_end != ' ' && *name_end != '\n' && *name_end != '\0') ++name_end;
  begin_statement(output);
  if (help) {
    const char* arguments = name_end;
    while (*arguments != '\n' && *arguments != '\0') ++arguments;
    put(output, "Usage: ");
    put_span(usage, arguments);
    put(output, "\n       ");
    put_span(usage, name_end);
    put(output, " --version\n       ");
    put_span(usage, name_end);
    put(output, " --help\n");
    if (*arguments == '\n') put(output, arguments + 1);
    put(output,
        "  --version  alone: prints the tool's name and version\n"
        "  --help     alone: prints this text\n");
  } else {
    put_span(usage, name_end);
    put(output, " (imagetools) " IMAGETOOLS_VERSION "\n");
  }
  end_statement(output);
  normal_end();
}

}  // namespace

// Which release a program is, for strings(1) and what(1) to find.
[[gnu::used]] extern const char ident[] = "@(#)imagetools " IMAGETOOLS_VERSION;

void start(int argc, char** argv, const char* usage) {
  reset();
  // Without the words the system was given (a conversion of them would
  // name other files), the tool ends before it touches any.
  if (uint16_t code = os->arguments(argc, argv)) {
    fail(code);
    check(0);
  }
  count = argc > 0 ? argc - 1 : 0;
  words = argv;
  arm_ends();
  if (count == 1 && words[1][0] == '-') {
    if (same_text(words[1], "--version")) answer(usage, false);
    if (same_text(words[1], "--help")) answer(usage, true);
  }
}

int argument_count() { return count; }

const char* argument(int n) { return n >= 1 && n <= count ? words[n] : ""; }

}  // namespace frame
