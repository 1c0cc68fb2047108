// The Windows API subset the launcher uses, for hosts without Windows. Names,
// signatures, types and constant values are those of the Win32 ANSI API, so the
// launcher builds unchanged against the system's <windows.h> on Windows.
//
// Unlike <windows.h> the functions carry their plain names (MessageBox, not a
// macro for MessageBoxA); the A-suffixed spellings are provided as aliases.
// Everything lives at global scope, as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Calling conventions and pointer qualifiers: meaningless here.
#define WINAPI
#define WINAPIV
#define CALLBACK
#define APIENTRY
#define PASCAL
#define FAR
#define NEAR
#define CONST const
#define VOID void

// ---------------------------------------------------------------------------
// Basic types (LONG and DWORD are 32 bits, as on Windows, also on LP64 hosts).
typedef int BOOL;
// Unsigned, so a byte of 0x80 or more widens to 128..255 and not to a negative number; LOBYTE,
// HIBYTE and RGB depend on this.
typedef unsigned char BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef char TCHAR;
typedef WORD ATOM;
// From here down to LPARAM and LRESULT the types are as wide as a pointer. A pointer stored in a
// LONG or DWORD would lose its upper half on a 64-bit host.
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
// WPARAM is unsigned and LPARAM signed, so widening an int of -1 sets all bits in both, but only
// LPARAM still compares as negative.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;

typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef char* PSTR;
typedef const char* LPCSTR;
typedef const char* PCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef int* LPINT;
typedef BOOL* LPBOOL;
typedef COLORREF* LPCOLORREF;

typedef void* HANDLE;
// Gives each handle kind its own struct pointer type, so passing an HWND where an HDC is expected
// fails to compile. STUB16_DECLARE_HANDLE(HWND) yields struct HWND__ and HWND as a pointer to it.
// The macro leaves out the final semicolon, which each use supplies.
#define STUB16_DECLARE_HANDLE(name) \
  struct name##__ {                 \
    int unused;                     \
  };                                \
  typedef struct name##__* name
STUB16_DECLARE_HANDLE(HWND);
STUB16_DECLARE_HANDLE(HINSTANCE);
STUB16_DECLARE_HANDLE(HDC);
STUB16_DECLARE_HANDLE(HBRUSH);
STUB16_DECLARE_HANDLE(HPEN);
STUB16_DECLARE_HANDLE(HFONT);
STUB16_DECLARE_HANDLE(HBITMAP);
STUB16_DECLARE_HANDLE(HICON);
STUB16_DECLARE_HANDLE(HMENU);
STUB16_DECLARE_HANDLE(HRGN);
#undef STUB16_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
// A plain void*, so HBRUSH, HPEN and HFONT convert to it without a cast in SelectObject and
// DeleteObject. In C++ the way back, such as from GetStockObject to an HBRUSH, needs an explicit
// cast.
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;

#ifndef NULL
#define NULL 0
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
// Counts the terminating zero, so a buffer of this size holds a path of at most 259 characters.
#define MAX_PATH 260

#define TEXT(s) s
// Packs a 16-bit number into a pointer that must not be dereferenced. The WORD cast drops higher
// bits and the step through ULONG_PTR widens with zeros: 32512 becomes the pointer value 0x7F00.
#define MAKEINTRESOURCE(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA MAKEINTRESOURCE
// Tells a packed number from a real string by checking that nothing is set above bit 15. A null
// pointer passes the test too, as number 0.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31 only, even from a 64-bit value: 0x12345678 gives 0x1234. The result is
// unsigned, so a signed coordinate must be cast to short before it is widened.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The first argument is the low byte: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The first argument is the low word. The high word is widened to DWORD before the shift, since
// shifting a value of 0x8000 or more in a signed int would reach the sign bit. MAKELONG(1, 0x8000)
// has the bits 0x80000001 and is negative as a LONG.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The DWORD cast between LONG and the pointer-wide type stops sign extension. With 0 and 0x8000
// the result is 0x80000000; without the cast a 64-bit host would get 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))

// Red sits in the lowest byte and the top byte stays zero: RGB(0x11, 0x22, 0x33) is 0x00332211.
// Each component is cut to 8 bits, so 256 becomes 0 and is not clamped to 255.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// ---------------------------------------------------------------------------
// Records.
typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

