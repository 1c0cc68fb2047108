// The launch phase: marker, command, start, and the wait for the setup program.
#include "launcher/launch.h"

#include "launcher/app.h"
#include "launcher/launcher_host.h"
#include "launcher/temp_directory.h"
#include "services/services.h"

namespace stub16 {

namespace {

bool Exists(const char* path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// True when nothing can still be running the file: it is gone or could be
// deleted now. A read-only file (or a directory) can never be deleted, so
// its state cannot be judged that way; waiting on it would never end.
bool Released(const char* path) {
  const DWORD attributes = GetFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) return true;
  return DeleteFile(path) != FALSE;
}

void PumpOneMessage() {
  MSG msg;
  if (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// How often the files are tried for deletion while the wait polls: each try
// asks the system who holds the file, which costs more than a look.
constexpr DWORD kProbeIntervalMs = 100;

// The setup program announces its work with `busy` (a directory it creates
// and removes at the end) and is over when `leftover` (a package file it may
// run) can be deleted. Two ends keep the launcher from waiting forever on a
// program that does not do so: a package without `leftover` has nothing
// running from it; and a program that ends without `busy` having appeared
// is given kAnnounceGraceMs more for it to appear (from a program it started),
// then the wait ends.
void WaitForSetup(const char* busy, const char* leftover, const char* program) {
  bool seen = false;
  bool gone = false;
  bool programDone = false;
  DWORD doneAt = 0;
  DWORD probedAt = GetTickCount() - kProbeIntervalMs;
  for (;;) {
    PumpOneMessage();
    if (TheApp() != nullptr && TheApp()->interrupted) return;  // the tree goes; the program is left to itself
    if (!seen && Exists(busy)) seen = true;
    if (seen && !Exists(busy)) gone = true;
    const DWORD now = GetTickCount();
    const bool probe = now - probedAt >= kProbeIntervalMs;
    if (probe) probedAt = now;
    if (gone) {
      if (probe && Released(leftover)) return;
    } else if (!seen) {
      if (!programDone && probe && Released(program)) {
        programDone = true;
        doneAt = now;
      }
      if (programDone && now - doneAt >= kAnnounceGraceMs) return;
    }
  }
}

void WriteMarker(const char* directory) {
  OwnedString marker;
  marker.Assign(directory);
  marker.Append("\\disk1\\viviviz.ini");
  // Only a package that carries the file gets the entry; none is created.
  const DWORD attributes = GetFileAttributes(marker.Text());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    WritePrivateProfileString("INSTALL", "ViViviz", "TRUE", marker.Get());
  }
}

// A path below the extraction directory: relative, without a drive, and
// with no component that climbs out of it.
bool StaysInTree(const char* program) {
  if (program == nullptr || *program == '\\' || *program == '/') return false;
  const char* part = program;
  for (const char* p = program;; ++p) {
    if (*p == ':') return false;
    if (*p == '\\' || *p == '/' || *p == '\0') {
      // Only dots: ".." climbs, and more dots may on some systems.
      bool dots = p - part >= 2;
      for (const char* q = part; q < p && dots; ++q) dots = *q == '.';
      if (dots) return false;
      if (*p == '\0') return true;
      part = p + 1;
    }
  }
}

bool IsHostProgram(const char* path) {
  const std::int16_t file = FileOpen(path, kOpenRead);
  if (file < 0) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  const std::uint16_t got = FileRead(file, head, sizeof head);
  FileClose(file);
  const bool elf = got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  return elf || script;
}

// A setup program of this host (ELF, or a script with "#!") from a package
// made where execute permission was not kept cannot be started as it was
// expanded. Its copy in the launcher's own fresh tree is given the owner's
// execute permission; nothing outside that tree is touched.
void MakeRunnable(const char* directory, const char* program) {
  if (!StaysInTree(program)) return;
  OwnedString path;
  path.Assign(directory);
  path.Append("\\");
  path.Append(program);
  CutAtDoubleBlank(path.Get());
  FileStatus status;
  if (PathStat(path.Text(), &status) != 0) {
    // Found as the start does it: a name without an extension may mean ".EXE".
    const char* leaf = path.Text();
    for (const char* p = leaf; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/') leaf = p + 1;
    }
    for (const char* p = leaf; *p != '\0'; ++p) {
      if (*p == '.') return;
    }
    path.Append(".EXE");
    if (PathStat(path.Text(), &status) != 0) return;
  }
  // The status shows the execute bit for any ".exe" name, so it cannot tell
  // whether the host would run the file: the bit is set whenever it is one.
  if ((status.mode & 0xF000) != 0x8000 || !IsHostProgram(path.Text())) return;
  PathSetMode(path.Text(), static_cast<std::uint16_t>(status.mode | 0x0040));
}

}  // namespace

void CutAtDoubleBlank(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) {
    if (p[0] == ' ' && p[1] == ' ') {
      *p = '\0';
      return;
    }
  }
}

void BuildCommand(const char* directory, const char* program, const char* arguments, OwnedString& command) {
  command.Assign(directory);
  command.Append("\\");
  command.Append(program != nullptr ? program : "");
  if (arguments != nullptr && *arguments != '\0') {
    command.Append(" ");
    command.Append(arguments);
  }
  CutAtDoubleBlank(command.Get());
}

std::int16_t OnLaunch(SetupApp& app) {
  const PackageInfo& p = app.package;
  WriteMarker(p.extractionDirectory.Text());

  // Built to its exact size, so no command is too long for its buffer.
  MakeRunnable(p.extractionDirectory.Text(), p.setupProgram.Text());
  OwnedString command;
  BuildCommand(p.extractionDirectory.Text(), p.setupProgram.Text(), p.arguments.Get(), command);
  if (StartSetupProgram(command.Text()) < 32) {
    OwnedString message;
    message.Assign("Failed to launch ");
    message.Append(command.Text());
    MessageBox(app.mainWindow, message.Text(), "Error", MB_OK);
    app.exitCode = kExitFailed;
    PostMessage(app.mainWindow, LM_CLEANUP, 0, 0);
    return 0;
  }

  OwnedString busy;
  TemporaryDirectory(busy);
  busy.Append("_ISTMP0.DIR");
  OwnedString leftover;
  leftover.Assign(p.extractionDirectory.Text());
  leftover.Append("\\DISK1\\_ISDEL.EXE");
  OwnedString program;
  program.Assign(p.extractionDirectory.Text());
  program.Append("\\");
  program.Append(p.setupProgram.Text());
  WaitForSetup(busy.Text(), leftover.Text(), program.Text());
  // The protocol can be over while the program is still on its way out;
  // until it has ended its own file cannot be deleted and the tree would stay.
  if (TheApp() == nullptr || !TheApp()->interrupted) WaitForSetupProgramEnd(kAnnounceGraceMs);

  PostMessage(app.mainWindow, LM_CLEANUP, 0, 0);
  return 0;
}

}  // namespace stub16
