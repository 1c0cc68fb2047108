// The launcher on Windows itself.
//
// - Libraries: only the system directory is searched, so a DLL of a name the
//   launcher or the system asks for, planted beside the package (a download
//   folder) or in the expansion directory, is never loaded.
// - Another launcher: hPrevInstance is always null on Win32; a mutex in the
//   session's namespace, held until the process ends, tells instead.
// - The temporary directory: the system's one may be shared (C:\Windows\Temp)
//   and a fixed name in it could be made first by someone else, with a link
//   or their own files in it. Each run makes a directory of its own there,
//   of a name nobody can guess, made atomically (CreateDirectory fails on
//   an existing name, which is then never used). The setup program finds the
//   directory of the wait through TEMP and TMP, which point there for it.
#include "launcher/launcher_host.h"

#include <ntsecapi.h>

namespace stub16 {

namespace {

constexpr int kNameAttempts = 16;

struct RunDirectory {
  OwnedString base;     // the system's temporary directory, ending in "\"
  OwnedString private_;  // the run's own, ending in "\"
};

RunDirectory& Run() {
  static RunDirectory run;
  return run;
}

// "stub16-" and 16 hexadecimal digits from the system's random source.
bool RandomName(char (&name)[24]) {
  unsigned char bytes[8];
  if (!RtlGenRandom(bytes, sizeof bytes)) return false;
  static const char kHex[] = "0123456789abcdef";
  const char prefix[] = "stub16-";
  int at = 0;
  for (const char* p = prefix; *p != '\0'; ++p) name[at++] = *p;
  for (unsigned char b : bytes) {
    name[at++] = kHex[b >> 4];
    name[at++] = kHex[b & 15];
  }
  name[at] = '\0';
  return true;
}

}  // namespace

void RestrictLibrarySearch() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");  // also off the older search order's current directory
}

bool AnotherLauncherRuns(HINSTANCE hPrevInstance) {
  (void)hPrevInstance;
  // Never closed: it lives as long as this process. Not inherited, so a
  // setup program that outlives the launcher does not keep it.
  HANDLE mutex = CreateMutexW(NULL, FALSE, L"Local\\stub16-launcher");
  return mutex != NULL && GetLastError() == ERROR_ALREADY_EXISTS;
}

HMODULE Load3dControlsLibrary() {
  // There is no 64-bit form of it beside Windows itself; from anywhere else
  // it would be a planted one.
  return LoadLibraryExA("ctl3d.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

int PrivateTemporaryDirectory(OwnedString& directory) {
  RunDirectory& run = Run();
  if (run.private_.Empty()) {
    if (directory.Empty() || run.base.Assign(directory.Text()) == nullptr) {
      directory.Release();
      return -1;
    }
    for (int attempt = 0; attempt < kNameAttempts && run.private_.Empty(); ++attempt) {
      char name[24];
      OwnedString candidate;
      if (!RandomName(name) || candidate.Assign(run.base.Text()) == nullptr) break;
      candidate.Append(name);
      if (CreateDirectoryA(candidate.Text(), NULL)) {
        // The setup program's temporary directory is the run's own: the wait
        // looks for its working directory there.
        SetEnvironmentVariableA("TEMP", candidate.Text());
        SetEnvironmentVariableA("TMP", candidate.Text());
        candidate.Append("\\");
        run.private_.Assign(candidate.Text());
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (run.private_.Empty()) {
      directory.Release();
      return -1;
    }
  }
  return directory.Assign(run.private_.Text()) != nullptr ? 0 : -1;
}

void ReleasePrivateTemporaryDirectory() {
  RunDirectory& run = Run();
  if (run.private_.Empty()) return;
  // A directory that is some process's current one cannot be removed.
  SetCurrentDirectoryA(run.base.Text());
  RemoveDirectoryA(run.private_.Text());
  run.private_.Release();
}

}  // namespace stub16
