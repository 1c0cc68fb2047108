// The system control classes dialogs are made of: static text, buttons and a
// plain edit field. They keep their text and report clicks; drawing text is
// left to the presenter, which shows it in words.
#include <cctype>

#include "platform/win/win_internal.h"

namespace stub16::win {

// Turns a label into plain lower-case text: "&Yes" becomes "yes" and "Save && E&xit" becomes "save
// & exit", since a doubled ampersand stands for a real one. A label of blanks alone gives an empty
// string.
std::string ButtonWord(const std::string& label) {
  std::string word;
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') word += '&', ++i;
      continue;
    }
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::size_t first = word.find_first_not_of(' ');
  std::size_t last = word.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : word.substr(first, last - first + 1);
}

// The low four bits of a button's style hold its type, so check boxes and group boxes, which share
// the class, are ruled out here.
bool IsPushButton(const Window& w) {
  if (!w.cls || w.cls->kind != ControlKind::Button) return false;
  DWORD type = w.style & 0x0F;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETTEXT) {
    LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
    if (Window* w = LiveWindow(hwnd)) Invalidate(*w, true);
    return r;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (!w) return 0;
  switch (msg) {
    case BM_CLICK:
    case WM_LBUTTONUP:
      // The parent's handler runs inside this SendMessage and may destroy the button, so w is not
      // touched afterwards. A disabled button swallows the click.
      if (w->enabled && w->parent)
        SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case BM_SETSTYLE:
      // Only the button's own low half is replaced; the general window styles above it must
      // survive: 0x50010000 with wParam 1 becomes 0x50010001.
      w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
      if (lParam) Invalidate(*w, true);
      return 0;
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK:
      w->check = static_cast<int>(wParam & 3);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (!w) return 0;
  // Editing happens at the end of the text only: a code from 0x20 to 0xFF adds one byte, backspace
  // takes one away, and other codes leave the text alone.
  if (msg == WM_CHAR) {
    if (wParam == VK_BACK) {
      if (!w->text.empty()) w->text.pop_back();
    } else if (wParam >= 0x20 && wParam < 0x100) {
      w->text += static_cast<char>(wParam);
    }
    Invalidate(*w, true);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace stub16::win
