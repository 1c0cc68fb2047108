// MessageBox: modal like a dialog. The owner is disabled while the box is up,
// and what is already queued is handled before the answer comes, as a box's
// own message loop would while the person reads it.
#include "platform/win/win_internal.h"
#include "platform/win/win_presenter.h"

namespace {
// Bounds the pumping for a window that never validates itself.
constexpr int kMaxPumped = 10000;
}  // namespace

using namespace stub16::win;

int WINAPI MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  bool ownerDisabled = owner && LiveWindow(owner) && !EnableWindow(owner, FALSE);
  MSG m;
  for (int pumped = 0; pumped < kMaxPumped && TakeMessage(&m, nullptr, 0, 0); ++pumped) {
    if (m.message == WM_QUIT) {  // left for the program's own loop
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  int result = AskMessageBox(text, caption, type);
  if (ownerDisabled) EnableWindow(owner, TRUE);
  return result;
}
