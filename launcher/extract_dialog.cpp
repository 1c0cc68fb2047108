#include "launcher/extract_dialog.h"

#include <cstring>

#include "engine/engine.h"
#include "launcher/app.h"
#include "launcher/extract_internal.h"
#include "launcher/gauge.h"
#include "launcher/launch.h"
#include "launcher/launcher_host.h"
#include "launcher/make_directories.h"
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
  // A member could not be expanded (the engine reported it and went on).
  bool failed = false;
  // The run was interrupted: the member being written is dropped.
  bool stop = false;
  // The engine is given paths relative to the extraction directory; the
  // question shows the directory in front of them, as a person knows it.
  const char* questionPrefix = "";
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

// What the engine reports when a member it was asked for could not be put
// in place: an error of its own (negative codes: no room, no file, a bad
// name, a damaged member ...), a rename that failed, a method it cannot
// expand. The run must not go on as if the tree were complete.
bool MemberFailed(std::int16_t code) { return code < 0 || code == kEvRenameFailed || code == kEvUnknownMethod; }

// Expands every member into `directory`. The engine builds each output path
// as its destination and the member's name in a field of limited size, so a
// long directory would leave too little room for long names; on the current
// drive it works from inside the directory instead, with "." as its
// destination, and the current directory is given back afterwards. With `fresh` (the run's own directory
// in the temporary directory) whatever an earlier run left there goes first:
// its setup program must find exactly this package's files. 0, or -1 when
// the extraction failed.
std::int16_t ExtractInto(const char* directory, bool fresh) {
  // No directory ("-d" alone): the selection is refused and nothing is expanded.
  if (directory == nullptr || *directory == '\0') return ExtractAll(directory);

  OwnedString target;
  if (target.Assign(directory) == nullptr) return -1;
  if (fresh && ClearDirectory(target.Text()) < 0) return -1;
  // The run's own directory is named as the engine names what it makes; one
  // the user typed after "-d" is made as typed.
  if (MakeDirectories(target.Get(), fresh) < 0) return -1;
  // The run's own directory is a real one, never a link to elsewhere.
  if (fresh && (TreeEntryAttributes(target.Text()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return -1;

  OwnedString previous;
  previous.ReserveReplace(MAX_PATH);
  DWORD length = previous.Get() != nullptr ? GetCurrentDirectory(MAX_PATH + 1, previous.Get()) : 0;
  if (length > MAX_PATH) {
    previous.ReserveReplace(length);
    length = previous.Get() != nullptr ? GetCurrentDirectory(length + 1, previous.Get()) : 0;
  }
  // Another drive keeps its own path: its figures (a removable disk's room)
  // belong to paths on it, and relative paths here stay on the current drive.
  const char* given = target.Text();
  const char* current = previous.Text();
  const bool otherDrive = given[0] != '\0' && given[1] == ':' &&
                          (length == 0 || current[1] != ':' || (given[0] | 0x20) != (current[0] | 0x20));
  if (otherDrive) return ExtractAll(given);
  if (!EnterDirectory(given)) return -1;

  OwnedString prefix;
  prefix.Assign(target.Text());
  const char last = target.Text()[std::strlen(target.Text()) - 1];
  if (last != '\\' && last != '/' && last != ':') prefix.Append("\\");
  state.questionPrefix = prefix.Text();
  const std::int16_t result = ExtractAll(".");
  state.questionPrefix = "";
  if (length != 0) EnterDirectory(previous.Text());
  return result;
}

void RunExtraction(HWND hDlg) {
  SetupApp& app = *TheApp();
  const PackageInfo& p = app.package;
  ArchiveSession archive;
  if (archive.Open(p.modulePath.Get()) < 0) {
    MessageBox(hDlg, "Failed to OpenArchive", "Error", MB_OK);
    app.extractionFailed = true;
  } else {
    SetExtractionTotal(p.totalSize);
    InstallCallbacks(hDlg, CMD_PROGRESS, CMD_CURRENT_FILE, CMD_QUERY_OVERWRITE);
    const bool failed = ExtractInto(p.extractionDirectory.Get(), p.extractOnly == 0) < 0 || state.failed;
    // An interrupted run stops by request; it is no failure to report.
    if (failed && !app.interrupted) {
      MessageBox(hDlg, "Failed to process archive", "Error", MB_OK);
      app.extractionFailed = true;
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
  if (state.answer == IDC_ANSWER_ALL) state.overwriteAll = true;
}

}  // namespace

void ResetExtractionForTests() { state = ExtractionState{}; }

void StopExtraction() { state.stop = true; }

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
  if (MemberFailed(code)) state.failed = true;
  PumpOneMessage();
  if (state.stop) {
    // Cancelled at once: the engine drops the member it is writing.
    record->status = kStatusCancel;
    return 0;
  }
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
  if (state.stop) {
    record->status = kStatusCancel;
    return 0;
  }
  if (state.cancel) {
    record->status = 1;
    return 0;
  }
  // Yes, All, or no question after All: overwrite. A question that could not
  // be asked (the dialog failed to open) keeps the existing file.
  if (state.answer == IDC_ANSWER_NO || state.answer < 0) return 0;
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
  // The command is the low word; the high word says where it came from.
  switch (LOWORD(wParam)) {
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
    // The engine's name is relative to the extraction directory (".\\...").
    const char* name = state.questionName != nullptr ? state.questionName : "";
    const char* prefix = "";
    if (name[0] == '.' && name[1] == '\\') {
      prefix = state.questionPrefix;
      name += 2;
    }
    JoinText(text, sizeof text, {prefix, name, " already exists.  Overwrite?"});
    SendDlgItemMessage(hDlg, IDC_TEXT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return TRUE;  // the focus goes to the default button, Yes
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDCANCEL:  // also Esc and Close on the system menu
      state.cancel = true;
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case IDC_ANSWER_ALL:
    case IDC_ANSWER_YES:
    case IDC_ANSWER_NO:
      EndDialog(hDlg, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

std::int16_t OnExtract(SetupApp& app) {
  // The dialog ends with 1 once the extraction has run; anything else means
  // it never did.
  if (DialogBox(app.instance, MAKEINTRESOURCE(IDD_PROGRESS), app.mainWindow, ExtractDialogProc) != 1 &&
      !app.extractionFailed && !app.interrupted) {
    MessageBox(app.mainWindow, "Failed to process archive", "Error", MB_OK);
    app.extractionFailed = true;
  }
  // A setup program started on an incomplete tree would install it as it
  // is: after a failure (or an interrupt) the tree only goes.
  const bool complete = !app.extractionFailed && !app.interrupted;
  if (!complete) app.exitCode = kExitFailed;
  UINT next = LM_LAUNCH;
  if (app.package.extractOnly) {
    next = WM_CLOSE;
  } else if (!complete) {
    next = LM_CLEANUP;
  }
  PostMessage(app.mainWindow, next, 0, 0);
  return 0;
}

}  // namespace stub16
