// What the observer sees and does: each modal dialog the launcher opens
// (DialogBoxParamA) runs behind a dialog procedure of the observer's that
// reports its opening, its texts and its gauge and presses the scripted
// button once the dialog waits; each message box (MessageBoxA) is found by
// a CBT hook when the system creates its window, read (caption, text,
// buttons) and answered the same way. The lines are those of the stand-in.
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/observer/observer.h"

namespace stub16::observer {

namespace {

using DialogBoxParamAFunction = INT_PTR(WINAPI*)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
using EndDialogFunction = BOOL(WINAPI*)(HWND, INT_PTR);
using MessageBoxAFunction = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);

DialogBoxParamAFunction realDialogBoxParam = nullptr;
EndDialogFunction realEndDialog = nullptr;
MessageBoxAFunction realMessageBox = nullptr;

// Fires once the dialog's loop finds nothing else to do (timers come last),
// which is where a person acts on it.
constexpr UINT_PTR kAskTimer = 0x5316;
constexpr UINT kAskDelayMs = 10;
// Ignored answers before a dialog counts as stuck, as on the stand-in.
constexpr int kMaxRounds = 8;

// A dialog of the launcher's, from DialogBoxParamA to its return.
struct DialogRun {
  std::string resource;  // "101"
  DLGPROC proc = nullptr;
  HWND window = nullptr;
  bool announced = false;
  bool ended = false;
  int rounds = 0;
};

std::vector<DialogRun*> dialogs;  // open ones, innermost last

// A message box from MessageBoxA to its return.
struct BoxRun {
  UINT type = 0;
  HWND window = nullptr;
  HHOOK hook = nullptr;
};

std::vector<BoxRun*> boxes;

// Children of an observed dialog, subclassed: texts that change and gauges
// that paint are reported.
struct Child {
  HWND window;
  WNDPROC previous;
  bool unicode;
  int percent;  // the gauge's last reported value, -1 before
};

std::vector<Child> children;

DialogRun* RunOf(HWND hwnd) {
  for (DialogRun* run : dialogs) {
    if (run->window == hwnd) return run;
  }
  // The first message a new dialog's procedure gets: the dialog opening now.
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    if ((*it)->window == nullptr) {
      (*it)->window = hwnd;
      return *it;
    }
  }
  return nullptr;
}

std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

bool IsStatic(HWND hwnd) { return lstrcmpiA(ClassOf(hwnd).c_str(), "Static") == 0; }

bool IsPushButton(HWND hwnd) {
  if (lstrcmpiA(ClassOf(hwnd).c_str(), "Button") != 0) return false;
  const LONG type = GetWindowLongA(hwnd, GWL_STYLE) & 0x0F;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// A class the program registered itself (the gauge), not one of the system's.
bool IsProgramClass(HWND hwnd) {
  return reinterpret_cast<HINSTANCE>(GetClassLongPtrA(hwnd, GCLP_HMODULE)) == GetModuleHandleW(nullptr);
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

const DialogRun* AnnouncedParent(HWND child) {
  const HWND parent = GetParent(child);
  for (const DialogRun* run : dialogs) {
    if (run->window == parent && run->announced) return run;
  }
  return nullptr;
}

// The filled run from the left along the middle row, the way the stand-in
// reads its gauge: the pixels that are not the light gray of LTGRAY_BRUSH,
// as a percentage of the width rounded up. -1 when it cannot be read.
int GaugePercent(HWND gauge) {
  RECT rc;
  if (!GetClientRect(gauge, &rc) || rc.right <= 0 || rc.bottom <= 0) return -1;
  const int width = rc.right;
  HDC screen = GetDC(gauge);
  if (screen == nullptr) return -1;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = 1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP row = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  int percent = -1;
  if (memory != nullptr && row != nullptr) {
    HGDIOBJ old = SelectObject(memory, row);
    if (BitBlt(memory, 0, 0, width, 1, screen, 0, rc.bottom / 2, SRCCOPY)) {
      GdiFlush();
      const auto* pixel = static_cast<const std::uint32_t*>(bits);
      int filled = 0;
      while (filled < width && (pixel[filled] & 0xFFFFFF) != 0xC0C0C0) ++filled;
      percent = (filled * 100 + width - 1) / width;
    }
    SelectObject(memory, old);
  }
  if (row != nullptr) DeleteObject(row);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(gauge, screen);
  return percent;
}

LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::size_t at = 0;
  while (at < children.size() && children[at].window != hwnd) ++at;
  if (at == children.size()) return DefWindowProcA(hwnd, msg, wParam, lParam);
  const Child child = children[at];
  const LRESULT result = child.unicode ? CallWindowProcW(child.previous, hwnd, msg, wParam, lParam)
                                       : CallWindowProcA(child.previous, hwnd, msg, wParam, lParam);
  if (msg == WM_SETTEXT && IsStatic(hwnd) && AnnouncedParent(hwnd) != nullptr) {
    Transcript("text " + std::to_string(GetDlgCtrlID(hwnd)) + " " + Quote(TextOf(hwnd)));
  } else if (msg == WM_PAINT && IsProgramClass(hwnd) && AnnouncedParent(hwnd) != nullptr) {
    const int percent = GaugePercent(hwnd);
    if (percent >= 0 && percent != children[at].percent) {
      children[at].percent = percent;
      Transcript("gauge " + std::to_string(GetDlgCtrlID(hwnd)) + " percent=" + std::to_string(percent));
    }
  } else if (msg == WM_NCDESTROY) {
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return result;
}

void WatchChildren(HWND dialog) {
  for (HWND c : ChildrenOf(dialog)) {
    if (!IsStatic(c) && !IsProgramClass(c)) continue;
    const bool unicode = IsWindowUnicode(c) != FALSE;
    const LONG_PTR proc = reinterpret_cast<LONG_PTR>(&ChildProc);
    const LONG_PTR previous =
        unicode ? SetWindowLongPtrW(c, GWLP_WNDPROC, proc) : SetWindowLongPtrA(c, GWLP_WNDPROC, proc);
    if (previous != 0) children.push_back({c, reinterpret_cast<WNDPROC>(previous), unicode, -1});
  }
}

void Announce(DialogRun& run) {
  run.announced = true;
  Transcript("dialog " + run.resource + " open caption=" + Quote(TextOf(run.window)));
  for (HWND c : ChildrenOf(run.window)) {
    if (!IsStatic(c)) continue;
    const std::string text = TextOf(c);
    if (!text.empty()) Transcript("text " + std::to_string(GetDlgCtrlID(c)) + " " + Quote(text));
  }
}

std::size_t DefaultOf(HWND dialog, const std::vector<Choice>& choices, std::size_t fallback) {
  const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(def) != DC_HASDEFID) return fallback;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].id == LOWORD(def)) return i;
  }
  return fallback;
}

