// The terminal of a POSIX host: termios for echo, the window size ioctl for
// the width, read(2) for answers so that a signal ends a question.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/arq/console.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

void PrepareConsole() {}

std::vector<std::string> CommandLineWords(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalColumns(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

namespace {

// Waits until standard input has something to read, or a signal that ends
// the run came. The signals stay blocked from the check of the interrupt flag
// until the wait takes them again atomically, so that one arriving just
// before the wait cannot be lost with the wait going on for a key.
void AwaitInput() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigset_t before;
  if (sigprocmask(SIG_BLOCK, &ending, &before) != 0) return;
  if (!Interrupted()) {
    struct pollfd input {};
    input.fd = STDIN_FILENO;
    input.events = POLLIN;
    ppoll(&input, 1, nullptr, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    char c;
    AwaitInput();
    if (Interrupted()) return false;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR && !Interrupted()) continue;
    if (got <= 0 || Interrupted()) return false;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

bool AskLine(const std::string& question, std::string* line, bool echo) {
  struct termios saved {};
  const bool silent = !echo && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (silent) {
    // Echo goes off before the question shows, so nothing typed in answer
    // to it can appear on the screen.
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  const bool got = ReadLine(line);
  if (silent) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputc('\n', stderr);  // the Enter that was typed did not show
  }
  return got;
}

}  // namespace stub16::arq
