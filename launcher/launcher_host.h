// What the launcher does differently on a real Windows and on the Windows
// API stand-in: finding another running launcher, where libraries may come
// from, whose temporary directory the run uses, how the expanded tree is
// made and removed, and how the setup program is started and waited for.
// One implementation per host, in launcher/posix/ and launcher/windows/;
// both use Windows API names only.
#pragma once

#include "launcher/owned_string.h"
#include "launcher/win_include.h"

namespace stub16 {

// Called first of all, before anything may load a library: no library is
// ever taken from the current directory or from beside the package.
void RestrictLibrarySearch();

// True when another launcher runs for this user. The stand-in tells through
// hPrevInstance; on Win32 that is always null, and a named object held for
// the life of the process tells instead.
bool AnotherLauncherRuns(HINSTANCE hPrevInstance);

// The optional 3D-controls library: NULL (or a value below 32, as the 16-bit
// call gave it) when there is none.
HMODULE Load3dControlsLibrary();

// `directory` holds the system's temporary directory, ending in "\"; on
// return it holds the run's own directory, also ending in "\". The first
// call makes it where the host does not give a private one already; later
// calls give the same. 0, or -1 (the holder then empty).
int PrivateTemporaryDirectory(OwnedString& directory);

// At the end of the run: the run's own directory goes when it is empty (a
// setup program may still use what it left there).
void ReleasePrivateTemporaryDirectory();

// Paths of any length (a member name of 254 characters below a deep
// directory is longer than the ANSI calls of Windows take).

// GetFileAttributes of `path`, links followed as usual.
DWORD PathAttributes(const char* path);
// CreateDirectory of `path`: nonzero when it was made.
BOOL MakeDirectoryAt(const char* path);
// SetCurrentDirectory to `path`: nonzero when it is the current directory.
BOOL EnterDirectory(const char* path);

// The expanded tree's own entries, reached so that nothing is ever done
// through a link to what it leads to.

// Attributes of the entry at `path`. An entry that is a link, or that the
// system opens as another file than the one named (a link the host shows
// as the file it leads to), has FILE_ATTRIBUTE_REPARSE_POINT set.
// INVALID_FILE_ATTRIBUTES when there is none.
DWORD TreeEntryAttributes(const char* path);

// Removes the entry at `path` itself: a file, an empty directory or a link,
// never what a link leads to; `attributes` are its TreeEntryAttributes.
// With `writable` a read-only file is made writable first (a link is never
// changed). An entry that cannot go without acting through a link stays.
BOOL RemoveTreeEntry(const char* path, DWORD attributes, bool writable);

// Calls `visit` with the name and attributes of each entry of `directory`
// ("." and ".." included where the host lists them). False when the
// directory cannot be listed.
using TreeVisitor = void (*)(void* context, const char* name, DWORD attributes);
bool ListTreeEntries(const char* directory, TreeVisitor visit, void* context);

// Starts the setup program as WinExec(command, SW_HIDE) does, with the same
// results (33 when started, below 32 on failure), and keeps what is needed
// to wait for it.
UINT StartSetupProgram(const char* command);

// Waits at most `boundMs` for the program StartSetupProgram started to have
// ended: its file cannot be deleted while it is still exiting.
void WaitForSetupProgramEnd(DWORD boundMs);

}  // namespace stub16
