// The temporary directory and temporary file names. The directory is private
// to the user: stub16-<uid> under $TMPDIR when set, else under /tmp, made
// with mode 0700 and used only when it is a real directory of this user that
// nobody else can enter; anything else there (another owner, a symbolic link,
// wider access) is refused rather than trusted. $TMPDIR itself is never used
// as it stands: it may be a directory others can write (the shared /tmp),
// where anyone could plant the expanded tree or a link in its place first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/win/stand_in.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"

namespace stub16::win {
namespace {

bool IsPrivateDirectory(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string& TempBase() {
  static std::string base = "/tmp";
  return base;
}

std::string WithBackslash(std::string dos) {
  if (dos.empty() || (dos.back() != '\\' && dos.back() != '/')) dos += '\\';
  return dos;
}

bool TempPathDos(std::string* dos) {
  std::string host;
  if (!PrivateTempDirectory(&host)) return false;
  *dos = WithBackslash(stub16::host::FromHostPath(host.c_str()));
  return true;
}

}  // namespace

bool PrivateTempDirectory(std::string* hostDir) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && *tmpdir ? std::string(tmpdir) : TempBase();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();  // "/stub16-<uid>", not "//stub16-<uid>"
  std::string dir = base + "/stub16-" + std::to_string(static_cast<unsigned long>(geteuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!IsPrivateDirectory(dir)) return false;
  *hostDir = dir;
  return true;
}

void SetPrivateTempBase(const char* base) { TempBase() = base ? base : "/tmp"; }

}  // namespace stub16::win

using namespace stub16::win;

DWORD WINAPI GetTempPath(DWORD size, LPSTR out) {
  std::string dos;
  if (!TempPathDos(&dos)) {
    GetState().lastError = ERROR_PATH_NOT_FOUND;
    return 0;
  }
  return CopyOut(dos, out, size);
}

UINT WINAPI GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out) {
  State& s = GetState();
  std::string dir;
  // A null directory means the temporary directory, as drive 0 did for the
  // 16-bit form of this call.
  if (path) {
    dir = path;
  } else if (!TempPathDos(&dir)) {
    s.lastError = ERROR_PATH_NOT_FOUND;
    return 0;
  }
  if (!out) {
    s.lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  std::string start = dir + std::string(prefix ? prefix : "").substr(0, 3);
  auto nameFor = [&](unsigned number) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%X.TMP", number);
    return start + tail;
  };
  unique &= 0xFFFF;
  if (unique != 0) {  // the name only; no file is made
    std::string name = nameFor(unique);
    if (name.size() >= MAX_PATH) {
      s.lastError = ERROR_BUFFER_OVERFLOW;
      return 0;
    }
    std::snprintf(out, MAX_PATH, "%s", name.c_str());
    return unique;
  }
  unsigned first = GetTickCount() & 0xFFFF;
  for (unsigned i = 0; i < 0xFFFF; ++i) {
    unsigned number = (first + i) % 0xFFFF + 1;  // 1 .. 65535
    std::string name = nameFor(number);
    std::string host;
    if (name.size() >= MAX_PATH) {
      s.lastError = ERROR_BUFFER_OVERFLOW;
      return 0;
    }
    if (!stub16::host::ToHostPath(name.c_str(), host)) {
      s.lastError = ERROR_PATH_NOT_FOUND;
      return 0;
    }
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      std::snprintf(out, MAX_PATH, "%s", name.c_str());
      return number;
    }
    if (errno != EEXIST) {
      s.lastError = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
      return 0;
    }
  }
  s.lastError = ERROR_FILE_EXISTS;
  return 0;
}
