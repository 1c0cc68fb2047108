#include "launcher/app.h"

#include "launcher/command_line.h"
#include "launcher/extract_dialog.h"
#include "launcher/gauge.h"
#include "launcher/launcher_host.h"

namespace stub16 {

namespace {

SetupApp* theApp = nullptr;

typedef BOOL(WINAPI* Ctl3dEntry)(HINSTANCE);

// GetProcAddress hands out a generic function pointer; the entry points take
// the instance handle.
Ctl3dEntry Ctl3dProc(HMODULE library, LPCSTR name) {
  FARPROC proc = GetProcAddress(library, name);
  return reinterpret_cast<Ctl3dEntry>(reinterpret_cast<void (*)()>(proc));
}

// The 3D-controls library is optional; without it the dialogs keep their
// plain look. The error mode keeps Windows from asking about a missing file.
void Load3dLibrary(SetupApp& app) {
  const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE library = Load3dControlsLibrary();
  // Windows reports failure as a value below 32.
  if (reinterpret_cast<UINT_PTR>(library) >= 32) {
    app.library3d = library;
    if (Ctl3dEntry reg = Ctl3dProc(library, "Ctl3dRegister")) reg(app.instance);
    if (Ctl3dEntry sub = Ctl3dProc(library, "Ctl3dAutoSubclass")) sub(app.instance);
  }
  SetErrorMode(previous);
}

}  // namespace

SetupApp* TheApp() { return theApp; }
void SetTheApp(SetupApp* app) { theApp = app; }

void SetupApp::Release3dLibrary() {
  if (library3d != NULL) {
    FreeLibrary(library3d);
    library3d = NULL;
  }
}

BOOL SetupApp::Init(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine) {
  if (AnotherLauncherRuns(hPrevInstance)) {
    // Another launcher runs and owns the expansion directory. Ending without
    // a word would look like a run that did its work.
    MessageBox(NULL, kAlreadyRunningText, kCaption, MB_OK);
    exitCode = kExitFailed;
    return FALSE;
  }
  instance = hInstance;
  Load3dLibrary(*this);

  if (ParseCommandLine(lpCmdLine, package) == 1) {
    MessageBox(NULL, kUsageText, kCaption, MB_OK);
    return FALSE;
  }

  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = hInstance;
  windowClass.hIcon = NULL;
  windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
  windowClass.hbrBackground = NULL;
  windowClass.lpszMenuName = NULL;
  windowClass.lpszClassName = kMainClass;
  if (RegisterClass(&windowClass) == 0) {
    exitCode = kExitFailed;
    return FALSE;
  }

  RegisterGaugeClass(hInstance);
  return TRUE;
}

int SetupApp::Run() {
  // Never shown: it only receives the phase messages and owns message boxes.
  mainWindow = CreateWindow(kMainClass, kCaption, WS_CAPTION | WS_SYSMENU | 0x0008, 0, 0, 0, 0, NULL, NULL,
                            instance, NULL);
  if (mainWindow == NULL) {
    // Without the window no phase can run: end cleanly instead of waiting
    // for messages that nobody will post.
    Release3dLibrary();
    return kExitFailed;
  }
  PostMessage(mainWindow, LM_READPACKAGE, 0, 0);
  MSG msg{};
  // GetMessage gives -1 on an error; that ends the loop as well.
  while (GetMessage(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  Release3dLibrary();
  // A loop that ended without WM_QUIT (nothing could come any more) still
  // reports an error met on the way.
  return exitCode != 0 ? exitCode : static_cast<int>(msg.wParam);
}

namespace {

// After an interrupt no phase starts its work: before the extraction the run
// simply ends; from the launch on, the expanded tree is removed first.
bool SkipPhase(SetupApp& app, UINT msg) {
  if (!app.interrupted || msg == LM_CLEANUP) return false;
  PostMessage(app.mainWindow, msg == LM_LAUNCH ? LM_CLEANUP : WM_CLOSE, 0, 0);
  return true;
}

bool IsPhase(UINT msg) { return msg >= LM_READPACKAGE && msg <= LM_LAUNCH; }

}  // namespace

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SetupApp* app = TheApp();
  if (app != nullptr) {
    if (IsPhase(msg) && SkipPhase(*app, msg)) return 0;
    switch (msg) {
      case LM_READPACKAGE:
        OnReadPackage(*app);
        return 0;
      case LM_CONFIRM:
        OnConfirm(*app);
        return 0;
      case LM_EXTRACT:
        OnExtract(*app);
        return 0;
      case LM_CLEANUP:
        OnCleanUp(*app);
        return 0;
      case LM_LAUNCH:
        OnLaunch(*app);
        return 0;
      case WM_ENDSESSION:
        if (wParam) {
          app->interrupted = true;
          app->exitCode = kExitFailed;
          StopExtraction();  // the member being written is dropped, not finished
        }
        return 0;
      default:
        break;
    }
  }
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(app != nullptr ? app->exitCode : 0);
      return 0;
    default:
      // WM_CLOSE included: DefWindowProc destroys the window.
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

int LauncherMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine) {
  RestrictLibrarySearch();
  SetupApp app;
  SetTheApp(&app);
  int result = 0;
  if (app.Init(hInstance, hPrevInstance, lpCmdLine)) {
    result = app.Run();
  } else {
    result = app.exitCode;
  }
  app.Release3dLibrary();  // when Init ended after loading it
  ReleasePrivateTemporaryDirectory();
  SetTheApp(nullptr);
  return result;
}

}  // namespace stub16
