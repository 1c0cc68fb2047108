#include "launcher/extract_dialog.h"

#include <cstring>

#include "engine/engine.h"
#include "launcher/app.h"
#include "launcher/extract_internal.h"
#include "launcher/gauge.h"
#include "launcher/preamble.h"
#include "launcher/resource.h"
#include "launcher/text_join.h"

namespace stub16 {

namespace {

// The launcher extracts once per run, so this state starts empty and is
// never reset.
struct ExtractionState {
  HWND dialog = NULL;
  HWND notify = NULL;
  WPARAM progressId = 0;
  WPARAM fileId = 0;
  WPARAM queryId = 0;
  std::uint32_t total = 0;
  std::uint64_t bytesDone = 0;
  char lastName[256] = {};
  const char* questionName = nullptr;
  bool overwriteAll = false;
  bool cancel = false;
  // The answer to the current question: the result of dialog 102, or 0 when
  // no dialog was shown because All had been answered before.
  INT_PTR answer = 0;
};

ExtractionState state;

void PumpOneMessage() {
  MSG msg;
  if (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void CentreOnScreen(HWND hDlg) {
  RECT rc;
  GetClientRect(hDlg, &rc);
  const std::int16_t w = static_cast<std::int16_t>(rc.right);
  const std::int16_t h = static_cast<std::int16_t>(rc.bottom);
  const std::int16_t x = static_cast<std::int16_t>(static_cast<std::int16_t>(GetSystemMetrics(SM_CXSCREEN) - w) / 2);
  const std::int16_t y = static_cast<std::int16_t>(static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN) - h) / 2);
  // The outer size becomes the former client size, as it always has.
  MoveWindow(hDlg, x, y, w, h, FALSE);
}

void RunExtraction(HWND hDlg) {
  SetupApp& app = *TheApp();
  ArchiveSession archive;
  if (archive.Open(app.package.modulePath.Get()) < 0) {
    MessageBox(hDlg, "Failed to OpenArchive", "Error", MB_OK);
  } else {
    SetExtractionTotal(app.package.totalSize);
    InstallCallbacks(hDlg, CMD_PROGRESS, CMD_CURRENT_FILE, CMD_QUERY_OVERWRITE);
    if (ExtractAll(app.package.extractionDirectory.Get()) == -1) {
      MessageBox(hDlg, "Failed to process archive", "Error", MB_OK);
    }
  }
  PostMessage(hDlg, WM_COMMAND, CMD_DONE, 0);
  archive.Close();  // also removes both callbacks
}

void AskOverwrite(HWND hDlg, LPARAM name) {
  state.answer = 0;
  if (state.overwriteAll) return;
  state.questionName = reinterpret_cast<const char*>(name);
  state.answer = DialogBox(TheApp()->instance, MAKEINTRESOURCE(IDD_FILE_EXISTS), hDlg, FileExistsDialogProc);
  if (state.answer == IDC_ALL) state.overwriteAll = true;
}

}  // namespace

void ResetExtractionForTests() { state = ExtractionState{}; }

void SetExtractionTotal(std::uint32_t total) { state.total = total; }

std::int16_t ProgressPercent(std::uint64_t done, std::uint32_t total) {
  if (total == 0) return 0;
  if (done > total) done = total;
  return static_cast<std::int16_t>(done * 100 / total);
}

void InstallCallbacks(HWND window, WPARAM progressId, WPARAM fileId, WPARAM queryId) {
  SetCallback(kSlotEvent, OnEngineEvent);
  if (queryId != 0) SetCallback(kSlotQuery, OnEngineQuery);
  state.notify = window;
  state.progressId = progressId;
  state.fileId = fileId;
  state.queryId = queryId;
}

std::int16_t ExtractAll(const char* directory) {
  AddSelection("*", directory);  // a refused selection leaves every member unclaimed
  return ProcessArchive() < 0 ? std::int16_t{-1} : std::int16_t{0};
}

std::int16_t OnEngineEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  (void)value;
  PumpOneMessage();
  if (state.cancel) {
    record->status = 1;  // stop after this member; the gauge stays where it is
    return 0;
  }
  if (code == kEvExpandProgress) {
    if (state.fileId != 0 && std::strcmp(record->name, state.lastName) != 0) {
      JoinText(state.lastName, sizeof state.lastName, {record->name});
      SendMessage(state.notify, WM_COMMAND, state.fileId, reinterpret_cast<LPARAM>(state.lastName));
    }
  } else if (code == kEvExpanded) {
    if (state.total != 0 && state.progressId != 0) {
      state.bytesDone += record->originalSize;
      if (state.bytesDone > state.total) state.bytesDone = state.total;
      SendMessage(state.notify, WM_COMMAND, state.progressId, ProgressPercent(state.bytesDone, state.total));
    }
  }
  PumpOneMessage();
  return 0;
}

std::int16_t OnEngineQuery(MemberRecord* record, std::int16_t code, std::int32_t value) {
  (void)code;
  (void)value;
  SendMessage(state.notify, WM_COMMAND, state.queryId, reinterpret_cast<LPARAM>(record->name));
  if (state.cancel) {
    record->status = 1;
    return 0;
  }
  // Yes, All, or no question after All: overwrite. A question that could not
  // be asked (the dialog failed to open) keeps the existing file.
  if (state.answer == IDC_NO || state.answer < 0) return 0;
  return 1;
}

INT_PTR CALLBACK ExtractDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    state.dialog = hDlg;
    CentreOnScreen(hDlg);
    char text[256];
    JoinText(text, sizeof text, {"Preparing to run ", TheApp()->package.setupProgram.Get()});
    SendDlgItemMessage(hDlg, IDC_TEXT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    PostMessage(hDlg, WM_COMMAND, CMD_EXTRACT, 0);
    return FALSE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (wParam) {
    case CMD_EXTRACT:
      RunExtraction(hDlg);
      return TRUE;
    case CMD_PROGRESS:
      SendDlgItemMessage(hDlg, IDC_GAUGE, WM_COMMAND, CMD_GAUGE_SET, lParam);
      return TRUE;
    case CMD_CURRENT_FILE:
      return TRUE;  // the dialog shows no file names
    case CMD_QUERY_OVERWRITE:
      AskOverwrite(hDlg, lParam);
      return TRUE;
    case CMD_DONE:
      EndDialog(hDlg, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK FileExistsDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (msg == WM_INITDIALOG) {
    char text[256];
    JoinText(text, sizeof text, {state.questionName, " already exists.  Overwrite?"});
    SendDlgItemMessage(hDlg, IDC_TEXT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return TRUE;  // the focus goes to the default button, Yes
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (wParam) {
    case IDCANCEL:  // also Esc and Close on the system menu
      state.cancel = true;
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case IDC_ALL:
    case IDC_YES:
    case IDC_NO:
      EndDialog(hDlg, static_cast<INT_PTR>(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

std::int16_t OnExtract(SetupApp& app) {
  // Whatever the dialog reports, a failure to open it included, the chain goes on.
  DialogBox(app.instance, MAKEINTRESOURCE(IDD_PROGRESS), app.mainWindow, ExtractDialogProc);
  PostMessage(app.mainWindow, app.package.extractOnly ? WM_CLOSE : LM_LAUNCH, 0, 0);
  return 0;
}

}  // namespace stub16
