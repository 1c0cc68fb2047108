// Dialog templates as the resource compiler would store them, in dialog units.
// The table is generated at build time from the launcher's resource script,
// so the dialogs here are the ones a Windows build shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stub16::win {

struct ControlTemplate {
  int id;
  const char* className;  // "STATIC", "BUTTON", "EDIT" or a registered class
  const char* text;
  std::uint32_t style;    // WS_CHILD | WS_VISIBLE already included
  std::uint32_t exStyle;
  int x, y, cx, cy;       // dialog units
};

struct DialogTemplate {
  int id;                 // numeric resource id; -1 when the dialog is named
  const char* name;       // the resource name of a named dialog, else null
  std::uint32_t style;
  std::uint32_t exStyle;
  int x, y, cx, cy;       // dialog units
  const char* caption;
  int pointSize;          // 0 without FONT
  const char* faceName;
  const char* className;  // CLASS statement, else null (the dialog class)
  const ControlTemplate* controls;
  std::size_t controlCount;
};

// The generated table (dialog_templates.cpp in the build tree).
extern const DialogTemplate kDialogTemplates[];
extern const std::size_t kDialogTemplateCount;

}  // namespace stub16::win
