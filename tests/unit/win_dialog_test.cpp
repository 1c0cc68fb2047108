// Modal dialogs of the stand-in, built from the templates of launcher.rc.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/win_fixture.h"
#include "tests/unit/win_gauge_fixture.h"

namespace stub16::test {
namespace {

// What the dialog procedure under test does; set per test.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_dialog;

// A dialog procedure is a plain function pointer and cannot carry a capturing lambda, so each test
// stores its lambda in g_dialog and passes this function instead. With no lambda set the answer is
// FALSE, which leaves the message to the default handling.
INT_PTR CALLBACK Forward(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return g_dialog ? g_dialog(hDlg, msg, wParam, lParam) : FALSE;
}

// GetWindowRect answers in screen coordinates, so both corners are converted to the dialog's
// client area. The result then does not depend on where the dialog stands or how thick its frame
// is.
RECT RectIn(HWND dlg, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dlg, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dlg, &a);
  ScreenToClient(dlg, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

class WinDialogTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    g_dialog = nullptr;
  }
  void TearDown() override {
    g_dialog = nullptr;
    WinTest::TearDown();
  }
};

// Takes a position and a size, while RECT holds edges: 33, 43, 214, 32 matches the edges 33, 43,
// 247, 75.
bool SameRect(const RECT& r, LONG l, LONG t, LONG w, LONG h) {
  return r.left == l && r.top == t && r.right - r.left == w && r.bottom - r.top == h;
}

TEST_F(WinDialogTest, ExtractionDialogHasTheScriptsControlsAtTheirPixelPositions) {
  // Dialog 101 contains a control of this window class, so the class must exist before the dialog
  // is created.
  ASSERT_TRUE(RegisterTestGauge());
  bool checked = false;
  g_dialog = [&](HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (msg != WM_INITDIALOG) return FALSE;
    checked = true;
    EXPECT_EQ(lParam, 77);
    EXPECT_EQ(reinterpret_cast<HWND>(wParam), GetDlgItem(dlg, 1000)) << "the first tab stop gets the focus";
    RECT client;
    GetClientRect(dlg, &client);
    // 187 * 6 / 4 = 280.5 and 73 * 13 / 8 = 118.6, both cut to whole pixels.
    EXPECT_EQ(client.right, 280);  // 187 x 73 dialog units, 6/4 across and 13/8 down
    EXPECT_EQ(client.bottom, 118);
    EXPECT_TRUE(SameRect(RectIn(dlg, 1000), 33, 43, 214, 32));
    EXPECT_TRUE(SameRect(RectIn(dlg, 1001), 21, 16, 235, 13));
    RECT gauge;
    GetClientRect(GetDlgItem(dlg, 1000), &gauge);
    // The window is 214 x 32, so one border pixel on each side leaves 212 x 30.
    EXPECT_EQ(gauge.right, 212) << "WS_BORDER takes a pixel on each side";
    EXPECT_EQ(gauge.bottom, 30);
    char text[32];
    GetDlgItemText(dlg, 1000, text, sizeof text);
    EXPECT_STREQ(text, "User1");
    GetWindowText(dlg, text, sizeof text);
    EXPECT_STREQ(text, "Kyrrel Setup");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(dlg, GWL_STYLE)) & DS_SYSMODAL, static_cast<DWORD>(DS_SYSMODAL));
    EndDialog(dlg, 42);
    return TRUE;
  };
  // The last argument arrives as lParam of WM_INITDIALOG, and the value given to EndDialog comes
  // back as the result.
  EXPECT_EQ(DialogBoxParam(win::ThisInstance(), MAKEINTRESOURCE(101), nullptr, Forward, 77), 42);
  EXPECT_TRUE(checked);
}

TEST_F(WinDialogTest, FileExistsDialogLaysOutItsButtonsWithYesAsDefault) {
  g_dialog = [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg != WM_INITDIALOG) return FALSE;
    EXPECT_TRUE(SameRect(RectIn(dlg, 1003), 225, 11, 63, 22));
    EXPECT_TRUE(SameRect(RectIn(dlg, 1004), 223, 45, 63, 22));
    EXPECT_TRUE(SameRect(RectIn(dlg, 2), 111, 118, 75, 22));
    // The reply packs two values: DC_HASDEFID in the high word and the default button's id in the
    // low word.
    LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(def), DC_HASDEFID);
    EXPECT_EQ(LOWORD(def), 1003);
    char text[32];
    GetDlgItemText(dlg, 1001, text, sizeof text);
    EXPECT_STREQ(text, "Static");
    EndDialog(dlg, 1);
    return TRUE;
  };
  // "#102" is the string form of the integer resource name 102, so this finds the same template as
  // MAKEINTRESOURCE(102).
  EXPECT_EQ(DialogBox(nullptr, "#102", nullptr, Forward), 1);
}