// By Win32 convention right and bottom lie just outside the rectangle, so the width is right -
// left with no 1 added. Left 10 and right 30 cover columns 10 to 29.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

// Filled by GetMessage or PeekMessage and then handed to TranslateMessage and DispatchMessage. The
// point is in screen coordinates, and hwnd is null for messages posted to no window, such as
// WM_QUIT.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// A dialog procedure returns nonzero for a message it handled and zero to get the default
// handling; it does not call DefDlgProc itself. For most messages the actual result goes into the
// DWLP_MSGRESULT slot.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// Declared without parameters, so the pointer must be cast to the function's real signature before
// the call.
typedef INT_PTR(WINAPI* FARPROC)();

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Besides a real brush this takes a system colour index plus one, cast to HBRUSH. Null means the
  // window erases its own background.
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, WNDCLASS, *PWNDCLASS, *LPWNDCLASS, *LPWNDCLASSA;

typedef struct tagCREATESTRUCTA {
  // Carries the last argument of CreateWindowEx. WM_NCCREATE and WM_CREATE pass the address of
  // this record in lParam, which is how a window procedure receives its per-window data.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height comes before width and y before x, the reverse of the CreateWindowEx arguments, so a
  // positional initialiser has to follow this order.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, CREATESTRUCT, *LPCREATESTRUCT, *LPCREATESTRUCTA;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// ---------------------------------------------------------------------------
// Window messages.
#define WM_NULL 0x0000
// Returning -1 from this message makes CreateWindowEx destroy the window and return null;
// WM_NCCREATE, sent earlier, stops creation by returning FALSE.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
// Comes back for as long as the window has an invalid area. A handler must call BeginPaint and
// EndPaint, or pass the message to DefWindowProc, to end the repetition.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Makes GetMessage return 0 and so ends the message loop. It belongs to no window and therefore
// reaches no window procedure.
#define WM_QUIT 0x0012
#define WM_QUERYENDSESSION 0x0011
#define WM_ENDSESSION 0x0016
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
// LOWORD(wParam) is the control or menu id and HIWORD(wParam) the notification code; lParam is the
// control's handle, or 0 when the command comes from a menu.
#define WM_COMMAND 0x0111
// The low four bits of wParam are used by the system, so mask with 0xFFF0 before comparing with
// SC_CLOSE.
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_USER 0x0400

// Dialogs already use WM_USER and WM_USER + 1, so a private message sent to a dialog needs a
// higher number.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Found in the high word of the DM_GETDEFID result when a default button exists, with its id in
// the low word. A plain result of 0 means there is none.
#define DC_HASDEFID 0x534B

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BN_CLICKED 0

#define SC_CLOSE 0xF060

// These five codes equal the ASCII characters of the same keys, so a comparison works for
// WM_KEYDOWN as well as WM_CHAR. That does not hold for virtual keys in general.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

// ---------------------------------------------------------------------------
// Window, dialog and control styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Equals WS_BORDER | WS_DLGFRAME, so a test for a caption must compare the whole mask: (style &
// WS_CAPTION) == WS_CAPTION. A window with a border alone would pass a nonzero test.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. On a child control the
// bits steer keyboard navigation; on a framed window they add caption buttons.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
// Changes the layout of a dialog template: a point size and a typeface name then follow the title,
// and a reader has to consume them before the first control.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L

// The SS_ kinds are numbers in the low bits, not flags: SS_ICON is 3, the same bits as SS_CENTER |
// SS_RIGHT. Mask and compare for equality; SS_NOPREFIX is a separate bit that can be added.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_NOPREFIX 0x00000080L

// Button kinds are numbers in the low four bits as well. BS_AUTOCHECKBOX (3) contains the bits of
// both BS_DEFPUSHBUTTON and BS_CHECKBOX, so a bit test would mistake it for either.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L

#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The cast makes this the most negative int, a marker to be compared for equality before any
// arithmetic on position or size.
#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_DESKTOP ((HWND)0)

// Predefined window classes by atom, as dialog templates name them.
#define WC_DIALOG (MAKEINTATOM(0x8002))

// ---------------------------------------------------------------------------
// Show commands, PeekMessage flags, window longs.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Negative indexes name fields the system keeps for the window; indexes from 0 up are byte offsets
// into the cbWndExtra bytes of its class.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
// These offsets advance by 8 bytes, the size of a pointer on a 64-bit host, while the DWL_ set
// advances by 4. The two sets agree only at offset 0, so they must not be mixed.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16

// ---------------------------------------------------------------------------
// Message boxes and dialog results.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// The three masks split a message box type into separate fields. MB_YESNO | MB_ICONQUESTION |
// MB_DEFBUTTON2 is 0x124, which gives 0x4, 0x20 and 0x100. Compare the masked value:
// MB_ICONEXCLAMATION (0x30) contains the bits of both MB_ICONHAND and MB_ICONQUESTION.
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---------------------------------------------------------------------------
// System metrics, cursors, icons.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME

// Predefined cursors are loaded with a null instance. IDC_ARROW and IDI_APPLICATION have the same
// number; whether LoadCursor or LoadIcon is called decides which is meant.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)

// ---------------------------------------------------------------------------
// GDI stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// Cannot collide with a real colour, because RGB leaves the top byte zero.
#define CLR_INVALID 0xFFFFFFFF

// System colours (FillRect also takes a colour index plus one as a brush).
#define COLOR_SCROLLBAR 0
// The plus one in the brush form keeps index 0, COLOR_SCROLLBAR, from looking like a null brush.
// COLOR_WINDOW is passed as (HBRUSH)(5 + 1).
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18

// ---------------------------------------------------------------------------
// KERNEL constants.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

#define DRIVE_UNKNOWN 0
// SystemDriveType in drives.cpp turns this result into 0, the value it also returns for a letter
// out of range or absent from GetLogicalDrives. SystemDriveRoot then needs just one test.
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#define ERROR_SUCCESS 0L
// When a search cannot start, MeasureIn in drives.cpp reads this code as an empty directory of
// size 0; other errors give -1.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
// The normal end of a FindNextFile loop. Any other code after it returns FALSE means the listing
// broke off early.
#define ERROR_NO_MORE_FILES 18L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_DIRECTORY 267L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// ---------------------------------------------------------------------------
// The program's entry, called by the stand-in's main().
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// ---------------------------------------------------------------------------
// USER: classes, windows, messages.
ATOM WINAPI RegisterClass(const WNDCLASS* lpWndClass);
BOOL WINAPI UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance);
// For a child window hMenu carries the control's id, cast to HMENU, which GetDlgItem and
// WM_COMMAND use later. Creation sends messages before this call returns, so the window procedure
// runs while the caller has no handle yet.
HWND WINAPI CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                           int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                           LPVOID lpParam);
// An inline function, so the definition can appear in several source files without a clash at link
// time. The extended style is fixed at 0.
inline HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                         int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  return CreateWindowEx(0, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                        hInstance, lpParam);
}
BOOL WINAPI DestroyWindow(HWND hWnd);
LRESULT WINAPI DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI IsWindow(HWND hWnd);
BOOL WINAPI IsWindowVisible(HWND hWnd);
BOOL WINAPI IsWindowEnabled(HWND hWnd);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
HWND WINAPI GetParent(HWND hWnd);
HWND WINAPI SetFocus(HWND hWnd);
HWND WINAPI GetFocus();
HWND WINAPI GetActiveWindow();
HWND WINAPI GetDesktopWindow();
// Returns 32 bits only. A procedure address or user pointer needs GetWindowLongPtr and
// SetWindowLongPtr, or its upper half is lost on a 64-bit host.
LONG WINAPI GetWindowLong(HWND hWnd, int nIndex);
LONG WINAPI SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong);
LONG_PTR WINAPI GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR WINAPI SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
BOOL WINAPI SetWindowText(HWND hWnd, LPCSTR lpString);
// nMaxCount includes the terminator, while GetWindowTextLength leaves it out; a buffer for the
// whole text needs that length plus one.
int WINAPI GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount);
int WINAPI GetWindowTextLength(HWND hWnd);
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL WINAPI UpdateWindow(HWND hWnd);
int WINAPI GetSystemMetrics(int nIndex);

