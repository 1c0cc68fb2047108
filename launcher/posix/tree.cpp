// The expanded tree and the setup program on the Windows API stand-in: its
// calls take paths of any length, never follow a link when deleting or
// removing one, and report a link with FILE_ATTRIBUTE_REPARSE_POINT.
#include "launcher/launcher_host.h"
#include "platform/win/win_kernel.h"

namespace stub16 {

DWORD PathAttributes(const char* path) { return GetFileAttributes(path); }

BOOL MakeDirectoryAt(const char* path) { return CreateDirectory(path, NULL); }

BOOL EnterDirectory(const char* path) { return SetCurrentDirectory(path); }

DWORD TreeEntryAttributes(const char* path) { return GetFileAttributes(path); }

BOOL RemoveTreeEntry(const char* path, DWORD attributes, bool writable) {
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectory(path);
  if (writable && !link && (attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFile(path);
}

bool ListTreeEntries(const char* directory, TreeVisitor visit, void* context) {
  OwnedString pattern;
  pattern.Assign(directory);
  pattern.Append("\\*.*");
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(pattern.Text(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    visit(context, found.cFileName, found.dwFileAttributes);
  } while (FindNextFile(search, &found));
  FindClose(search);
  return true;
}

UINT StartSetupProgram(const char* command) { return WinExec(command, SW_HIDE); }

void WaitForSetupProgramEnd(DWORD boundMs) {
  const DWORD started = GetTickCount();
  while (win::AnyProgramRunning() && GetTickCount() - started < boundMs) Sleep(10);
}

}  // namespace stub16
