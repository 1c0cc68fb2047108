#include "launcher/preamble.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

// Only one session may use the engine at a time: the preamble reader and the
// extraction never overlap.
bool archiveBusy = false;

constexpr std::uint16_t kScanChunk = 8192;
constexpr int kPathBuffer = 256;
constexpr std::int16_t kOpenFlags = kOpenRecursive | kOpenFlag2 | kOpenTextConversion | kOpenReadOnly;

bool ReadNumber(std::int16_t handle, std::uint32_t* value) {
  std::uint8_t bytes[4];
  if (FileRead(handle, bytes, 4) < 4) return false;
  *value = LoadLE(4, bytes);
  return true;
}

}  // namespace

std::int16_t ArchiveSession::Open(const char* path) {
  if (archiveBusy) return -1;
  archiveBusy = true;
  holdsBusy_ = true;
  EngineInit();
  engineInitialised = 1;
  // OpenArchive upper-cases its argument, and the caller's path must stay as
  // it is; a path too long for the copy cannot name the module either.
  char copy[kPathBuffer];
  if (path == nullptr || std::strlen(path) >= sizeof copy) return -1;
  std::strcpy(copy, path);
  if (CheckArchive(copy) < 0) return -1;
  archiveHandle = OpenArchive(copy, kOpenFlags);
  if (archiveHandle < 0) return -1;
  archiveOpen = 1;
  fileHandle = Engine().archiveHandle;
  return 0;
}

void ArchiveSession::Close() {
  SetCallback(kSlotQuery, nullptr);
  SetCallback(kSlotEvent, nullptr);
  if (archiveOpen) {
    CloseArchive();
    archiveOpen = 0;
    archiveHandle = -1;
    fileHandle = -1;
  }
  if (engineInitialised) {
    EngineTerm();
    engineInitialised = 0;
  }
  if (holdsBusy_) {
    archiveBusy = false;
    holdsBusy_ = false;
  }
}

std::int16_t LocatePreamble(const ArchiveSession& archive) { return LocatePreamble(archive.fileHandle); }

std::int16_t LocatePreamble(std::int16_t handle) {
  if (handle < 0) return -1;
  if (FileSeek(handle, 0, 0) < 0) return -1;
  auto* buffer = static_cast<std::uint8_t*>(MemAlloc(kScanChunk));
  if (buffer == nullptr) return -1;
  std::uint8_t signature[4];
  PreambleSignature(signature);

  // The match count carries over from one chunk to the next, so a signature
  // split across two chunks is found. No proper prefix of the signature is
  // also a suffix of it, so restarting at the mismatching byte is enough.
  int matched = 0;
  std::int32_t position = -1;
  while (position < 0) {
    const std::uint16_t got = FileRead(handle, buffer, kScanChunk);
    if (got == 0) break;
    for (std::uint16_t i = 0; i < got && position < 0; ++i) {
      if (buffer[i] != signature[matched]) matched = 0;
      if (buffer[i] == signature[matched] && ++matched == 4) {
        position = FileTell(handle) - got + i + 1;
      }
    }
  }
  MemFree(buffer);
  if (position < 0) return -1;
  return FileSeek(handle, position, 0) < 0 ? std::int16_t{-1} : std::int16_t{0};
}

std::int32_t ReadPreambleString(std::int16_t handle, OwnedString& holder) {
  const std::int32_t start = FileTell(handle);
  if (start < 0) return -1;
  std::uint8_t bytes[2];
  if (FileRead(handle, bytes, 2) < 2) return -1;
  const std::uint16_t length = static_cast<std::uint16_t>(LoadLE(2, bytes));
  if (length == 0) return -1;
  // Sized from the full length: the text, its terminator and one spare zero.
  holder.ReserveReplace(static_cast<std::uint32_t>(length) + 1);
  if (holder.Get() == nullptr) return -1;
  // A short read leaves the rest zero: the text just ends early.
  FileRead(handle, holder.Get(), length);
  return start;
}

void SetError(PackageInfo& package, const char* text) { package.errorText.Assign(text); }

std::int16_t ReadPreambleFrom(std::int16_t handle, PackageInfo& package) {
  const char* failure = nullptr;
  OwnedString enable;
  if (LocatePreamble(handle) < 0) {
    failure = "Failed to locate archive preamble";
  } else if (!ReadNumber(handle, &package.totalSize)) {
    failure = "Failed to read archive size from preamble";
  } else if (ReadPreambleString(handle, package.product) < 0) {
    failure = "Failed to read product from preamble";
  } else if (ReadPreambleString(handle, enable) < 0) {
    failure = "Failed to read enable dlg info from preamble";
  } else {
    if (enable.ContainsNoCase("false")) package.promptFlag = 0;
    if (ReadPreambleString(handle, package.dialogTitle) < 0) {
      failure = "Failed to read dialog title from preamble";
    } else if (ReadPreambleString(handle, package.dialogText) < 0) {
      failure = "Failed to read dialog text from preamble";
    } else if (ReadPreambleString(handle, package.setupProgram) < 0) {
      failure = "Failed to read exe from preamble";
    } else {
      ReadPreambleString(handle, package.arguments);  // optional: without it the command has no arguments
    }
  }
  if (failure == nullptr) return 0;
  SetError(package, failure);
  return -1;
}

std::int16_t ReadPreambleFields(PackageInfo& package) {
  ArchiveSession archive;
  // A failed open leaves no handle, which the scan then reports.
  archive.Open(package.modulePath.Get());
  const std::int16_t result = ReadPreambleFrom(archive.fileHandle, package);
  archive.Close();
  return result;
}

}  // namespace stub16
