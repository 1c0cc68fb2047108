// TestTextFile: whether a file reads as text, from counts of NULs, other
// control or 8-bit bytes, and line feeds against limits scaled to its length.
#include "building/add.h"
#include "building/add_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::int16_t kText = -1;
constexpr std::int16_t kBinary = 0;
constexpr std::uint16_t kTextBlock = 4096;

// Length by open, seek to the end, tell, close; -1 when it cannot be had,
// -3 when there was no memory to open the file.
std::int32_t MeasuredLength(const char* path) {
  const std::int16_t handle = FileOpen(path, kOpenRead);
  if (handle == kErrNoMemory) return kErrNoMemory;
  if (handle < 0) return -1;
  const std::int32_t length = FileSeek(handle, 0, 2);
  FileClose(handle);
  return length;
}

}  // namespace

std::int16_t TestTextFile(const char* path) {
  if (path == nullptr) return kErrBadArgument;
  const std::int32_t length = MeasuredLength(path);
  // No memory is no verdict on the file: the caller cannot take it for
  // "neither text nor binary".
  if (length == kErrNoMemory) return kErrNoMemory;
  if (length <= 0) return kErrBadHandle;
  // Twice the length of the largest files does not fit 32 bits: the limits
  // are computed wider.
  const std::int64_t twice = 2 * static_cast<std::int64_t>(length);
  const std::int64_t nulLimit = twice / 100 + 1;
  const std::int64_t oddLimit = length / 10 + 1;
  const std::int64_t lineLimit = twice / 1000 + 1;

  const std::int16_t handle = FileOpen(path, kOpenRead);
  if (handle == kErrNoMemory) return kErrNoMemory;
  if (handle < 0) return kErrRead;
  std::int64_t nuls = 0;
  std::int64_t odd = 0;
  std::int64_t lines = 0;
  bool binary = false;
  // Read in blocks, and the limits tested once a block: the counts only
  // grow, so a file over a limit anywhere is over it at the end of that
  // block, and the loop over the bytes is left free of exits.
  std::uint8_t block[kTextBlock];
  for (std::uint16_t got = FileRead(handle, block, kTextBlock); got > 0;
       got = got < kTextBlock ? 0 : FileRead(handle, block, kTextBlock)) {
    unsigned blockLines = 0;
    unsigned blockNuls = 0;
    unsigned blockOdd = 0;
    for (std::uint16_t i = 0; i < got; ++i) {
      const unsigned c = block[i];
      blockLines += c == '\n';
      blockNuls += c == 0;
      // Carriage returns included.
      blockOdd += c != 0 && c != '\n' && c != '\t' && (c < 32 || c > 127);
    }
    lines += blockLines;
    nuls += blockNuls;
    odd += blockOdd;
    if (nuls > nulLimit || odd > oddLimit) {
      binary = true;
      break;
    }
  }
  FileClose(handle);
  if (binary || lines == 0 || lines < lineLimit) return kBinary;
  return kText;
}

std::int16_t TextFlagsOf(const char* path) {
  const std::int16_t text = TestTextFile(path);
  if (text == kErrNoMemory) return kErrNoMemory;
  if (text == kText) return kFlagText;
  if (text == kBinary) return kFlagBinary;
  return 0;
}

}  // namespace stub16
