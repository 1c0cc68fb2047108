// The phases that read the package and ask the user whether to go on.
#include "launcher/app.h"
#include "launcher/preamble.h"
#include "launcher/temp_directory.h"
#include "launcher/text_join.h"

namespace stub16 {

// Fills the package in an order that matters: the module path comes first because
// ReadPreambleFields opens that file. If its buffer can't be had, the path stays null, the open
// fails, and the missing preamble is what gets reported.
std::int16_t ReadPackage(PackageInfo& package, HINSTANCE hInstance) {
  package.modulePath.ReserveReplace(256);
  // The buffer has 257 zeroed bytes, one more than the count passed, so even a path cut at 256
  // ends in a NUL.
  if (package.modulePath.Get() != nullptr) GetModuleFileName(hInstance, package.modulePath.Get(), 256);
  if (ReadPreambleFields(package) < 0) return -1;
  if (package.extractOnly) return 0;  // the directory from the command line, possibly empty

  OwnedString temp;
  if (TemporaryDirectory(temp) < 0) {
    SetError(package, "Failed to find the temporary directory");
    return -1;
  }
  package.extractionDirectory.Assign(temp.Get());
  package.extractionDirectory.Append("ViViviz");
  return 0;
}

std::int16_t OnReadPackage(SetupApp& app) {
  if (ReadPackage(app.package, app.instance) == 0) {
    PostMessage(app.mainWindow, LM_CONFIRM, 0, 0);
    return 0;
  }
  if (!app.package.errorText.Empty()) {
    char text[256];
    JoinText(text, sizeof text, {"Invalid Preamble: ", app.package.errorText.Get()});
    MessageBox(NULL, text, kCaption, MB_OK);
  }
  // Set before WM_CLOSE is posted, so the failure code already stands when the window handles it.
  app.exitCode = kExitFailed;
  PostMessage(app.mainWindow, WM_CLOSE, 0, 0);
  return 0;
}

std::int16_t OnConfirm(SetupApp& app) {
  int answer = IDYES;
  const PackageInfo& p = app.package;
  // An enable string containing "false" clears promptFlag; with no question to show, the answer
  // stays IDYES and extraction follows.
  if (p.promptFlag == 1 && !p.dialogText.Empty() && !p.dialogTitle.Empty()) {
    answer = MessageBox(app.mainWindow, p.dialogText.Get(), p.dialogTitle.Get(), MB_YESNO);
  }
  PostMessage(app.mainWindow, answer == IDYES ? LM_EXTRACT : WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace stub16
