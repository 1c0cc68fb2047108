// Fuzz target for the package preamble reader: each input is a whole package
// file (any program image, the preamble, the archive). It is read twice with
// the launcher's reader: through a plain file handle, as `arq info` reads
// it, and through the module path, as the launcher reads its own file (an
// archive session of its own). Both must agree with a straightforward
// reading of the layout below, and neither may leave a file open.
//
// Layout: the first preamble signature in the file, a 32-bit total size,
// then six strings as a 16-bit length and that many bytes (product, prompt
// enable, dialog title, dialog text, setup program, arguments); the
// arguments may be missing. A string the file cuts short ends there; a text
// ends at its first NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine_base.h"
#include "launcher/package_info.h"
#include "launcher/preamble.h"
#include "platform/host.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {

using namespace stub16;

struct Expected {
  std::string failure;  // empty when the preamble reads
  std::uint32_t totalSize = 0;
  bool prompt = true;
  std::string product, dialogTitle, dialogText, setupProgram, arguments;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Find() {
    std::uint8_t signature[4];
    PreambleSignature(signature);
    for (std::size_t i = 0; i + 4 <= size_; ++i) {
      if (data_[i] == signature[0] && data_[i + 1] == signature[1] && data_[i + 2] == signature[2] &&
          data_[i + 3] == signature[3]) {
        at_ = i + 4;
        return true;
      }
    }
    return false;
  }

  bool Number(std::uint32_t* value) {
    if (size_ - at_ < 4) return false;
    *value = static_cast<std::uint32_t>(data_[at_] | data_[at_ + 1] << 8 | data_[at_ + 2] << 16) |
             static_cast<std::uint32_t>(data_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }

  bool Text(std::string* text) {
    if (size_ - at_ < 2) return false;
    const std::size_t length = data_[at_] | data_[at_ + 1] << 8;
    at_ += 2;
    if (length == 0) return false;
    const std::size_t got = length < size_ - at_ ? length : size_ - at_;
    std::string raw(reinterpret_cast<const char*>(data_ + at_), got);
    *text = raw.c_str();
    at_ += got;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool ContainsFalse(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("false") != std::string::npos;
}

Expected Expect(const std::uint8_t* data, std::size_t size) {
  Expected e;
  Reader r(data, size);
  std::string enable;
  if (!r.Find()) {
    e.failure = "Failed to locate archive preamble";
  } else if (!r.Number(&e.totalSize)) {
    e.failure = "Failed to read archive size from preamble";
  } else if (!r.Text(&e.product)) {
    e.failure = "Failed to read product from preamble";
  } else if (!r.Text(&enable)) {
    e.failure = "Failed to read enable dlg info from preamble";
  } else {
    e.prompt = !ContainsFalse(enable);
    if (!r.Text(&e.dialogTitle)) {
      e.failure = "Failed to read dialog title from preamble";
    } else if (!r.Text(&e.dialogText)) {
      e.failure = "Failed to read dialog text from preamble";
    } else if (!r.Text(&e.setupProgram)) {
      e.failure = "Failed to read exe from preamble";
    } else {
      r.Text(&e.arguments);
    }
  }
  return e;
}

void Compare(const Expected& e, std::int16_t result, const PackageInfo& got) {
  if (result != (e.failure.empty() ? 0 : -1)) std::abort();
  if (e.failure != got.errorText.Text()) std::abort();
  if (e.totalSize != got.totalSize || e.prompt != (got.promptFlag != 0)) std::abort();
  if (e.product != got.product.Text() || e.dialogTitle != got.dialogTitle.Text() ||
      e.dialogText != got.dialogText.Text() || e.setupProgram != got.setupProgram.Text() ||
      e.arguments != got.arguments.Text())
    std::abort();
}

const std::string& Scratch() {
  static const std::string dir = [] {
    const std::string d = fuzz::ScratchDirectory("preamble");
    host::DriveConfig c;
    c.root = d;
    if (!host::MapDrive('F', c)) std::abort();
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = Scratch();
  fuzz::WriteInput(dir + "/PKG.EXE", data, size);

  const Expected expected = Expect(data, size);

  // Nothing else is open, so the file takes the first slot of the table; a
  // later input finding it taken means a handle was left open.
  const std::int16_t handle = FileOpen("F:\\PKG.EXE", kOpenRead);
  if (handle != 0) std::abort();
  {
    PackageInfo package;
    Compare(expected, ReadPreambleFrom(handle, package), package);
  }
  FileClose(handle);

  // The launcher's own way: the file must also open as an archive, so it may
  // fail where the plain read succeeds, but what it reads is the same.
  {
    PackageInfo package;
    package.modulePath.Assign("F:\\PKG.EXE");
    const std::int16_t result = ReadPreambleFields(package);
    if (result == 0) {
      Compare(expected, result, package);
    } else if (result != -1 || package.errorText.Empty()) {
      std::abort();
    }
  }
  return 0;
}
