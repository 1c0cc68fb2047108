// What the KERNEL files of the stand-in share: the module's path, the copy
// rule of the string-returning calls, the programs WinExec started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win/windows.h"

namespace stub16::win {

// Host path of the running program (or of the override a test set).
bool ModuleHostPath(std::string* out);
// Copies text and its terminator when it fits and returns its length;
// otherwise writes nothing and returns the size needed, terminator included
// (GetTempPath, GetCurrentDirectory).
DWORD CopyOut(const std::string& text, LPSTR out, DWORD size);

// Where the per-user temporary directory is made when $TMPDIR is not set
// (tests); null restores /tmp.
void SetPrivateTempBase(const char* base);

// Programs started by WinExec: each leads a process group of its own.
// `image` is the file that was started (the script, for one run through
// its interpreter).
void RecordProgram(pid_t pid, const char* image);
// True while the file is the program, a mapped image or an open file of a
// running process started by WinExec or of its process group, or the file
// a started process was started from while that process runs.
bool FileInUseByProgram(const char* hostPath);
// True while a started program or a process of its group runs.
bool AnyProgramRunning();
// The process ids of the programs started so far (tests).
std::vector<pid_t> StartedPrograms();

}  // namespace stub16::win
