// The message queue and the message loop: posted messages wait in the queue,
// sent messages are direct calls; WM_QUIT and WM_PAINT are made up when the
// queue holds nothing else, as on Windows.
#include <sched.h>
#include <time.h>

#include <chrono>

#include "platform/win/win_internal.h"
#include "platform/win/win_presenter.h"

namespace stub16::win {
namespace {

// An empty queue costs nothing for this long after it was last busy, so that
// long work pumping between chunks (extraction) keeps its pace.
constexpr std::int64_t kQuietNs = 2'000'000;
constexpr long kSleepNs = 1'000'000;  // one pass of a waiting loop
constexpr std::uint64_t kYieldEvery = 64;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool InRange(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

bool WindowMatches(HWND filter, HWND hwnd) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
  return filter == hwnd;
}

MSG Make(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

// The first window waiting for WM_PAINT that the filter admits: parents
// before children, in creation order.
HWND WindowToPaint(HWND filter) {
  const Window* best = nullptr;
  for (auto& [handle, w] : GetState().live) {
    if (!w->needsPaint || !IsShown(*w) || !WindowMatches(filter, w->handle)) continue;
    if (!best || w->order < best->order) best = w;
  }
  return best ? best->handle : nullptr;
}

}  // namespace

void NoteQueueActive() { GetState().quietSinceNs = -1; }

bool TakeMessage(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
  // A signal caught since the last look reaches the program here, as
  // messages sent from outside reach a Windows program while it looks at its
  // queue.
  AnnounceInterrupt();
  State& s = GetState();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!WindowMatches(hwnd, it->hwnd) || !InRange(it->message, first, last)) continue;
    *msg = *it;
    if (remove) s.queue.erase(it);
    NoteQueueActive();
    return true;
  }
  if (s.quitPosted && (!hwnd || hwnd == reinterpret_cast<HWND>(-1)) && InRange(WM_QUIT, first, last)) {
    *msg = Make(nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0);
    if (remove) s.quitPosted = false;
    NoteQueueActive();
    return true;
  }
  if (InRange(WM_PAINT, first, last)) {
    if (HWND target = WindowToPaint(hwnd)) {
      // WM_PAINT stays due until the window is painted; removing it changes nothing.
      *msg = Make(target, WM_PAINT, 0, 0);
      NoteQueueActive();
      return true;
    }
  }
  return false;
}

void YieldOnEmptyQueue() {
  State& s = GetState();
  ++s.yield.emptyPeeks;
  std::int64_t now = NowNs();
  if (s.quietSinceNs < 0) s.quietSinceNs = now;
  if (now - s.quietSinceNs >= kQuietNs && AnyProgramStarted()) {
    // Someone polls while a program it started runs: let that program have
    // the processor, as Windows switched tasks here.
    timespec pause{0, kSleepNs};
    nanosleep(&pause, nullptr);
    ++s.yield.sleeps;
    return;
  }
  if (s.yield.emptyPeeks % kYieldEvery == 0) {
    sched_yield();
    ++s.yield.yields;
  }
}

}  // namespace stub16::win

using namespace stub16::win;

BOOL WINAPI PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  if (!msg) return FALSE;
  if (TakeMessage(msg, hwnd, first, last, (flags & PM_REMOVE) != 0)) return TRUE;
  if (!(flags & PM_NOYIELD)) YieldOnEmptyQueue();
  return FALSE;
}

BOOL WINAPI GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  if (!msg) return -1;
  if (TakeMessage(msg, hwnd, first, last, true)) return msg->message != WM_QUIT;
  // One thread, no timers and no input: nothing can arrive any more, and
  // Windows would wait for ever. The loop ends as if the program had quit.
  NotifyStall();
  *msg = MSG{};
  msg->message = WM_QUIT;
  return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  // Key presses become characters for the printable keys, as the keyboard
  // driver would make them.
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM key = msg->wParam;
  bool printable = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == VK_SPACE ||
                   key == VK_RETURN || key == VK_ESCAPE || key == VK_BACK || key == VK_TAB;
  if (!printable) return FALSE;
  GetState().queue.push_front(Make(msg->hwnd, WM_CHAR, key, msg->lParam));
  return TRUE;
}

LRESULT WINAPI DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& s = GetState();
  if (hwnd && !LiveWindow(hwnd)) {
    s.lastError = ERROR_INVALID_WINDOW_HANDLE;
    return FALSE;
  }
  s.queue.push_back(Make(hwnd, msg, wParam, lParam));
  NoteQueueActive();
  return TRUE;
}

LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!LiveWindow(hwnd)) {
    GetState().lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  return Send(hwnd, msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int code) {
  State& s = GetState();
  s.quitPosted = true;
  s.quitCode = code;
}
