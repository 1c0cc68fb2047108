// The progress gauge control: a horizontal bar, the done part blue on the
// left, the rest light gray. Registered as "ZuZozur"; dialog templates name
// it "ZUZOZUR" (class names are compared without regard to case).
#pragma once

#include <cstdint>

#include "launcher/win_include.h"

namespace stub16 {

// Sent by the extraction dialog to its gauge; lParam's low word is the value.
constexpr WPARAM CMD_GAUGE_SET = 1111;

inline constexpr const char* kGaugeClass = "ZuZozur";

// Registers the class; the result is not passed on (a dialog that cannot
// create its gauge simply fails to open).
void RegisterGaugeClass(HINSTANCE hInstance);
LRESULT CALLBACK GaugeWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The value of the gauge, shared by every gauge window.
std::int16_t GaugeValue();

// Where the done part ends on a gauge `width` pixels wide: value * width /
// 100, with the value held to 0..100 and the product formed wide enough for
// any width.
int GaugeSplit(std::int16_t value, int width);

}  // namespace stub16