// Returns 0 for WM_QUIT and -1 on an error, so a loop should test for a result above 0; a nonzero
// test would keep running on errors.
BOOL WINAPI GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessage(const MSG* lpMsg);
BOOL WINAPI PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Runs the window procedure and waits for its result, so lParam may point to a local variable.
// PostMessage returns at once, and such a pointer could be stale when the message is handled.
LRESULT WINAPI SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int nExitCode);
// A nonzero result means the message has been dealt with and must not go on to TranslateMessage
// and DispatchMessage.
BOOL WINAPI IsDialogMessage(HWND hDlg, LPMSG lpMsg);

// Dialogs.
INT_PTR WINAPI DialogBoxParam(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                              LPARAM dwInitParam);
inline INT_PTR DialogBox(HINSTANCE hInstance, LPCSTR lpTemplate, HWND hWndParent, DLGPROC lpDialogFunc) {
  // The final 0 is what the dialog procedure finds in lParam of WM_INITDIALOG; a caller with data
  // to hand over uses DialogBoxParam directly.
  return DialogBoxParam(hInstance, lpTemplate, hWndParent, lpDialogFunc, 0);
}
// Marks the dialog as finished. The window goes away after the dialog procedure returns, and
// nResult becomes the return value of DialogBoxParam.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
int WINAPI GetDlgCtrlID(HWND hWnd);
BOOL WINAPI SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT WINAPI GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
LRESULT WINAPI SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
int WINAPI MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
BOOL WINAPI MessageBeep(UINT uType);

