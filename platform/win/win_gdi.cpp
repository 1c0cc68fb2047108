// GDI onto the per-window pixel surfaces: device contexts, stock objects,
// solid brushes and pens, Rectangle and FillRect with Windows' edge rules.
#include <algorithm>
#include <map>

#include "platform/win/win_internal.h"
#include "platform/win/win_presenter.h"

namespace stub16::win {
namespace {

// Hands out integer handles for drawing tools and device contexts, and paints into the pixel
// surface of the window a context names. One process-wide state maps handles to records, so a
// stale handle is simply not found. BeginPaint or GetDC makes a context with default tools,
// SelectObject swaps them, Rectangle and FillRect turn them into colours for one clipping fill,
// and EndPaint or ReleaseDC drops the context. The surface belongs to the window, so its pixels
// outlast the context.
struct GdiObject {
  enum Kind { Brush, Pen, Font } kind = Brush;
  COLORREF color = 0;
  bool hollow = false;  // NULL_BRUSH, NULL_PEN
  int width = 1;        // pens
  bool stock = false;
};

struct DeviceContext {
  HWND hwnd = nullptr;  // null: the screen, which has no surface here
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  bool painting = false;
};

// A stock handle is this base plus the stock index, so index 5 gives 0x7C000005; created objects
// count up from a much lower start.
constexpr std::uintptr_t kStockBase = 0x7C000000u;
constexpr int kStockCount = 18;

struct GdiState {
  std::map<std::uintptr_t, GdiObject> objects;
  std::map<std::uintptr_t, DeviceContext> dcs;
  // Both counters start far above 31, because BrushColor reads the values 1 to 31 as system
  // colours and not as handles.
  std::uintptr_t nextObject = 0x40000;
  std::uintptr_t nextDc = 0x30000;
};

GdiState& Gdi() {
  static GdiState state;
  return state;
}

HGDIOBJ StockHandle(int i) { return reinterpret_cast<HGDIOBJ>(kStockBase + static_cast<std::uintptr_t>(i)); }

// The entry at the base handle marks the table as filled. Lookups and creators call this first, so
// the stock objects come back by themselves after ResetGdi has emptied the map.
void EnsureStock() {
  GdiState& g = Gdi();
  if (g.objects.count(kStockBase)) return;
  auto add = [&](int i, GdiObject::Kind kind, COLORREF color, bool hollow) {
    GdiObject o;
    o.kind = kind;
    o.color = color;
    o.hollow = hollow;
    o.stock = true;
    g.objects[kStockBase + static_cast<std::uintptr_t>(i)] = o;
  };
  add(WHITE_BRUSH, GdiObject::Brush, RGB(255, 255, 255), false);
  add(LTGRAY_BRUSH, GdiObject::Brush, kLightGray, false);
  add(GRAY_BRUSH, GdiObject::Brush, RGB(128, 128, 128), false);
  add(DKGRAY_BRUSH, GdiObject::Brush, RGB(64, 64, 64), false);
  add(BLACK_BRUSH, GdiObject::Brush, RGB(0, 0, 0), false);
  add(NULL_BRUSH, GdiObject::Brush, 0, true);
  add(WHITE_PEN, GdiObject::Pen, RGB(255, 255, 255), false);
  add(BLACK_PEN, GdiObject::Pen, RGB(0, 0, 0), false);
  add(NULL_PEN, GdiObject::Pen, 0, true);
  // DEFAULT_PALETTE gets no entry, which makes GetStockObject return null for it.
  for (int i = OEM_FIXED_FONT; i < kStockCount; ++i) {
    if (i != DEFAULT_PALETTE) add(i, GdiObject::Font, 0, false);
  }
}

// The pointer goes into a std::map node: adding objects leaves it valid, while deleting this one
// or ResetGdi ends it.
GdiObject* Object(HGDIOBJ h) {
  EnsureStock();
  auto it = Gdi().objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == Gdi().objects.end() ? nullptr : &it->second;
}

DeviceContext* Context(HDC hdc) {
  auto it = Gdi().dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
  return it == Gdi().dcs.end() ? nullptr : &it->second;
}

HDC NewContext(HWND hwnd, bool painting) {
  EnsureStock();
  GdiState& g = Gdi();
  DeviceContext dc;
  dc.hwnd = hwnd;
  dc.brush = StockHandle(WHITE_BRUSH);
  dc.pen = StockHandle(BLACK_PEN);
  dc.font = StockHandle(SYSTEM_FONT);
  dc.painting = painting;
  std::uintptr_t handle = g.nextDc;
  g.nextDc += 4;
  g.dcs[handle] = dc;
  // The surface is matched to the client area before anything draws. An unchanged size keeps the
  // pixels already there, a new size starts over as unpainted.
  if (Window* w = LiveWindow(hwnd)) w->surface.Resize(ClientWidth(*w), ClientHeight(*w));
  return reinterpret_cast<HDC>(handle);
}

Surface* SurfaceOf(HDC hdc) {
  DeviceContext* dc = Context(hdc);
  if (!dc) return nullptr;
  Window* w = LiveWindow(dc->hwnd);
  return w ? &w->surface : nullptr;
}

// Fills the pixels left..right-1, top..bottom-1, clipped to the surface.
void Fill(Surface& s, int left, int top, int right, int bottom, COLORREF color) {
  // Clipping to the surface: on a width of 8, left -5 and right 10 become 0 and 8, which fills
  // columns 0 to 7.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, s.width);
  bottom = std::min(bottom, s.height);
  for (int y = top; y < bottom; ++y) {
    std::uint32_t* row = s.pixels.data() + static_cast<std::size_t>(y) * s.width;
    // With left 12 and right 10 the max makes both ends 12, an empty range, where std::fill would
    // otherwise run past its end. The mask clears the high byte, so a painted pixel can't equal
    // kUnpainted.
    std::fill(row + left, row + std::max(left, right), color & 0x00FFFFFFu);
  }
}

// The colour behind a brush handle: a brush object, or a system colour
// index plus one, as FillRect accepts.
bool BrushColor(HBRUSH brush, COLORREF* color) {
  std::uintptr_t value = reinterpret_cast<std::uintptr_t>(brush);
  // COLOR_WINDOW is 5, so the value 6 means white here. Indexes without a case of their own come
  // out as mid grey.
  if (value >= 1 && value <= 31) {
    switch (value - 1) {
      case COLOR_WINDOW: *color = RGB(255, 255, 255); break;
      case COLOR_BTNFACE: *color = kLightGray; break;
      case COLOR_WINDOWTEXT:
      case COLOR_BTNTEXT: *color = RGB(0, 0, 0); break;
      case COLOR_HIGHLIGHT: *color = RGB(0, 0, 128); break;
      default: *color = RGB(128, 128, 128); break;
    }
    return true;
  }
  GdiObject* o = Object(brush);
  // On false the colour is left unset, so callers must test the result before using it.
  if (!o || o->kind != GdiObject::Brush || o->hollow) return false;
  *color = o->color;
  return true;
}

}  // namespace

// A change of size discards the whole picture; nothing is carried over to the new dimensions.
void Surface::Resize(int w, int h) {
  if (w == width && h == height) return;
  width = w;
  height = h;
  pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kUnpainted);
}