TEST_F(WinDialogTest, KeysAndCloseReachTheDialogAsTheCommandsOfItsButtons) {
  struct Case {
    const char* name;
    std::vector<WPARAM> keys;  // empty: WM_CLOSE instead
    int command;
  };
  const Case cases[] = {
      {"Esc is IDCANCEL", {VK_ESCAPE}, IDCANCEL},
      {"Enter presses the default button", {VK_RETURN}, 1003},
      {"Tab moves on, Enter presses the focused button", {VK_TAB, VK_RETURN}, 1004},
      {"Space presses the focused button", {VK_SPACE}, 1003},
      {"Close on the system menu is IDCANCEL", {}, IDCANCEL},
  };
  for (const Case& c : cases) {
    g_dialog = [&](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
      if (msg == WM_INITDIALOG) {
        // Posted rather than sent: the messages wait in the queue for the modal loop, whose
        // keyboard handling turns them into commands. A sent key would go straight to the window
        // and bypass that loop.
        if (c.keys.empty()) PostMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        for (WPARAM key : c.keys) PostMessage(dlg, WM_KEYDOWN, key, 0);
        return TRUE;  // the focus goes to the first tab stop, Yes
      }
      if (msg == WM_COMMAND) {
        // The low word of wParam is the id of the button. Returning it as the dialog's result lets
        // the table compare one number per case; Tab then Enter gives 1004, not the default 1003.
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    };
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(102), nullptr, Forward), c.command) << c.name;
  }
}

TEST_F(WinDialogTest, OwnerIsDisabledWhileTheDialogRunsAndEnabledAfter) {
  ASSERT_TRUE(RegisterTestGauge());
  HWND owner = CreateWindow("ZuZozur", "owner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Both start at the opposite of what is expected, so the checks fail if the posted command never
  // arrives.
  BOOL enabledInside = TRUE;
  HWND parentInside = nullptr;
  g_dialog = [&](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      PostMessage(dlg, WM_COMMAND, 1015, 0);  // work of the dialog, done inside its modal loop
      return TRUE;
    }
    if (msg == WM_COMMAND && wParam == 1015) {
      enabledInside = IsWindowEnabled(owner);
      parentInside = GetParent(dlg);
      EndDialog(dlg, 1);
      return TRUE;
    }
    return FALSE;
  };
  EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(101), owner, Forward), 1);
  EXPECT_FALSE(enabledInside);
  EXPECT_EQ(parentInside, owner);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WinDialogTest, DialogWhoseControlClassIsMissingFailsWithMinusOne) {
  bool initialised = false;
  g_dialog = [&](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    // Collected over all messages, because the point is that creation fails before the procedure
    // ever sees WM_INITDIALOG.
    initialised |= msg == WM_INITDIALOG;
    return FALSE;
  };
  EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(101), nullptr, Forward), -1);  // no "ZuZozur" class yet
  EXPECT_FALSE(initialised);
  EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(999), nullptr, Forward), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(WinDialogTest, DialogNobodyCanEndGetsEscThenGivesUpInsteadOfHanging) {
  ASSERT_TRUE(RegisterTestGauge());
  std::vector<WPARAM> commands;
  g_dialog = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
    if (msg == WM_COMMAND) commands.push_back(wParam);
    // Accepts WM_INITDIALOG but never calls EndDialog, so nothing in the procedure can close the
    // dialog.
    return msg == WM_INITDIALOG;
  };
  EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(101), nullptr, Forward), -1);
  // Exactly one cancel command is expected: the dialog gets a single chance to close before the
  // call returns -1.
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(IDCANCEL, BN_CLICKED)}));
  std::vector<std::string> t = Transcript();
  // back() on an empty vector is undefined, so the test must stop here if nothing was written.
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), "dialog 101 close result=-1");
  EXPECT_NE(std::find(t.begin(), t.end(), "dialog 101 stuck"), t.end());
}

}  // namespace
}  // namespace stub16::test
