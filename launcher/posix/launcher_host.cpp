// The launcher on the Windows API stand-in: the stand-in tells about another
// instance through hPrevInstance and gives a temporary directory that is
// private to the user already; there are no libraries to plant.
#include "launcher/launcher_host.h"

namespace stub16 {

void RestrictLibrarySearch() {}

bool AnotherLauncherRuns(HINSTANCE hPrevInstance) { return hPrevInstance != NULL; }

HMODULE Load3dControlsLibrary() { return LoadLibrary("ctl3d.dll"); }

int PrivateTemporaryDirectory(OwnedString& directory) { return directory.Empty() ? -1 : 0; }

void ReleasePrivateTemporaryDirectory() {}

}  // namespace stub16