// Drops painting contexts too, so an EndPaint that comes later for this window finds no context
// and returns FALSE.
void ReleaseWindowDCs(HWND hwnd) {
  auto& dcs = Gdi().dcs;
  for (auto it = dcs.begin(); it != dcs.end();) {
    // erase hands back the next iterator, since the erased one can't be advanced.
    it = it->second.hwnd == hwnd ? dcs.erase(it) : std::next(it);
  }
}

void ResetGdi() { Gdi() = GdiState(); }

}  // namespace stub16::win

using namespace stub16::win;

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Window* w = LiveWindow(hwnd);
  if (!w || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  HDC hdc = NewContext(hwnd, true);
  bool erase = w->needsErase;
  // Both flags are cleared before WM_ERASEBKGND goes out, so an invalidation made while the
  // program handles it is not lost.
  w->needsPaint = false;
  w->needsErase = false;
  // fErase tells the program that the background still needs erasing.
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0;
  ps->hdc = hdc;
  // The procedure may have destroyed the window during the erase message, so it is looked up
  // again. If it is gone, rcPaint stays all zero.
  if ((w = LiveWindow(hwnd)) != nullptr) ps->rcPaint = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
  return hdc;
}

// The context must belong to this window and still exist, so a second call with the same structure
// returns FALSE.
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  DeviceContext* dc = Context(ps->hdc);
  if (!dc || dc->hwnd != hwnd) return FALSE;
  Gdi().dcs.erase(reinterpret_cast<std::uintptr_t>(ps->hdc));
  if (Window* w = LiveWindow(hwnd)) NotifyPainted(*w);
  return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) {
  if (hwnd && !LiveWindow(hwnd)) return nullptr;
  return NewContext(hwnd, false);
}

