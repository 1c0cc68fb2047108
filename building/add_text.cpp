// TestTextFile: whether a file reads as text, from counts of NULs, other
// control or 8-bit bytes, and line feeds against limits scaled to its length.
#include <algorithm>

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

// The counts of one file's bytes, against limits scaled to its length.
class TextCounts {
 public:
  explicit TextCounts(std::int64_t length)
      : nulLimit_(2 * length / 100 + 1), oddLimit_(length / 10 + 1), lineLimit_(2 * length / 1000 + 1) {}

  // False once the bytes counted so far make the file binary: the counts
  // only grow, so nothing read later can make it text again. The limits are
  // tested once a block, which keeps the loop over the bytes free of exits.
  bool Add(const std::uint8_t* block, std::size_t size) {
    unsigned blockLines = 0;
    unsigned blockNuls = 0;
    unsigned blockOdd = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned c = block[i];
      blockLines += c == '\n';
      blockNuls += c == 0;
      // Carriage returns included.
      blockOdd += c != 0 && c != '\n' && c != '\t' && (c < 32 || c > 127);
    }
    lines_ += blockLines;
    nuls_ += blockNuls;
    odd_ += blockOdd;
    binary_ = binary_ || nuls_ > nulLimit_ || odd_ > oddLimit_;
    return !binary_;
  }

  std::int16_t Verdict() const { return binary_ || lines_ == 0 || lines_ < lineLimit_ ? kBinary : kText; }

 private:
  // Twice the length of the largest files does not fit 32 bits: the limits
  // are computed wider.
  std::int64_t nulLimit_;
  std::int64_t oddLimit_;
  std::int64_t lineLimit_;
  std::int64_t nuls_ = 0;
  std::int64_t odd_ = 0;
  std::int64_t lines_ = 0;
  bool binary_ = false;
};

// The verdict on the bytes of an open file from its current position, read
// in blocks until the first short one.
std::int16_t CountHandle(std::int16_t handle, std::int64_t length) {
  TextCounts counts(length);
  std::uint8_t block[kTextBlock];
  for (std::uint16_t got = FileRead(handle, block, kTextBlock); got > 0;
       got = got < kTextBlock ? 0 : FileRead(handle, block, kTextBlock)) {
    if (!counts.Add(block, got)) break;
  }
  return counts.Verdict();
}

// The same verdict on an open file whose length is known: no block is asked
// for past that length. A test that stops at the file's end, rather than at
// the short read behind it, leaves the stream's read-ahead holding a small
// file whole, and the packing that follows takes its bytes from there.
std::int16_t CountHandleUpTo(std::int16_t handle, std::int64_t length) {
  TextCounts counts(length);
  std::uint8_t block[kTextBlock];
  for (std::int64_t left = length; left > 0;) {
    const auto want = static_cast<std::uint16_t>(std::min<std::int64_t>(kTextBlock, left));
    const std::uint16_t got = FileRead(handle, block, want);
    if (got == 0 || !counts.Add(block, got) || got < want) break;
    left -= got;
  }
  return counts.Verdict();
}

std::int16_t FlagsOf(std::int16_t text) {
  if (text == kErrNoMemory) return kErrNoMemory;
  if (text == kText) return kFlagText;
  if (text == kBinary) return kFlagBinary;
  return 0;
}

// A length the test takes: one its 32-bit measurement can tell, and not 0.
bool Measurable(std::int64_t length) { return length > 0 && length <= 0x7FFFFFFF; }

}  // namespace

std::int16_t TestTextFile(const char* path) {
  if (path == nullptr) return kErrBadArgument;
  const std::int32_t length = MeasuredLength(path);
  // No memory is no verdict on the file: the caller cannot take it for
  // "neither text nor binary".
  if (length == kErrNoMemory) return kErrNoMemory;
  if (length <= 0) return kErrBadHandle;
  const std::int16_t handle = FileOpen(path, kOpenRead);
  if (handle == kErrNoMemory) return kErrNoMemory;
  if (handle < 0) return kErrRead;
  const std::int16_t verdict = CountHandle(handle, length);
  FileClose(handle);
  return verdict;
}

std::int16_t TextFlagsOf(const char* path) { return FlagsOf(TestTextFile(path)); }

std::int16_t TextFlagsOfOpen(std::int16_t handle) {
  // The same verdict as the test by path gives, without opening the file
  // twice more: its length, then its bytes from the start, and back there.
  // The length is the one of the status the packing takes next (the handle
  // keeps it): one look at the file serves both. The status holds 32 bits
  // of size, the largest for a larger file, which no test takes either.
  FileStatus status;
  const std::int64_t length = FileStatOpen(handle, &status) == 0 ? status.size : FileSizeWide(handle);
  if (!Measurable(length)) return 0;
  if (FileSeek(handle, 0, 0) != 0) return 0;
  const std::int16_t verdict = CountHandleUpTo(handle, length);
  if (FileSeek(handle, 0, 0) != 0) return kErrRead;
  return FlagsOf(verdict);
}

std::int16_t TextFlagsOfBytes(const std::uint8_t* bytes, std::size_t size) {
  if (!Measurable(static_cast<std::int64_t>(size))) return 0;
  TextCounts counts(static_cast<std::int64_t>(size));
  for (std::size_t at = 0; at < size; at += kTextBlock) {
    if (!counts.Add(bytes + at, std::min<std::size_t>(kTextBlock, size - at))) break;
  }
  return FlagsOf(counts.Verdict());
}

}  // namespace stub16
