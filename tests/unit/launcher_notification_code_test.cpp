// WM_COMMAND carries the command in its low word and where it came from in
// the high word (a control's notification, 1 for an accelerator): Windows
// fills the high word, so the launcher's procedures must act on the low
// word alone.
#include <gtest/gtest.h>

#include "launcher/extract_dialog.h"
#include "launcher/extract_internal.h"
#include "launcher/gauge.h"
#include "launcher/resource.h"
#include "launcher/win_include.h"

namespace stub16 {
namespace {

constexpr WORD kFromAccelerator = 1;

TEST(LauncherNotificationCode, GaugeTakesItsValueWhateverTheHighWord) {
  RegisterGaugeClass(NULL);
  HWND gauge = CreateWindow("ZUZOZUR", "User1", WS_POPUP, 0, 0, 100, 20, NULL, NULL, NULL, NULL);
  ASSERT_NE(gauge, nullptr);
  SendMessage(gauge, WM_COMMAND, MAKEWPARAM(CMD_GAUGE_SET, kFromAccelerator), 42);
  EXPECT_EQ(GaugeValue(), 42);
  SendMessage(gauge, WM_COMMAND, MAKEWPARAM(CMD_GAUGE_SET, 0), 0);
  DestroyWindow(gauge);
}

TEST(LauncherNotificationCode, DialogsHandleTheirCommandsWhateverTheHighWord) {
  const struct {
    DLGPROC proc;
    WORD command;
  } cases[] = {
      {FileExistsDialogProc, IDC_ANSWER_YES},  {FileExistsDialogProc, IDC_ANSWER_NO},
      {FileExistsDialogProc, IDC_ANSWER_ALL},  {FileExistsDialogProc, IDCANCEL},
      {ExtractDialogProc, CMD_CURRENT_FILE},   {ExtractDialogProc, CMD_DONE},
  };
  for (const auto& c : cases) {
    for (WORD code : {WORD{BN_CLICKED}, kFromAccelerator}) {
      ResetExtractionForTests();
      // No dialog behind it: the procedure's answer tells whether it took
      // the command (EndDialog on no dialog does nothing).
      EXPECT_EQ(c.proc(NULL, WM_COMMAND, MAKEWPARAM(c.command, code), 0), TRUE) << c.command << " " << code;
    }
  }
  ResetExtractionForTests();
}

}  // namespace
}  // namespace stub16
