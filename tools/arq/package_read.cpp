/*
 * Reads a package's preamble into a PackageView and finds where its archive begins. The signature
 * search decides between NoPreamble and going on, the launcher's reader between Damaged and Ok.
 * Each later step seeks for itself, because all of them share one handle and its position.
 */
#include "tools/arq/package_read.h"

#include <vector>

#include "engine/engine_base.h"
#include "launcher/package_info.h"
#include "launcher/preamble.h"
#include "services/services.h"

namespace stub16::arq {

namespace {

// The prompt-enable text itself: the launcher keeps only what it decided
// from it, but people want to see the word.
std::string PromptEnableText(std::int16_t handle) {
  OwnedString product, enable;
  // The preamble is located again and the four bytes of the total behind its signature are
  // skipped. The product is read only to get past it, as the enable text follows it directly.
  if (LocatePreamble(handle) < 0 || FileSeek(handle, FileTell(handle) + 4, 0) < 0 ||
      ReadPreambleString(handle, product) < 0 || ReadPreambleString(handle, enable) < 0)
    return "";
  return enable.Text();
}

}  // namespace

ReadResult ReadPackageView(std::int16_t handle, PackageView* view, std::string* reason) {
  *view = PackageView{};
  std::uint8_t signature[4];
  PreambleSignature(signature);
  if (FileSeek(handle, 0, 0) != 0) {
    *reason = "cannot be read";
    return ReadResult::NoPreamble;
  }
  // Stored before the check, so after a failure the view's offset holds the negative error code
  // and not its default of -1.
  view->preambleOffset = FindSignature(handle, signature, 4, 0);
  if (view->preambleOffset < 0) {
    *reason = view->preambleOffset == kErrNotArchive ? "not a package: no package preamble in it"
                                                     : "cannot be read";
    return ReadResult::NoPreamble;
  }
  PackageInfo info;
  if (ReadPreambleFrom(handle, info) < 0) {
    *reason = info.errorText.Text();
    return ReadResult::Damaged;
  }
  view->totalSize = info.totalSize;
  view->prompt = info.promptFlag != 0;
  view->product = info.product.Text();
  view->dialogTitle = info.dialogTitle.Text();
  view->dialogText = info.dialogText.Text();
  view->setupProgram = info.setupProgram.Text();
  view->arguments = info.arguments.Text();
  view->promptEnable = PromptEnableText(handle);
  // Where the engine will begin the archive when the launcher opens it.
  if (FileSeek(handle, 0, 0) == 0) {
    const std::int32_t start = FindArchiveStart(nullptr, handle);
    // Any error becomes -1 and the result stays Ok, so a preamble with no archive behind it can
    // still be shown.
    view->archiveOffset = start >= 0 ? start : -1;
  }
  return ReadResult::Ok;
}

ReadResult ReadPackageView(const std::string& dosPath, PackageView* view, std::string* reason) {
  std::vector<char> path(dosPath.begin(), dosPath.end());
  path.push_back('\0');
  const std::int16_t handle = FileOpen(path.data(), kOpenRead);
  if (handle < 0) {
    *view = PackageView{};
    *reason = "cannot be opened";
    return ReadResult::NoPreamble;
  }
  const ReadResult result = ReadPackageView(handle, view, reason);
  FileClose(handle);
  return result;
}

}  // namespace stub16::arq
