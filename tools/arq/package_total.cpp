#include "tools/arq/package_total.h"

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16::arq {

namespace {

constexpr std::int32_t kSignatureBytes = 4;
constexpr std::int32_t kTotalBytes = 4;

// Where the preamble's total field lies: behind the first preamble
// signature of the file, as the launcher finds it, and only when that lies
// in front of the archive (a preamble behind it is no package's).
std::int32_t TotalFieldOffset(std::int16_t handle, std::int32_t archiveStart) {
  if (FileSeek(handle, 0, 0) != 0) return kErrRead;
  std::uint8_t signature[kSignatureBytes];
  PreambleSignature(signature);
  const std::int32_t at = FindSignature(handle, signature, kSignatureBytes, archiveStart);
  if (at == kErrNotArchive) return kErrNotArchive;
  if (at < 0) return at;
  if (at + kSignatureBytes + kTotalBytes > archiveStart) return kErrNotArchive;
  return at + kSignatureBytes;
}

// The event callback stays away while the work file is read here: the
// signature search reports progress, which a run's callback would take for
// the archive's.
class QuietEvents {
 public:
  QuietEvents() : saved_(Engine().eventCallback) { Engine().eventCallback = nullptr; }
  ~QuietEvents() { Engine().eventCallback = saved_; }
  QuietEvents(const QuietEvents&) = delete;
  QuietEvents& operator=(const QuietEvents&) = delete;

 private:
  EngineCallback saved_;
};

}  // namespace

bool SumMemberSizes(std::int16_t handle, std::int32_t archiveStart, std::uint32_t* total) {
  *total = 0;
  if (FileSeek(handle, archiveStart, 0) < 0) return false;
  MemberRecord record = FreshRecord();
  record.inputHandle = handle;
  for (;;) {
    const std::int16_t read = ReadMemberHeader(&record);
    if (read == kErrEndOfArchive) return true;
    if (read < 0 || (record.flags & kFlagContinues) != 0) return false;
    // Wraps as the tree's count does: the launcher reads 32 bits.
    *total += record.originalSize;
    if (SkipMemberData(&record) < 0) return false;
  }
}

std::int16_t RefreshPackageTotal() {
  EngineState& e = Engine();
  if (!e.modified || e.workName == nullptr || e.workHandle < 0 || e.archiveStart < kSignatureBytes + kTotalBytes) {
    return 0;
  }
  // What the engine has buffered must be in the file before it is read
  // through a second handle. A failed flush is CloseArchive's to find: the
  // work file then never replaces the archive.
  if (FileFlushAll() != 0) return 0;
  QuietEvents quiet;
  const std::int16_t handle = FileOpen(e.workName, kOpenRead | kOpenWrite);
  if (handle < 0) return kErrRead;
  std::int16_t result = 0;
  const std::int32_t field = TotalFieldOffset(handle, e.archiveStart);
  std::uint32_t total = 0;
  if (field == kErrNotArchive) {
    result = 0;  // an archive behind something else than a package preamble
  } else if (field < 0) {
    result = kErrRead;
  } else if (!SumMemberSizes(handle, e.archiveStart, &total)) {
    result = kErrBadHeader;
  } else {
    std::uint8_t bytes[kTotalBytes];
    StoreLE(kTotalBytes, total, bytes);
    if (FileSeek(handle, field, 0) != field || FileWrite(handle, bytes, kTotalBytes) != kTotalBytes) result = kErrWrite;
  }
  if (FileClose(handle) != 0 && result == 0) result = kErrWrite;
  return result;
}

}  // namespace stub16::arq
