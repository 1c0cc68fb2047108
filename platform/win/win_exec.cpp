// WinExec: starts a program without waiting for it. The program is known by
// its content: a Windows executable ("MZ") goes through the runner named by
// STUB16_RUNNER (by default Wine when it is on PATH), a native executable
// (ELF, or a script with "#!") runs directly. Results are Windows': above 31
// on success, else 2 (file not found), 3 (path not found), 5 (access
// denied), 8 (out of memory) or 11 (bad format).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win/stand_in.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"

extern char** environ;

namespace stub16::win {
namespace {

constexpr UINT kStarted = 33;  // any value above 31 means success
constexpr UINT kBadFormat = ERROR_BAD_FORMAT;

enum class Kind { Windows, Native, Script, Unknown };

struct Program {
  std::string host;  // host path of the program file
  std::string tail;  // the command line after the program
};

bool IsFile(const std::string& dos, std::string* host) {
  struct stat st;
  return stub16::host::ToHostPath(dos.c_str(), *host) && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program named without an extension may be meant with ".EXE", as Windows
// tries it.
bool ProgramFile(const std::string& dos, std::string* host) {
  if (IsFile(dos, host)) return true;
  std::size_t leaf = dos.find_last_of("\\/:");
  std::string last = leaf == std::string::npos ? dos : dos.substr(leaf + 1);
  return last.find('.') == std::string::npos && IsFile(dos + ".EXE", host);
}

bool DirectoryExists(const std::string& dos) {
  std::size_t leaf = dos.find_last_of("\\/");
  if (leaf == std::string::npos) return true;  // the current directory
  std::string dir = dos.substr(0, leaf + 1), host;
  struct stat st;
  return stub16::host::ToHostPath(dir.c_str(), host) && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds the program of a command line. A quoted path ends at its closing
// quote; an unquoted one with blanks in it is the longest leading part,
// ending at a blank or at the end, that names a file.
UINT Locate(const std::string& command, Program* out) {
  std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return ERROR_FILE_NOT_FOUND;
  std::string shortest;
  if (command[start] == '"') {
    std::size_t close = command.find('"', start + 1);
    std::string path = command.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    std::size_t rest = close == std::string::npos ? command.size() : close + 1;
    if (ProgramFile(path, &out->host)) {
      out->tail = command.substr(std::min(command.size(), rest));
      return 0;
    }
    shortest = path;
  } else {
    std::vector<std::size_t> ends;
    for (std::size_t i = start; i < command.size(); ++i) {
      if ((command[i] == ' ' || command[i] == '\t') && command[i - 1] != ' ' && command[i - 1] != '\t')
        ends.push_back(i);
    }
    ends.push_back(command.size());
    for (std::size_t k = ends.size(); k-- > 0;) {
      std::string candidate = command.substr(start, ends[k] - start);
      while (!candidate.empty() && (candidate.back() == ' ' || candidate.back() == '\t')) candidate.pop_back();
      if (candidate.empty()) continue;
      if (ProgramFile(candidate, &out->host)) {
        out->tail = command.substr(ends[k]);
        return 0;
      }
    }
    shortest = command.substr(start, ends.front() - start);
  }
  return DirectoryExists(shortest) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

Kind Classify(const std::string& host, std::string* interpreterLine) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Kind::Unknown;
  char head[256];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) return Kind::Windows;
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return Kind::Native;
  if (n >= 2 && head[0] == '#' && head[1] == '!') {
    std::string line(head + 2, static_cast<std::size_t>(n - 2));
    line = line.substr(0, line.find('\n'));
    *interpreterLine = line;
    return Kind::Script;
  }
  return Kind::Unknown;
}

// Words of a command-line tail as a Windows program's start-up code would
// split them: blanks separate, double quotes group, backslashes before a
// quote escape it.
std::vector<std::string> SplitArguments(const std::string& tail) {
  std::vector<std::string> out;
  std::size_t i = 0, size = tail.size();
  while (true) {
    while (i < size && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    if (i >= size) return out;
    std::string word;
    bool quoted = false;
    while (i < size) {
      char c = tail[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t n = 0;
        while (i < size && tail[i] == '\\') ++n, ++i;
        if (i < size && tail[i] == '"') {
          word.append(n / 2, '\\');
          if (n % 2) {  // an escaped quote; an even run leaves the quote to group
            word += '"';
            ++i;
          }
        } else {
          word.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
      } else {
        word += c;
      }
      ++i;
    }
    out.push_back(word);
  }
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

bool FindOnPath(const char* name, std::string* found) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = (colon > start ? dirs.substr(start, colon - start) : ".") + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      *found = candidate;
      return true;
    }
    start = colon + 1;
  }
  return false;
}

// The runner's command words; false when there is none.
bool Runner(std::vector<std::string>* words) {
  const char* runner = std::getenv("STUB16_RUNNER");
  if (runner) {
    *words = SplitBlanks(runner);
    return !words->empty();
  }
  std::string wine;
  if (!FindOnPath("wine", &wine)) return false;
  *words = {wine};
  return true;
}

// The environment of a started program: ours, with the temporary directory
// pointing at the private one, so that a setup program's temporary files
// land where the launcher waits for them.
std::vector<std::string> ChildEnvironment(bool windows) {
  std::vector<std::string> env;
  std::string temp;
  bool haveTemp = PrivateTempDirectory(&temp);
  const char* replaced[] = {"TMPDIR=", "TEMP=", "TMP="};
  for (char** e = environ; e && *e; ++e) {
    bool skip = false;
    for (const char* r : replaced) skip |= haveTemp && std::strncmp(*e, r, std::strlen(r)) == 0;
    if (!skip) env.push_back(*e);
  }
  if (haveTemp) {
    env.push_back("TMPDIR=" + temp);
    std::string forWindows = windows ? stub16::host::FromHostPath(temp.c_str()) : temp;
    env.push_back("TEMP=" + forWindows);
    env.push_back("TMP=" + forWindows);
  }
  return env;
}

UINT Spawn(const std::vector<std::string>& args, const std::string& image, bool windows) {
  std::vector<std::string> env = ChildEnvironment(windows);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  // A process group of its own: the program and whatever it starts can be
  // told apart from everything else (the guard against deleting their files).
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  // A bare command word (a runner such as "wine64") is looked up on PATH;
  // program paths always hold a slash.
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  switch (rc) {
    case 0:
      RecordProgram(pid, image.c_str());
      return kStarted;
    case ENOENT:
    case ENOTDIR:
      return windows ? kBadFormat : ERROR_FILE_NOT_FOUND;  // the runner, or a script's interpreter, is missing
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return kBadFormat;
  }
}

}  // namespace
}  // namespace stub16::win

using namespace stub16::win;

UINT WINAPI WinExec(LPCSTR commandLine, UINT) {
  if (!commandLine) return ERROR_FILE_NOT_FOUND;
  Program program;
  if (UINT error = Locate(commandLine, &program)) return error;
  if (program.host.find('/') == std::string::npos) program.host = "./" + program.host;
  std::string interpreter;
  Kind kind = Classify(program.host, &interpreter);
  std::vector<std::string> args = SplitArguments(program.tail);
  std::vector<std::string> command;
  switch (kind) {
    case Kind::Windows: {
      if (!Runner(&command)) return kBadFormat;
      command.push_back(program.host);
      break;
    }
    case Kind::Native:
      command.push_back(program.host);
      break;
    case Kind::Script: {
      if (access(program.host.c_str(), X_OK) == 0) {
        command.push_back(program.host);
      } else {
        // A script without execute permission (as archives from Windows
        // store files) still runs, through the interpreter it names.
        // As the kernel reads the line: the interpreter, then the rest as one word.
        std::size_t at = interpreter.find_first_not_of(" \t");
        if (at == std::string::npos) return kBadFormat;
        std::size_t end = interpreter.find_first_of(" \t", at);
        command.push_back(interpreter.substr(at, end == std::string::npos ? std::string::npos : end - at));
        std::size_t rest = end == std::string::npos ? std::string::npos : interpreter.find_first_not_of(" \t", end);
        if (rest != std::string::npos) {
          std::string word = interpreter.substr(rest);
          while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r')) word.pop_back();
          command.push_back(word);
        }
        command.push_back(program.host);
      }
      break;
    }
    case Kind::Unknown:
      return kBadFormat;
  }
  command.insert(command.end(), args.begin(), args.end());
  return Spawn(command, program.host, kind == Kind::Windows);
}