void Press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The dialog waits for a person: the scripted button is pressed. A dialog
// that no button ends (or with none, that Esc does not end) is ended with -1
// instead of waiting for ever.
void CALLBACK AskDialog(HWND hwnd, UINT, UINT_PTR, DWORD) {
  KillTimer(hwnd, kAskTimer);
  DialogRun* run = nullptr;
  for (DialogRun* r : dialogs) {
    if (r->window == hwnd) run = r;
  }
  if (run == nullptr || run->ended) return;
  std::vector<Choice> choices;
  for (HWND c : ChildrenOf(hwnd)) {
    if (IsPushButton(c) && IsWindowVisible(c) && IsWindowEnabled(c)) {
      choices.push_back({ButtonWord(TextOf(c)), GetDlgCtrlID(c)});
    }
  }
  int id = 0;
  if (!choices.empty() && run->rounds < kMaxRounds) {
    std::string note;
    const std::size_t chosen = Choose(choices, DefaultOf(hwnd, choices, 0), &note);
    Transcript("dialog " + run->resource + " buttons=" + [&] {
      std::string words;
      for (const Choice& c : choices) words += (words.empty() ? "" : ",") + c.word;
      return words;
    }() + " answer=" + choices[chosen].word + note);
    id = choices[chosen].id;
  } else if (choices.empty() && run->rounds == 0) {
    id = IDCANCEL;  // no buttons: the Esc key
  }
  if (id == 0) {
    Transcript("dialog " + run->resource + " stuck");
    realEndDialog(hwnd, -1);
    run->ended = true;
    return;
  }
  ++run->rounds;
  Press(hwnd, id);
  if (!run->ended) SetTimer(hwnd, kAskTimer, kAskDelayMs, AskDialog);
}

INT_PTR CALLBACK ObservedDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogRun* run = RunOf(hwnd);
  if (run == nullptr || run->proc == nullptr) return FALSE;
  const INT_PTR result = run->proc(hwnd, msg, wParam, lParam);
  if (msg == WM_INITDIALOG && !run->ended) {
    WatchChildren(hwnd);
    Announce(*run);
    bool buttons = false;
    for (HWND c : ChildrenOf(hwnd)) buttons = buttons || IsPushButton(c);
    // A dialog without buttons ends by itself (the extraction's); asking it
    // while its own work pumps messages would press Esc on that work.
    if (buttons) SetTimer(hwnd, kAskTimer, kAskDelayMs, AskDialog);
  }
  return result;
}

std::string ResourceName(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<std::uintptr_t>(name));
  if (name[0] == '#') return name + 1;
  return name;
}

INT_PTR WINAPI ObservedDialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  DialogRun run;
  run.resource = name != nullptr ? ResourceName(name) : "";
  run.proc = proc;
  dialogs.push_back(&run);
  const INT_PTR result = realDialogBoxParam(instance, name, owner, ObservedDialogProc, param);
  dialogs.pop_back();
  if (run.announced) Transcript("dialog " + run.resource + " close result=" + std::to_string(result));
  return result;
}

BOOL WINAPI ObservedEndDialog(HWND hwnd, INT_PTR result) {
  for (DialogRun* run : dialogs) {
    if (run->window == hwnd) run->ended = true;
  }
  return realEndDialog(hwnd, result);
}

