// The application frame: a run that cannot create its main window ends at
// once instead of waiting for phase messages nobody can post; runs that end
// early on an error say so in their exit code.
#include <gtest/gtest.h>

#include "launcher/app.h"

namespace stub16 {
namespace {

TEST(LauncherApp, RunWithoutAMainWindowEndsAtOnceWithAnErrorCode) {
  SetupApp app;
  SetTheApp(&app);
  // Init was never called: the class "ViViviz" is not registered, so the
  // main window cannot be created.
  EXPECT_EQ(app.Run(), kExitFailed);
  EXPECT_EQ(app.mainWindow, nullptr);
  SetTheApp(nullptr);
}

TEST(LauncherApp, SecondInstanceEndsInInitBeforeAnythingIsSetUp) {
  SetupApp app;
  SetTheApp(&app);
  char line[] = "-h";  // would show the usage box if Init got that far
  EXPECT_EQ(app.Init(NULL, reinterpret_cast<HINSTANCE>(1), line), FALSE);
  EXPECT_EQ(app.exitCode, kExitFailed);
  EXPECT_EQ(app.package.extractOnly, 0);
  EXPECT_EQ(app.library3d, nullptr);
  SetTheApp(nullptr);
}

}  // namespace
}  // namespace stub16
