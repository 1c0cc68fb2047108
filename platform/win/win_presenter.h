// The presenter: shows a person what the program's windows show. On a
// terminal, message boxes and dialogs with buttons become prompts and the
// progress gauge a bar; without one, answers come from STUB16_ANSWERS. Every
// event also goes to the transcript named by STUB16_TRANSCRIPT (README.md
// gives both formats).
#pragma once

#include <string>

#include "platform/win/windows.h"

namespace stub16::win {

struct Window;

void NotifyDialogOpened(Window& dlg);
void NotifyDialogClosed(const Window& dlg, INT_PTR result);
// A dialog nobody can end: no buttons, or every answer ignored.
void NotifyDialogStall(const Window& dlg);
void NotifyTextChanged(const Window& w);
// After each paint: a gauge of an open dialog reports its value.
void NotifyPainted(Window& w);
// GetMessage found nothing, and nothing can come any more.
void NotifyStall();

// The id of the button of an idle dialog a person presses; 0 when it has no
// push buttons.
int AskDialog(const Window& dlg);
// The result of a message box (IDOK, IDYES, ...).
int AskMessageBox(const char* text, const char* caption, UINT type);

// The value a gauge shows, read from its pixels: the filled run from the
// left along the middle row (-1 before it was painted).
int GaugePercent(const Window& w);

void ResetPresenter();

}  // namespace stub16::win