// Cursors and icons (no resources exist here: the handles are tokens).
HCURSOR WINAPI LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
HICON WINAPI LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);
HCURSOR WINAPI SetCursor(HCURSOR hCursor);

// ---------------------------------------------------------------------------
// GDI: painting onto the window's pixel surface.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
HDC WINAPI GetDC(HWND hWnd);
// Pairs with GetDC. A context from BeginPaint is given back by EndPaint instead.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
HGDIOBJ WINAPI GetStockObject(int i);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
// Returns the object that was selected before. Keep it and select it again before deleting your
// own pen or brush, since an object should not be deleted while a context uses it.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
#define PS_SOLID 0
#define PS_NULL 5

// ---------------------------------------------------------------------------
// wsprintf: at most 1024 characters including the terminator; %d, %u, %x and
// their l forms take 32-bit values, as on Windows.
int WINAPIV wsprintf(LPSTR lpOut, LPCSTR lpFmt, ...);

// ---------------------------------------------------------------------------
// KERNEL.
DWORD WINAPI GetModuleFileName(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
DWORD WINAPI GetTempPath(DWORD nBufferLength, LPSTR lpBuffer);
// With uUnique at 0 the system picks a number and creates the empty file; another value only
// builds the name. The output buffer must hold MAX_PATH characters.
UINT WINAPI GetTempFileName(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
// A null lpString deletes the key, and a null lpKeyName deletes the whole section.
BOOL WINAPI WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);
DWORD WINAPI GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                     DWORD nSize, LPCSTR lpFileName);
// The default is signed but the result is not: a default of -1 comes back as 0xFFFFFFFF and must
// be cast to int before a test for negative values.
UINT WINAPI GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName);
// Fails as Windows 3.x does, with an error code below 32 cast to the handle
// (no dynamic libraries of Windows exist here).
HMODULE WINAPI LoadLibrary(LPCSTR lpLibFileName);
// A failed LoadLibrary gives a small nonzero handle, so a null test does not catch it. Compare the
// handle's numeric value with 32 before using it here or in FreeLibrary.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
HMODULE WINAPI GetModuleHandle(LPCSTR lpModuleName);
// Returns the previous mode, which the caller keeps in order to restore it.
UINT WINAPI SetErrorMode(UINT uMode);
UINT WINAPI GetDriveType(LPCSTR lpRootPathName);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
void WINAPI Sleep(DWORD dwMilliseconds);
// Wraps to 0 after about 49.7 days. Subtract as DWORD to get elapsed time across the wrap: a start
// of 0xFFFFFFF0 and an end of 0x10 give 32 ms.
DWORD WINAPI GetTickCount();

// Files and directories (DOS paths, resolved through the drive table).
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // Widen the high half to 64 bits before shifting it by 32, as MeasureIn does. A high half of 1
  // and a low half of 0 mean 4294967296 bytes.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // Holds the bare name without its directory. The entries "." and ".." are listed too; MeasureIn
  // skips them, as descending into "." would never end.
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, WIN32_FIND_DATA, *PWIN32_FIND_DATA, *LPWIN32_FIND_DATA, *LPWIN32_FIND_DATAA;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// FindFirstFile reports failure with this value and not with null, so a plain truth test would
// take a failure for a valid handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// Has every bit set and would pass any attribute test, including the one for a directory.
// MeasureTree therefore compares with it before looking at FILE_ATTRIBUTE_DIRECTORY.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
// A junction carries this bit together with the directory bit. MeasureIn checks it first, or it
// would descend into the target and could count files outside the tree or go round in a loop.
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define IO_REPARSE_TAG_SYMLINK 0xA000000CL

