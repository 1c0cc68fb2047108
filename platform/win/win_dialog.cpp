// Modal dialogs from the resource script's templates: creation, the dialog
// procedure's frame, the keyboard interface and the modal loop.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/stand_in.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_presenter.h"

namespace stub16::win {
namespace {

// Ignored answers before a dialog counts as stuck: each one was a button
// press that did not end it.
constexpr int kMaxIdleRounds = 8;

// Holds pointers only, never copies. The list is built on first use, so templates can also be
// registered from another file's static initialisers.
std::vector<const DialogTemplate*>& ExtraTemplates() {
  static std::vector<const DialogTemplate*> extra;
  return extra;
}

// Folds ASCII letters only. The loop stops at the end of the shorter name, and the last comparison
// then tells "Ab" from "Abc".
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool Matches(const DialogTemplate& t, LPCSTR name) {
  // This test must come first: such a name is a small number in a pointer's place, and reading
  // name[0] would follow it as an address. MAKEINTRESOURCE(100) and the string "#100" both select
  // id 100.
  if (IS_INTRESOURCE(name)) return t.id == static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  if (name[0] == '#') return t.id == std::atoi(name + 1);
  return t.name && SameName(t.name, name);
}

// Gives one spelling for both numeric forms, so 100 and "#100" are both recorded as "100" in the
// dialog's state.
std::string ResourceName(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<std::uintptr_t>(name));
  if (name[0] == '#') return name + 1;
  return name;
}

HWND FirstTabStop(const Window& dlg) {
  for (HWND child : dlg.children) {
    const Window* c = LiveWindow(child);
    if (c && (c->style & WS_TABSTOP) && c->visible && c->enabled) return child;
  }
  return nullptr;
}

// Climbs the parent links from hwnd; the dialog itself counts. The climb ends at a window without
// WS_CHILD, so a separate top-level window is not taken for part of the dialog even if its parent
// link leads there.
bool IsDescendant(HWND hDlg, HWND hwnd) {
  for (const Window* w = LiveWindow(hwnd); w; w = LiveWindow(w->parent)) {
    if (w->handle == hDlg) return true;
    if (!(w->style & WS_CHILD)) break;
  }
  return false;
}

// Reports the click straight to the dialog without passing through the button's window procedure.
// A disabled button blocks it, but a missing one does not: the command is then sent with a null
// handle, which is how Esc can cancel a dialog that has no Cancel button.
void Press(HWND hDlg, int id) {
  HWND button = GetDlgItem(hDlg, id);
  const Window* b = LiveWindow(button);
  if (b && !b->enabled) return;
  SendMessage(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The high word tells whether the low word holds an id at all; a dialog without a default button
// answers 0, and Enter then counts as IDOK.
int DefaultId(HWND hDlg) {
  LRESULT def = SendMessage(hDlg, DM_GETDEFID, 0, 0);
  return HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
}

// Builds the dialog hidden, attaches its state, creates the controls in template order, sends
// WM_INITDIALOG and only then shows it. Returns null if the window or one of its controls cannot
// be made; the half-built dialog is destroyed in that case.
HWND CreateFromTemplate(const DialogTemplate& t, const std::string& resource, HINSTANCE instance, HWND owner,
                        DLGPROC proc, LPARAM param) {
  const char* className = t.className ? t.className : "#32770";
  // Never becomes a real window: it only lends style and class to OuterSize, because a template
  // gives the size of the client area while CreateWindowEx wants the outer size.
  Window probe;
  probe.style = t.style;
  probe.exStyle = t.exStyle;
  probe.cls = FindClass(className);
  int width, height;
  OuterSize(probe, DluToPixelsX(t.cx), DluToPixelsY(t.cy), &width, &height);
  int x = DluToPixelsX(t.x), y = DluToPixelsY(t.y);
  if (t.style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  } else if (const Window* o = LiveWindow(owner); o && !(t.style & DS_ABSALIGN)) {
    POINT origin = ClientOrigin(*o);  // a template's position is relative to its owner
    x += origin.x;
    y += origin.y;
  }
  // WS_VISIBLE is held back so that the dialog procedure can fill the controls in WM_INITDIALOG
  // before anything appears.
  HWND hDlg = CreateWindowEx(t.exStyle, className, t.caption, t.style & ~static_cast<DWORD>(WS_VISIBLE), x, y,
                             width, height, owner, nullptr, instance, nullptr);
  Window* dlg = LiveWindow(hDlg);
  if (!dlg) return nullptr;
  // Until this state exists, DialogWindowProc hands messages to DefWindowProc, so the dialog
  // procedure does not see those sent during window creation.
  dlg->dialog = std::make_unique<DialogState>();
  dlg->dialog->proc = proc;
  dlg->dialog->resource = resource;
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  if (t.style & DS_SETFONT) SendMessage(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const ControlTemplate& c = t.controls[i];
    HWND control = CreateWindowEx(c.exStyle, c.className, c.text, c.style | WS_CHILD, DluToPixelsX(c.x),
                                  DluToPixelsY(c.y), DluToPixelsX(c.cx), DluToPixelsY(c.cy), hDlg,
                                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(c.id)), instance, nullptr);
    if (!control) {  // a control that cannot be made fails the whole dialog, as on Windows
      DestroyWindow(hDlg);
      return nullptr;
    }
    SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const Window* made = LiveWindow(control);
    // The first default push button wins; 0 means none has been found yet, so later ones leave
    // defId alone.
    if (dlg->dialog->defId == 0 && made && made->cls->kind == ControlKind::Button &&
        (made->style & 0x0F) == BS_DEFPUSHBUTTON)
      dlg->dialog->defId = c.id;
  }
  HWND focus = FirstTabStop(*dlg);
  // A nonzero answer asks for the focus to go to the first tab stop; zero leaves it where the
  // dialog procedure put it.
  if (SendMessage(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus) SetFocus(focus);
  dlg = LiveWindow(hDlg);
  // The procedure may already have called EndDialog or destroyed the window, hence the new lookup;
  // an ended dialog is not shown.
  if (dlg && !dlg->dialog->ended && (t.style & WS_VISIBLE)) ShowWindow(hDlg, SW_SHOW);
  return hDlg;
}

// Drains the message queue first and asks the presenter for a button only when the queue is empty.
// EndDialog merely marks the dialog; the loop sees the mark, and the window is destroyed here
// after its result has been read.
INT_PTR RunModal(HWND hDlg, HWND owner) {
  Window* dlg = LiveWindow(hDlg);
  dlg->dialog->modal = true;
  // EnableWindow returns nonzero for a window that was already disabled, so this is true only if
  // the owner was enabled until now. An owner disabled by someone else thus stays disabled at the
  // end.
  bool ownerDisabled = owner && LiveWindow(owner) && !EnableWindow(owner, FALSE);
  if (!dlg->dialog->ended) NotifyDialogOpened(*dlg);
  int idleRounds = 0;
  // Looked up anew each round, because any handler run from the loop may destroy the dialog.
  while ((dlg = LiveWindow(hDlg)) != nullptr && !dlg->dialog->ended) {
    MSG m;
    if (TakeMessage(&m, nullptr, 0, 0)) {
      if (m.message == WM_QUIT) {  // for the program's own loop: the dialog gives way
        // The quit message was taken off the queue above, so it is posted again; otherwise the
        // program's own loop would never end.
        PostQuitMessage(static_cast<int>(m.wParam));
        dlg->dialog->result = 0;
        break;
      }
      // A queued message counts as progress, so only button presses in an unbroken row add up to a
      // stall.
      idleRounds = 0;
      if (!IsDialogMessage(hDlg, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      continue;
    }
    // Nothing to do: this is where a person acts on the dialog.
    int id = idleRounds < kMaxIdleRounds ? AskDialog(*dlg) : 0;
    if (id == 0 && idleRounds == 0) id = IDCANCEL;  // no buttons: the Esc key
    // With a limit of 8, eight presses in a row may go unheeded; the ninth round no longer asks,
    // gets id 0 and ends the dialog with -1. An id of 0 after an earlier press ends it at once.
    if (id == 0 || ++idleRounds > kMaxIdleRounds) {
      NotifyDialogStall(*dlg);
      EndDialog(hDlg, -1);
      break;
    }
    Press(hDlg, id);
  }
  INT_PTR result = -1;
  if ((dlg = LiveWindow(hDlg)) != nullptr) {
    result = dlg->dialog->result;
    NotifyDialogClosed(*dlg, result);
  }
  // The owner is enabled before the dialog is destroyed, the usual order on Windows, so that it
  // can take the focus back below.
  if (ownerDisabled) EnableWindow(owner, TRUE);
  if (dlg) DestroyWindow(hDlg);
  if (LiveWindow(owner)) SetFocus(owner);
  return result;
}

// Default handling of dialog messages the dialog procedure left alone.
LRESULT DefaultDialogMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (!w || !w->dialog) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_SETFONT:
      return 0;
    case WM_CLOSE:
      // Posted rather than sent: closing becomes an ordinary Cancel command that the dialog
      // procedure handles on a later turn of the message loop.
      PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    case DM_GETDEFID:
      return w->dialog->defId ? MAKELRESULT(w->dialog->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      w->dialog->defId = static_cast<int>(wParam);
      return TRUE;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
  if (!name) return nullptr;
  for (const DialogTemplate* t : ExtraTemplates()) {
    if (Matches(*t, name)) return t;
  }
  for (std::size_t i = 0; i < kDialogTemplateCount; ++i) {
    if (Matches(kDialogTemplates[i], name)) return &kDialogTemplates[i];
  }
  return nullptr;
}

// Insertion at the front, together with the first match winning in FindDialogTemplate, gives the
// newest template precedence.
void AddDialogTemplate(const DialogTemplate* t) { ExtraTemplates().insert(ExtraTemplates().begin(), t); }

// The dialog procedure sees each message first, and what it declines goes to the default handling.
// Its return value only says whether it handled the message; the actual result is msgResult,
// except for WM_INITDIALOG, whose return value is passed on.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (w && w->dialog && w->dialog->proc) {
    INT_PTR handled = w->dialog->proc(hwnd, msg, wParam, lParam);
    if (handled) {
      if (msg == WM_INITDIALOG) return handled;
      // The procedure may have destroyed the dialog, so the old pointer cannot be trusted here.
      w = LiveWindow(hwnd);
      return w && w->dialog ? w->dialog->msgResult : 0;
    }
    if (msg == WM_INITDIALOG) return 0;  // FALSE: the procedure set the focus itself
  }
  return DefaultDialogMessage(hwnd, msg, wParam, lParam);
}

BOOL HandleDialogKey(HWND hDlg, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return FALSE;  // characters and key-ups go to their window
  WPARAM key = msg.wParam;
  const Window* focus = LiveWindow(GetFocus());
  bool onButton = focus && IsDescendant(hDlg, focus->handle) && IsPushButton(*focus);
  switch (key) {
    case VK_ESCAPE:
      Press(hDlg, IDCANCEL);
      return TRUE;
    case VK_RETURN:
      // A focused push button takes Enter ahead of the default button.
      Press(hDlg, onButton ? focus->id : DefaultId(hDlg));
      return TRUE;
    case VK_SPACE:
      if (onButton) Press(hDlg, focus->id);
      return TRUE;
    case VK_TAB: {
      const Window* dlg = LiveWindow(hDlg);
      if (!dlg) return TRUE;
      std::vector<HWND> stops;
      for (HWND child : dlg->children) {
        const Window* c = LiveWindow(child);
        if (c && (c->style & WS_TABSTOP) && c->visible && c->enabled) stops.push_back(child);
      }
      if (stops.empty()) return TRUE;
      // Focus outside the list starts at the first stop. With three stops and focus on the last,
      // (2 + 1) % 3 wraps round to 0.
      std::size_t next = 0;
      for (std::size_t i = 0; i < stops.size(); ++i) {
        if (focus && stops[i] == focus->handle) next = (i + 1) % stops.size();
      }
      SetFocus(stops[next]);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace stub16::win

using namespace stub16::win;

INT_PTR WINAPI DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const DialogTemplate* t = FindDialogTemplate(name);
  if (!t) {
    GetState().lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
    return -1;
  }
  if (owner && !LiveWindow(owner)) {
    GetState().lastError = ERROR_INVALID_WINDOW_HANDLE;
    return -1;
  }
  HWND hDlg = CreateFromTemplate(*t, ResourceName(name), instance, owner, proc, param);
  if (!hDlg) return -1;
  return RunModal(hDlg, owner);
}

// May be called as early as WM_INITDIALOG: the modal loop is then not entered, yet RunModal still
// returns this result.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR result) {
  Window* w = LiveWindow(hDlg);
  if (!w || !w->dialog) return FALSE;
  w->dialog->ended = true;
  w->dialog->result = result;
  w->visible = false;  // hidden at once; the modal loop destroys it
  return TRUE;
}

BOOL WINAPI IsDialogMessage(HWND hDlg, LPMSG msg) {
  if (!msg || !LiveWindow(hDlg) || !IsDescendant(hDlg, msg->hwnd)) return FALSE;
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR;
  if (key && HandleDialogKey(hDlg, *msg)) return TRUE;
  DispatchMessage(msg);
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int id) {
  const Window* dlg = LiveWindow(hDlg);
  if (!dlg) return nullptr;
  for (HWND child : dlg->children) {
    const Window* c = LiveWindow(child);
    if (c && c->id == id) return child;
  }
  return nullptr;
}

// A window without WS_CHILD has no control id, so it answers 0.
int WINAPI GetDlgCtrlID(HWND hwnd) {
  const Window* w = LiveWindow(hwnd);
  return w && (w->style & WS_CHILD) ? w->id : 0;
}

BOOL WINAPI SetDlgItemText(HWND hDlg, int id, LPCSTR text) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SetWindowText(item, text) : FALSE;
}

UINT WINAPI GetDlgItemText(HWND hDlg, int id, LPSTR out, int max) {
  HWND item = GetDlgItem(hDlg, id);
  if (!item) {
    // Leaves an empty string rather than the buffer's old contents when the control is missing.
    if (out && max > 0) out[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowText(item, out, max));
}

// A missing control gives 0, which callers cannot tell from a genuine answer of 0.
LRESULT WINAPI SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

// Runs the dialog procedure again, so it belongs in the window procedure of a private dialog
// class; a dialog procedure that calls it would recurse.
LRESULT WINAPI DefDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DialogWindowProc(hDlg, msg, wParam, lParam);
}
