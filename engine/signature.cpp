// The member and preamble signatures and the streaming search for them.
//
// A package is the launcher's own file with the archive behind it, and the
// first member signature in that file must be the archive's. So the program
// image may never hold either signature as four bytes in a row: they are
// derived at run time from their complements, read through volatile so that
// no compiler folds them back into one constant.
#include <algorithm>
#include <cstring>

#include "engine/base_internal.h"
#include "engine/engine_state.h"

namespace stub16 {

namespace {

volatile const std::uint8_t kMemberSignatureComplement[4] = {0x98, 0xA8, 0xFB, 0xFE};
volatile const std::uint8_t kPreambleSignatureComplement[4] = {0x98, 0xA8, 0xFB, 0xFD};

void Uncomplement(volatile const std::uint8_t* complement, std::uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(~complement[i]);
}

constexpr std::int32_t kSearchBuffer = 6144;

// The longest prefix of the signature that ends at the byte just scanned,
// given that the `matched` bytes before it were the signature's first ones.
// For signatures whose prefixes never reappear inside them (both of ours)
// this is "start again, testing the byte as a first byte"; for others it
// still finds every occurrence.
std::int16_t Advance(const std::uint8_t* signature, std::int16_t matched, std::uint8_t byte) {
  if (signature[matched] == byte) return static_cast<std::int16_t>(matched + 1);
  for (std::int16_t keep = static_cast<std::int16_t>(matched - 1); keep > 0; --keep) {
    // The last `keep` bytes seen are signature[matched - keep .. matched).
    if (signature[keep] == byte && std::memcmp(signature, signature + matched - keep, keep) == 0)
      return static_cast<std::int16_t>(keep + 1);
  }
  return signature[0] == byte ? 1 : 0;
}

}  // namespace

void MemberSignature(std::uint8_t out[4]) { Uncomplement(kMemberSignatureComplement, out); }

void PreambleSignature(std::uint8_t out[4]) { Uncomplement(kPreambleSignatureComplement, out); }

std::int32_t FindSignature(std::int16_t handle, const std::uint8_t* signature, std::int16_t length,
                           std::int32_t limit) {
  if (signature == nullptr || length <= 0) return kErrBadArgument;
  const std::int32_t start = FileTell(handle);
  if (start < 0) return kErrBadHandle;
  // A file longer than the archive limit is searched up to the limit: no
  // archive can start behind it, and every offset below it can be told.
  const std::int64_t fileSize = FileSizeWide(handle);
  if (fileSize < 0) return kErrBadHandle;
  const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(fileSize, Engine().archiveLimit));
  if (end <= start) return kErrNotArchive;

  std::uint16_t size = static_cast<std::uint16_t>(end - start < kSearchBuffer ? end - start : kSearchBuffer);
  std::uint8_t* buffer = TakeHalvingBuffer(&size);
  if (buffer == nullptr) return kErrNoMemory;

  std::int32_t result = kErrNotArchive;
  std::int32_t base = start;  // file offset of buffer[0]
  std::int32_t sum = 0;       // bytes read so far
  std::int16_t matched = 0;   // carries over from one read to the next
  for (;;) {
    const auto want = static_cast<std::uint16_t>(std::min<std::int32_t>(size, end - base));
    const std::uint16_t got = want > 0 ? FileRead(handle, buffer, want) : 0;
    if (got == 0) {
      // Bytes that were measured but could not be read: a failed read, not
      // a file without the signature (callers would take that as "no
      // archive here" and write one behind what they could not read).
      if (want > 0) result = kErrRead;
      break;
    }
    MemberRecord progress = FreshRecord();
    RaiseEvent(&progress, kEvSearchProgress, 0);
    if (progress.status == kStatusCancel) {
      result = kErrCancelled;
      break;
    }
    for (std::uint16_t i = 0; i < got; ++i) {
      if (matched == 0) {
        // Most bytes are not even a first byte: skip to the next candidate.
        const void* hit = std::memchr(buffer + i, signature[0], got - i);
        if (hit == nullptr) break;
        i = static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(hit) - buffer);
      }
      matched = Advance(signature, matched, buffer[i]);
      if (matched == length) {
        result = base + i - (length - 1);
        break;
      }
    }
    if (result >= 0) break;
    base += got;
    sum += got;
    if (limit != 0 && sum > limit) break;
  }

  MemFree(buffer);
  FileSeek(handle, start, 0);
  return result;
}

std::int32_t FindArchiveStart(const char* path, std::int16_t handle) {
  std::uint8_t signature[4];
  MemberSignature(signature);
  if (path == nullptr) {
    if (handle < 0 || handle >= kFileSlots) return kErrBadArgument;
    return FindSignature(handle, signature, 4, 0);
  }
  if (*path == '\0') return kErrBadArgument;
  const std::int16_t file = FileOpen(path, kOpenRead);
  if (file < 0) return kErrNoArchive;
  const std::int32_t result = FindSignature(file, signature, 4, 0);
  FileClose(file);
  return result;
}

}  // namespace stub16
