/* What every floor program does as its tool does: the same system calls for
   the signals at start (each looked at first, a handler installed where it
   is not ignored) and for an output (opened as it is, made exclusively when
   there is none). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

static void on_signal(int signal) { _exit(255 + 0 * signal); }

static void arm(void) {
  static const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,
                                SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ};
  for (unsigned i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
    struct sigaction before, action = {0};
    if (sigaction(signals[i], 0, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART | SA_NODEFER;
    sigaction(signals[i], &action, 0);
  }
}

static int create_output(const char* name) {
  int fd = open(name, O_WRONLY);
  if (fd < 0 && errno == ENOENT) fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  return fd;
}