// A context from BeginPaint is refused here and has to end through EndPaint. The window argument
// is not looked at.
int WINAPI ReleaseDC(HWND, HDC hdc) {
  DeviceContext* dc = Context(hdc);
  if (!dc || dc->painting) return 0;
  Gdi().dcs.erase(reinterpret_cast<std::uintptr_t>(hdc));
  return 1;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  if (i < 0 || i >= kStockCount || !Object(StockHandle(i))) return nullptr;
  return StockHandle(i);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  EnsureStock();
  GdiState& g = Gdi();
  GdiObject o;
  o.kind = GdiObject::Brush;
  o.color = color & 0x00FFFFFFu;
  std::uintptr_t handle = g.nextObject;
  g.nextObject += 4;
  g.objects[handle] = o;
  return reinterpret_cast<HBRUSH>(handle);
}

// Of the styles only PS_NULL makes a difference, as a pen that draws nothing; the others draw
// solid. Widths below 1 count as 1.
HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  EnsureStock();
  GdiState& g = Gdi();
  GdiObject o;
  o.kind = GdiObject::Pen;
  o.color = color & 0x00FFFFFFu;
  o.hollow = style == PS_NULL;
  o.width = std::max(1, width);
  std::uintptr_t handle = g.nextObject;
  g.nextObject += 4;
  g.objects[handle] = o;
  return reinterpret_cast<HPEN>(handle);
}

// The kind of the object picks the slot it replaces. Callers keep the returned handle to select it
// back, which frees their own object for DeleteObject.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  DeviceContext* dc = Context(hdc);
  GdiObject* o = Object(h);
  if (!dc || !o) return nullptr;
  HGDIOBJ* slot = o->kind == GdiObject::Brush ? &dc->brush : o->kind == GdiObject::Pen ? &dc->pen : &dc->font;
  HGDIOBJ previous = *slot;
  *slot = h;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
  GdiObject* o = Object(h);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  // Refusing objects still selected in some context keeps the tool handles stored there
  // resolvable.
  for (auto& [handle, dc] : Gdi().dcs) {
    if (dc.brush == h || dc.pen == h || dc.font == h) return FALSE;  // still selected
  }
  Gdi().objects.erase(reinterpret_cast<std::uintptr_t>(h));
  return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  DeviceContext* dc = Context(hdc);
  if (!dc) return FALSE;
  Surface* s = SurfaceOf(hdc);
  if (!s) return TRUE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const GdiObject* pen = Object(dc->pen);
  COLORREF fill;
  bool filled = BrushColor(static_cast<HBRUSH>(dc->brush), &fill);
  if (!pen || pen->hollow) {
    // Without an outline the figure ends before the right and bottom edges.
    if (filled) Fill(*s, left, top, right, bottom, fill);
    return TRUE;
  }
  // The outline lies inside the figure, which also ends before those edges.
  int w = pen->width;
  // With a pen of width 1, the figure 0,0 to 10,8 fills columns 1 to 8 and rows 1 to 6, and the
  // outline takes rows 0 and 7 and columns 0 and 9.
  if (filled) Fill(*s, left + w, top + w, right - w, bottom - w, fill);
  // The min and max in these four bands keep a thick pen inside the figure: width 5 on a height of
  // 4 stops at the bottom edge.
  Fill(*s, left, top, right, std::min(bottom, top + w), pen->color);
  Fill(*s, left, std::max(top, bottom - w), right, bottom, pen->color);
  Fill(*s, left, top, std::min(right, left + w), bottom, pen->color);
  Fill(*s, std::max(left, right - w), top, right, bottom, pen->color);
  return TRUE;
}

int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  if (!rc || !Context(hdc)) return 0;
  COLORREF color;
  if (!BrushColor(brush, &color)) return 0;
  // Without a surface, as for the screen, nothing is drawn but the call still reports success.
  if (Surface* s = SurfaceOf(hdc)) Fill(*s, rc->left, rc->top, rc->right, rc->bottom, color);
  return 1;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  Surface* s = SurfaceOf(hdc);
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
  std::uint32_t p = s->At(x, y);
  // A pixel no paint has reached reads as white, so the kUnpainted marker never gets out to the
  // program.
  return p == kUnpainted ? RGB(255, 255, 255) : p;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Surface* s = SurfaceOf(hdc);
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return static_cast<COLORREF>(-1);
  s->pixels[static_cast<std::size_t>(y) * s->width + x] = color & 0x00FFFFFFu;
  return color & 0x00FFFFFFu;
}
