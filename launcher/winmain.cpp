// The program's entry. Everything but this file is in the launcher library,
// so tests can drive the application without a process of its own.
#include "launcher/app.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  (void)nCmdShow;  // the main window is never shown
  return stub16::LauncherMain(hInstance, hPrevInstance, lpCmdLine);
}