HANDLE WINAPI FindFirstFile(LPCSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData);
BOOL WINAPI FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);
DWORD WINAPI GetFileAttributes(LPCSTR lpFileName);
BOOL WINAPI DeleteFile(LPCSTR lpFileName);
BOOL WINAPI SetFileAttributes(LPCSTR lpFileName, DWORD dwFileAttributes);
BOOL WINAPI CreateDirectory(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI RemoveDirectory(LPCSTR lpPathName);
BOOL WINAPI SetCurrentDirectory(LPCSTR lpPathName);
// A length of 0 asks for the needed size including the terminator; a successful copy returns the
// length without it. For "C:\" that is 4, then 3, so CurrentDrive accepts a result only when it is
// below the size.
DWORD WINAPI GetCurrentDirectory(DWORD nBufferLength, LPSTR lpBuffer);

int WINAPI lstrlen(LPCSTR lpString);
LPSTR WINAPI lstrcpy(LPSTR lpString1, LPCSTR lpString2);
// iMaxLength includes the terminator, so 4 copies at most three characters. Longer text is cut
// short but still terminated, unlike with strncpy.
LPSTR WINAPI lstrcpyn(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPSTR WINAPI lstrcat(LPSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmp(LPCSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmpi(LPCSTR lpString1, LPCSTR lpString2);

// ---------------------------------------------------------------------------
// The A-suffixed spellings of the ANSI entry points.
#define RegisterClassA RegisterClass
// The aliases are macros without parameters, so they also work where a function's address is
// taken. They replace the identifier in any scope, including a class member of the same name.
#define UnregisterClassA UnregisterClass
#define CreateWindowA CreateWindow
#define CreateWindowExA CreateWindowEx
#define DefWindowProcA DefWindowProc
#define CallWindowProcA CallWindowProc
#define GetWindowLongA GetWindowLong
#define SetWindowLongA SetWindowLong
#define GetWindowLongPtrA GetWindowLongPtr
#define SetWindowLongPtrA SetWindowLongPtr
#define SetWindowTextA SetWindowText
#define GetWindowTextA GetWindowText
#define GetWindowTextLengthA GetWindowTextLength
#define GetMessageA GetMessage
#define PeekMessageA PeekMessage
#define DispatchMessageA DispatchMessage
#define PostMessageA PostMessage
#define SendMessageA SendMessage
#define IsDialogMessageA IsDialogMessage
#define DialogBoxA DialogBox
#define DialogBoxParamA DialogBoxParam
#define SetDlgItemTextA SetDlgItemText
#define GetDlgItemTextA GetDlgItemText
#define SendDlgItemMessageA SendDlgItemMessage
#define DefDlgProcA DefDlgProc
#define MessageBoxA MessageBox
#define LoadCursorA LoadCursor
#define LoadIconA LoadIcon
#define wsprintfA wsprintf
#define GetModuleFileNameA GetModuleFileName
#define GetTempPathA GetTempPath
#define GetTempFileNameA GetTempFileName
#define WritePrivateProfileStringA WritePrivateProfileString
#define GetPrivateProfileStringA GetPrivateProfileString
#define GetPrivateProfileIntA GetPrivateProfileInt
#define LoadLibraryA LoadLibrary
#define GetModuleHandleA GetModuleHandle
#define GetDriveTypeA GetDriveType
#define FindFirstFileA FindFirstFile
#define FindNextFileA FindNextFile
#define GetFileAttributesA GetFileAttributes
#define DeleteFileA DeleteFile
#define CreateDirectoryA CreateDirectory
#define SetFileAttributesA SetFileAttributes
#define RemoveDirectoryA RemoveDirectory
#define SetCurrentDirectoryA SetCurrentDirectory
#define GetCurrentDirectoryA GetCurrentDirectory
#define lstrlenA lstrlen
#define lstrcpyA lstrcpy
#define lstrcpynA lstrcpyn
#define lstrcatA lstrcat
#define lstrcmpA lstrcmp
#define lstrcmpiA lstrcmpi
