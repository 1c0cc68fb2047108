// Window classes, windows and the message queue of the Windows API stand-in.
#include <utility>
#include <vector>

#include <signal.h>

#include "platform/win/win_internal.h"
#include "platform/win/win_kernel.h"
#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

// Checks how queued, sent, paint and quit messages reach a window procedure, how windows are
// created and destroyed, and when an empty queue yields, sleeps or ends the loop. The fixture
// registers one class for each test, and its procedure records selected messages in g_log, so a
// test can compare what the queue hands out with what a procedure receives. All windows of the
// class share that log, and creating one adds WM_CREATE, so tests that compare the whole log clear
// it after making their windows.
std::vector<std::pair<UINT, WPARAM>> g_log;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_CLOSE and the like go on to DefWindowProc without an entry, which lets tests compare the
  // log exactly.
  if (msg >= WM_USER || msg == WM_CREATE || msg == WM_DESTROY || msg == WM_PAINT) g_log.emplace_back(msg, wParam);
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
    return cs->lpCreateParams == reinterpret_cast<LPVOID>(-1) ? -1 : 0;  // a way to refuse creation
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WinMessagesTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    // The log is a global and would otherwise carry entries over from the test before.
    g_log.clear();
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = "ZuZozur";
    // A fatal failure in SetUp keeps the test body from running without its class.
    ASSERT_NE(RegisterClass(&wc), 0);
  }

  // The default style lacks WS_VISIBLE, so such a window adds no paint messages to a test about
  // the queue. The param reaches LoggingProc as lpCreateParams.
  HWND Make(DWORD style = WS_POPUP, HWND parent = nullptr, LPVOID param = nullptr) {
    return CreateWindow("ZuZozur", "w", style, 0, 0, 50, 20, parent, nullptr, win::ThisInstance(), param);
  }

  // Pumps what is queued without yielding.
  void Drain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
  }
};

TEST_F(WinMessagesTest, SentMessagesRunAtOnceWhilePostedOnesWaitTheirTurn) {
  HWND w = Make();
  g_log.clear();
  PostMessage(w, WM_USER + 1, 1, 0);
  EXPECT_EQ(SendMessage(w, WM_USER + 2, 2, 0), 0);
  PostMessage(nullptr, WM_USER + 9, 9, 0);  // a thread message: taken, but goes to no window
  PostMessage(w, WM_USER + 3, 3, 0);
  // One entry means that the message posted before the send is still waiting.
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].first, static_cast<UINT>(WM_USER + 2));
  MSG m;
  std::vector<UINT> taken;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    taken.push_back(m.message);
    DispatchMessage(&m);
  }
  EXPECT_EQ(taken, (std::vector<UINT>{WM_USER + 1, WM_USER + 9, WM_USER + 3}));
  // WM_USER + 9 was taken from the queue above but is missing here, as dispatching it calls no
  // procedure.
  EXPECT_EQ(g_log, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 2, 2}, {WM_USER + 1, 1}, {WM_USER + 3, 3}}));
}

TEST_F(WinMessagesTest, FiltersAndNoRemoveLeaveOtherMessagesQueued) {
  HWND a = Make(), b = Make();
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(a, WM_USER + 3, 0, 0);
  MSG m;
  // The window filter passes over the older message for a, and PM_NOREMOVE leaves the one it finds
  // in place.
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  // Equal bounds pick out a single message number, while 0, 0 sets no limit.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.hwnd, a);
  std::vector<UINT> rest;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) rest.push_back(m.message);
  EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