// The words of the message box button sets, in the order the stand-in
// lists them; a box's buttons are named after their command, whatever the
// language of their labels.
const std::vector<Choice>& BoxButtons(UINT type) {
  static const std::vector<Choice> kSets[] = {
      {{"ok", IDOK}},
      {{"ok", IDOK}, {"cancel", IDCANCEL}},
      {{"abort", IDABORT}, {"retry", IDRETRY}, {"ignore", IDIGNORE}},
      {{"yes", IDYES}, {"no", IDNO}, {"cancel", IDCANCEL}},
      {{"yes", IDYES}, {"no", IDNO}},
      {{"retry", IDRETRY}, {"cancel", IDCANCEL}},
  };
  const UINT set = type & MB_TYPEMASK;
  return kSets[set < 6 ? set : 0];
}

std::string IconWord(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return " icon=stop";
    case MB_ICONQUESTION: return " icon=question";
    case MB_ICONEXCLAMATION: return " icon=exclamation";
    case MB_ICONASTERISK: return " icon=information";
    default: return "";
  }
}

// The box's message: its static text that is not the icon.
std::string BoxText(HWND box) {
  for (HWND c : ChildrenOf(box)) {
    if (!IsStatic(c) || (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    const std::string text = TextOf(c);
    if (!text.empty()) return text;
  }
  return "";
}

void CALLBACK AskBox(HWND hwnd, UINT, UINT_PTR, DWORD) {
  KillTimer(hwnd, kAskTimer);
  BoxRun* run = nullptr;
  for (BoxRun* b : boxes) {
    if (b->window == hwnd) run = b;
  }
  if (run == nullptr) return;
  // The buttons the box shows, named in the set's order.
  std::vector<Choice> choices;
  for (const Choice& c : BoxButtons(run->type)) {
    HWND button = GetDlgItem(hwnd, c.id);
    if (button != nullptr && IsWindowVisible(button)) choices.push_back(c);
  }
  if (choices.empty()) return;
  std::size_t byDefault = (run->type & MB_DEFMASK) >> 8;
  if (byDefault >= choices.size()) byDefault = 0;
  byDefault = DefaultOf(hwnd, choices, byDefault);
  std::string note;
  const std::size_t chosen = Choose(choices, byDefault, &note);
  std::string words;
  for (const Choice& c : choices) words += (words.empty() ? "" : ",") + c.word;
  Transcript("messagebox caption=" + Quote(TextOf(hwnd)) + " text=" + Quote(BoxText(hwnd)) + IconWord(run->type) +
             " buttons=" + words + " answer=" + choices[chosen].word + note);
  Press(hwnd, choices[chosen].id);
}

// The system makes the box's window inside MessageBox: a top-level dialog
// window of the thread is it. Asked once its loop is idle.
LRESULT CALLBACK WatchBoxes(int code, WPARAM wParam, LPARAM lParam) {
  BoxRun* run = boxes.empty() ? nullptr : boxes.back();
  if (code == HCBT_CREATEWND && run != nullptr && run->window == nullptr) {
    const HWND hwnd = reinterpret_cast<HWND>(wParam);
    const auto* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
    if ((create->lpcs->style & WS_CHILD) == 0 && ClassOf(hwnd) == "#32770") {
      run->window = hwnd;
      SetTimer(hwnd, kAskTimer, kAskDelayMs, AskBox);
    }
  }
  return CallNextHookEx(run != nullptr ? run->hook : nullptr, code, wParam, lParam);
}

int WINAPI ObservedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Without a terminal what a box says also goes to standard error, as on
  // the stand-in, so that a failure never passes unseen.
  ToStandardError("== " + std::string(caption != nullptr ? caption : "Error") + " ==\n" +
                  (text != nullptr ? text : "") + "\n");
  BoxRun run;
  run.type = type;
  run.hook = SetWindowsHookExA(WH_CBT, WatchBoxes, nullptr, GetCurrentThreadId());
  boxes.push_back(&run);
  const int result = realMessageBox(owner, text, caption, type);
  boxes.pop_back();
  if (run.hook != nullptr) UnhookWindowsHookEx(run.hook);
  return result;
}

}  // namespace

void WatchDialogs() {
  realDialogBoxParam = reinterpret_cast<DialogBoxParamAFunction>(
      ReplaceImport("user32.dll", "DialogBoxParamA", reinterpret_cast<void*>(&ObservedDialogBoxParam)));
  realEndDialog = reinterpret_cast<EndDialogFunction>(
      ReplaceImport("user32.dll", "EndDialog", reinterpret_cast<void*>(&ObservedEndDialog)));
  realMessageBox = reinterpret_cast<MessageBoxAFunction>(
      ReplaceImport("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&ObservedMessageBox)));
  // A launcher that imports them otherwise would run unobserved: better not
  // at all.
  if (realDialogBoxParam == nullptr || realEndDialog == nullptr || realMessageBox == nullptr) {
    ToStandardError("stub16_test: cannot observe the launcher's dialogs\n");
    ExitProcess(70);
  }
}

}  // namespace stub16::observer
