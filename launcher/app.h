// The launcher application: one SetupApp for the run, a hidden main window
// that receives the phase messages, and the chain of phases
//   read package -> confirm -> extract -> launch -> clean up -> close.
#pragma once

#include <cstdint>

#include "launcher/package_info.h"
#include "launcher/win_include.h"

namespace stub16 {

// Phase messages, posted to the main window with wParam 0 and lParam 0.
// Launching (1033) is numbered after cleaning up (1032).
constexpr UINT LM_READPACKAGE = WM_USER + 5;
constexpr UINT LM_CONFIRM = WM_USER + 6;
constexpr UINT LM_EXTRACT = WM_USER + 7;
constexpr UINT LM_CLEANUP = WM_USER + 8;
constexpr UINT LM_LAUNCH = WM_USER + 9;

inline constexpr const char* kMainClass = "ViViviz";
inline constexpr const char* kCaption = "Kyrrel Setup";
inline constexpr const char* kAlreadyRunningText = "Kyrrel Setup is already running.";

struct SetupApp {
  SetupApp() = default;
  ~SetupApp() = default;
  SetupApp(const SetupApp&) = delete;
  SetupApp& operator=(const SetupApp&) = delete;

  // Nonzero: run. 0: end at once (another instance, the usage box, or the
  // window class could not be registered); exitCode tells which.
  BOOL Init(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine);
  // Creates the hidden main window and runs the message loop; the exit code.
  int Run();
  // Frees the 3D-controls library if it is loaded (once).
  void Release3dLibrary();

  HINSTANCE instance = NULL;
  HWND mainWindow = NULL;
  WNDCLASS windowClass{};
  PackageInfo package;
  HMODULE library3d = NULL;
  // The exit code: 1 once the run has met an error (a box was shown, the
  // extraction failed, the run was interrupted), else 0.
  int exitCode = 0;
  // The session ends under the run (WM_ENDSESSION): work stops where it is,
  // nothing more is started, and the run ends after cleaning up.
  bool interrupted = false;
  // The extraction did not give the whole package (reported with a box).
  bool extractionFailed = false;
};

// The exit code of a run that ended on an error.
constexpr int kExitFailed = 1;

// The one application object, reached by the window and dialog procedures
// and the engine callbacks.
SetupApp* TheApp();
void SetTheApp(SetupApp* app);

// Everything WinMain does: construct the application, Init, Run, release.
int LauncherMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine);

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Reads the module path and the preamble and chooses the extraction
// directory (the temporary directory and "ViViviz" unless "-d" gave one).
// 0, or -1 with the package's error text set.
std::int16_t ReadPackage(PackageInfo& package, HINSTANCE hInstance);

// Phase handlers; each posts exactly one message when it ends.
std::int16_t OnReadPackage(SetupApp& app);
std::int16_t OnConfirm(SetupApp& app);
std::int16_t OnExtract(SetupApp& app);
std::int16_t OnLaunch(SetupApp& app);
std::int16_t OnCleanUp(SetupApp& app);

}  // namespace stub16
