// What the launcher does differently on a real Windows and on the Windows
// API stand-in: finding another running launcher, where libraries may come
// from, and whose temporary directory the run uses. One implementation per
// host, in launcher/posix/ and launcher/windows/; both use Windows API names
// only.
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

}  // namespace stub16
