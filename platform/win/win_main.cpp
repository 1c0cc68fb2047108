// The program's start: the command-line tail, the instance lock, WinMain.
// Windows tells a program through hPrevInstance that another copy runs; here
// a lock held for the life of the process in the private temporary directory
// does that.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/win/stand_in.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"
#include "platform/win/win_presenter.h"

namespace stub16::win {
namespace {

// The module name as Windows knows it: the program's file name, upper-cased,
// without its extension.
std::string ModuleName() {
  std::string host;
  if (!ModuleHostPath(&host)) return "STUB16";
  std::string name = host.substr(host.find_last_of('/') + 1);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return name.empty() ? "STUB16" : name;
}

}  // namespace

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

bool AcquireInstanceLock(const char* moduleName) {
  std::string dir;
  if (!moduleName || !PrivateTempDirectory(&dir)) return true;
  std::string path = dir + "/" + moduleName + "-" + std::to_string(static_cast<unsigned long>(geteuid())) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  // Kept open, and so locked, until the process ends; started programs do
  // not inherit it (O_CLOEXEC), so a setup program outliving us frees it.
  static std::vector<int> held;
  held.push_back(fd);
  return true;
}

int RunMain(int argc, char** argv, WinMainFunction winMain) {
  std::string tail = CommandTail(argc, argv);
  bool first = AcquireInstanceLock(ModuleName().c_str());
  std::vector<char> line(tail.begin(), tail.end());
  line.push_back('\0');
  CatchInterrupts();
  int result = winMain(ThisInstance(), first ? nullptr : PreviousInstanceToken(), line.data(), SW_SHOWNORMAL);
  EndByPendingInterrupt();
  return result;
}

void ResetStandIn() {
  ResetWindowManager();
  ResetGdi();
  ResetPresenter();
  ResetPrograms();
  OverrideModulePath(nullptr);
  SetPrivateTempBase(nullptr);
  ResetInterrupts();
}

}  // namespace stub16::win
