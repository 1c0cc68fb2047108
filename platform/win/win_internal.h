// What the files of the stand-in share: the window manager's one process-wide
// record (classes, windows, the message queue, focus), the window geometry
// and the hooks between windows, dialogs, painting and the presenter.
//
// One thread uses the stand-in, as one Windows task has one thread here.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/dialog_template.h"
#include "platform/win/windows.h"

namespace stub16::win {

// ---------------------------------------------------------------------------
// Pixels. A surface covers a window's client area; pixels no paint has
// reached hold kUnpainted (not a colour: its high byte is set).
constexpr std::uint32_t kUnpainted = 0xFF000000u;
constexpr COLORREF kLightGray = 0x00C0C0C0u;  // the LTGRAY_BRUSH colour

struct Surface {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row by row
  void Resize(int w, int h);
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// ---------------------------------------------------------------------------
// Metrics of a VGA screen with the system font of Windows 3.1.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kBorder = 1;
constexpr int kDialogFrame = 4;
constexpr int kThickFrame = 4;
constexpr int kCaption = 20;  // includes the line under it

// ---------------------------------------------------------------------------
// Classes and windows.

enum class ControlKind { None, Static, Button, Edit, Dialog };

struct ClassRecord {
  std::string name;       // as registered
  WNDCLASS wc{};          // lpszClassName/lpszMenuName point into the strings here
  std::string menuName;
  bool system = false;    // STATIC, BUTTON, EDIT, the dialog class
  ControlKind kind = ControlKind::None;
};

struct DialogState {
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  int defId = 0;             // 0: no default push button
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  std::string resource;      // "101", or the template's name, for the presenter
  bool announced = false;    // the presenter has shown it
};

struct Window {
  HWND handle = nullptr;
  bool alive = true;         // records outlive DestroyWindow: callers up the stack may hold them
  const ClassRecord* cls = nullptr;
  WNDPROC proc = nullptr;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;     // child windows
  HWND owner = nullptr;      // top-level windows
  HINSTANCE instance = nullptr;
  int id = 0;                // child id (the hMenu of CreateWindow)
  RECT rect{};               // child: in the parent's client area; top-level: on the screen
  LONG_PTR userData = 0;
  std::vector<unsigned char> extra;  // cbWndExtra bytes
  bool enabled = true;
  bool visible = false;
  bool needsPaint = false;
  bool needsErase = false;
  std::uint64_t order = 0;   // creation order: parents before children
  Surface surface;
  std::unique_ptr<DialogState> dialog;
  std::vector<HWND> children;
  int paintedPercent = -1;   // last gauge value the presenter reported
  int check = 0;             // check boxes: BST_* state
};

struct YieldCounters {
  std::uint64_t emptyPeeks = 0;
  std::uint64_t yields = 0;  // sched_yield calls
  std::uint64_t sleeps = 0;  // short sleeps
};

struct State {
  std::map<std::string, ClassRecord> classes;  // key: name upper-cased (names ignore case)
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;  // every record ever made
  std::map<std::uintptr_t, Window*> live;                     // the windows not destroyed
  std::uintptr_t nextHandle = 0x10000;
  std::uint64_t nextOrder = 1;
  std::deque<MSG> queue;
  bool quitPosted = false;
  int quitCode = 0;
  HWND focus = nullptr;
  DWORD lastError = 0;
  // PeekMessage's yielding on an empty queue.
  std::int64_t quietSinceNs = -1;  // steady clock when the queue last became empty; -1: not empty
  YieldCounters yield;
};

State& GetState();
// Back to the start: no classes but the system ones, no windows, empty queue.
void ResetWindowManager();

// The live window of a handle, else null.
Window* LiveWindow(HWND hwnd);
// The record of a handle, alive or not (null for an unknown handle).
Window* FindRecord(HWND hwnd);
const ClassRecord* FindClass(const char* name);  // null or MAKEINTATOM names resolve too
void EnsureSystemClasses();

// Outer size of a window of this style around a client area of the given size.
void OuterSize(const Window& probe, int clientWidth, int clientHeight, int* width, int* height);
// Client-area size and the screen position of its origin.
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
POINT ClientOrigin(const Window& w);
// Marks a window for painting (its whole client area).
void Invalidate(Window& w, bool erase);
bool IsShown(const Window& w);  // visible, and every parent visible

// Sends straight to the window procedure (null for a dead window: 0).
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Dialogs.
const DialogTemplate* FindDialogTemplate(LPCSTR name);
// Dialog units to pixels: 6 px per 4 units across, 13 px per 8 units down.
inline int DluToPixelsX(int units) { return units * 6 / 4; }
inline int DluToPixelsY(int units) { return units * 13 / 8; }
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Keyboard handling of a dialog: Esc, Enter, Tab, Space.
BOOL HandleDialogKey(HWND hDlg, const MSG& msg);

// Control procedures of the system classes.
LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A button's label without '&' marks, lower-cased: the answer word that picks it.
std::string ButtonWord(const std::string& label);
bool IsPushButton(const Window& w);

// ---------------------------------------------------------------------------
// GDI: the surface of a window, reached from a device context.
void ReleaseWindowDCs(HWND hwnd);
void ResetGdi();

// ---------------------------------------------------------------------------
// Message loop helpers.
// Takes the next message as PeekMessage would, without yielding.
bool TakeMessage(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove = true);
// The caller found the queue empty: give the processor away as Windows lets
// other tasks run there.
void YieldOnEmptyQueue();
void NoteQueueActive();

// ---------------------------------------------------------------------------
// Interrupts (win_interrupt.cpp).
// Sends WM_ENDSESSION to the top-level windows once a signal has been
// caught (once per run); the message loop calls it at every look.
void AnnounceInterrupt();
// Ends the process by the signal caught, if any (after WinMain).
void EndByPendingInterrupt();
// Restores the signal dispositions found and forgets any signal.
void ResetInterrupts();

// ---------------------------------------------------------------------------
// Programs started by WinExec (win_process.cpp).
bool AnyProgramStarted();
void ResetPrograms();

}  // namespace stub16::win
