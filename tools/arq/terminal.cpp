#include "tools/arq/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/arq/interrupt.h"

namespace stub16::arq {

namespace {
std::string g_outputFailure;
}  // namespace

void FlushOutput() {
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_outputFailure.empty()) {
    g_outputFailure = errno != 0 ? std::strerror(errno) : "write error";
  }
}

std::string OutputFailure() {
  FlushOutput();
  return g_outputFailure;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool CanAsk() { return IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO); }

int TerminalColumns(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

namespace {

bool ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    char c;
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

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Utf8FromLatin1(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace stub16::arq