TEST_F(WinMessagesTest, QuitComesOnlyAfterThePostedMessages) {
  HWND w = Make();
  // Quit is requested before the post, so the order of the calls cannot be what puts it last.
  PostQuitMessage(7);
  PostMessage(w, WM_USER + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  // GetMessage returns FALSE for WM_QUIT but still fills in m; the exit code 7 arrives in wParam.
  EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(WinMessagesTest, PaintIsMadeUpForShownInvalidWindowsAfterPostedMessages) {
  HWND hidden = Make();
  // No InvalidateRect call is needed here: a window created visible starts out needing paint.
  HWND shown = Make(WS_POPUP | WS_VISIBLE);
  InvalidateRect(hidden, nullptr, TRUE);
  PostMessage(shown, WM_USER + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(m.hwnd, shown);
  DispatchMessage(&m);  // DefWindowProc paints, which validates the window
  // An empty queue shows two things: the shown window is valid again, and the hidden one, still
  // invalid, gets no WM_PAINT.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  InvalidateRect(shown, nullptr, TRUE);
  g_log.clear();
  UpdateWindow(shown);  // paints at once, by a direct call
  EXPECT_EQ(g_log, (std::vector<std::pair<UINT, WPARAM>>{{WM_PAINT, 0}}));
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
}

TEST_F(WinMessagesTest, CloseDestroysParentThenChildrenAndTheirHandlesDie) {
  HWND parent = Make(WS_POPUP);
  HWND child = Make(WS_CHILD, parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  g_log.clear();
  SendMessage(parent, WM_CLOSE, 0, 0);  // DefWindowProc destroys the window
  // One entry per window, both logged before SendMessage returns, so nothing has to be pumped.
  EXPECT_EQ(g_log, (std::vector<std::pair<UINT, WPARAM>>{{WM_DESTROY, 0}, {WM_DESTROY, 0}}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(PostMessage(parent, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(parent, WM_USER, 0, 0), 0);
  // A message posted before the window died is dropped at dispatch.
  HWND other = Make();
  PostMessage(other, WM_USER + 5, 0, 0);
  DestroyWindow(other);
  // DestroyWindow has just logged its own WM_DESTROY, which must not count against the empty log
  // expected below.
  g_log.clear();
  Drain();
  EXPECT_TRUE(g_log.empty());
}

TEST_F(WinMessagesTest, CreateReturningMinusOneFailsTheWindow) {
  EXPECT_EQ(Make(WS_POPUP, nullptr, reinterpret_cast<LPVOID>(-1)), nullptr);
  // The refused window is still taken down through its procedure, so WM_DESTROY follows the
  // WM_CREATE that returned -1.
  EXPECT_EQ(g_log.back().first, static_cast<UINT>(WM_DESTROY));
}

TEST_F(WinMessagesTest, ClassNamesMatchWithoutRegardToCase) {
  HWND w = CreateWindow("ZUZOZUR", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(w, nullptr);
  WNDCLASS again{};
  again.lpfnWndProc = LoggingProc;
  again.lpszClassName = "zuzozur";
  EXPECT_EQ(RegisterClass(&again), 0);
  // Read straight after the failed call, before another call can change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WinMessagesTest, WindowLongsKeepPointerSizedUserData) {
  HWND w = Make();
  int object = 0;
  // LONG_PTR is as wide as a pointer; a 32-bit LONG would cut a 64-bit address.
  SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object));
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtr(w, GWLP_USERDATA)), &object);
  // WS_POPUP is the top bit, so the LONG comes back negative; both sides are compared as DWORD.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(w, GWL_STYLE)), static_cast<DWORD>(WS_POPUP));
  char text[8];
  EXPECT_EQ(GetWindowText(w, text, sizeof text), 1);
  EXPECT_TRUE(SetWindowText(w, "a longer title"));
  EXPECT_EQ(GetWindowText(w, text, sizeof text), 7);  // cut to the buffer, terminated
  EXPECT_STREQ(text, "a longe");
}

TEST_F(WinMessagesTest, EmptyPeeksYieldCheaplyAndSleepOnlyWhileAStartedProgramRuns) {
  win::State& s = win::GetState();
  MSG m;
  // Without PM_NOYIELD each empty peek counts, so the total is exactly 20000 provided the counter
  // starts at zero.
  for (int i = 0; i < 20000; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_EQ(s.yield.emptyPeeks, 20000u);
  EXPECT_GT(s.yield.yields, 0u);
  EXPECT_EQ(s.yield.sleeps, 0u) << "long work that pumps between chunks must not be slowed down";

  WriteHostFile(Host("wait.sh"), "#!/bin/sh\nsleep 5\n");
  // WinExec reports failure with values up to 31.
  ASSERT_GT(WinExec(Dos("wait.sh").c_str(), SW_HIDE), 31u);
  // The queue has to stay quiet a little while first; bounded, not timed.
  for (int i = 0; i < 100000 && s.yield.sleeps == 0; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_GT(s.yield.sleeps, 0u) << "a loop waiting for a started program must not spin";
  // PM_NOYIELD must bypass the bookkeeping altogether: with the program still running, neither
  // counter may move.
  std::uint64_t sleeps = s.yield.sleeps, peeks = s.yield.emptyPeeks;
  for (int i = 0; i < 100; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  EXPECT_EQ(s.yield.sleeps, sleeps);
  EXPECT_EQ(s.yield.emptyPeeks, peeks);
  // A negative pid signals the whole process group, so the script's own sleep command ends with
  // it.
  for (pid_t pid : win::StartedPrograms()) kill(-pid, SIGKILL);
}

TEST_F(WinMessagesTest, GetMessageOnAQueueThatCanGetNothingEndsTheLoop) {
  // The window is hidden and nothing is posted, so a real wait would never return. GetMessage
  // gives WM_QUIT instead and leaves "stall" in the transcript.
  Make();
  MSG m;
  EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"stall"}));
}

}  // namespace
}  // namespace stub16::test
