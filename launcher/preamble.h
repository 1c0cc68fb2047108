// The package preamble behind the launcher's program image, and the
// launcher's wrapper around one use of the archive engine. No window calls
// here: the archive tool reads packages through the same code.
//
// Preamble layout (little-endian): the signature, a 32-bit total size, then
// six strings each as a 16-bit length and that many bytes: product, prompt
// enable, dialog title, dialog text, setup program, arguments. The archive's
// first member follows directly.
#pragma once

#include <cstdint>

#include "launcher/owned_string.h"
#include "launcher/package_info.h"

namespace stub16 {

// One use of the engine, from EngineInit to EngineTerm. Only one can be open
// at a time in the process; the destructor closes what is still open.
class ArchiveSession {
 public:
  ArchiveSession() = default;
  ~ArchiveSession() { Close(); }
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // EngineInit, CheckArchive and a read-only OpenArchive. 0 or -1; a failed
  // Open keeps what it got as far as it went, for Close to undo.
  std::int16_t Open(const char* path);
  // Removes both callbacks, closes the archive and releases the engine.
  void Close();

  std::int16_t archiveOpen = 0;
  std::int16_t engineInitialised = 0;
  std::int16_t archiveHandle = -1;  // OpenArchive's result
  // The file handle of the open archive in the file table, -1 without one.
  // The preamble is read through it, whatever other files are open.
  std::int16_t fileHandle = -1;

 private:
  bool holdsBusy_ = false;
};

// Scans the file from its start for the preamble signature; the first one
// wins. On success (0) the handle stands on the byte behind it; -1 otherwise.
std::int16_t LocatePreamble(std::int16_t handle);
std::int16_t LocatePreamble(const ArchiveSession& archive);

// Reads one length-prefixed string into the holder. The position where the
// string began (0 or more); -1 when its length cannot be read or is 0 (the
// holder is left as it was) or no buffer can be had (the holder ends empty).
// A string cut short by the end of the file reads as far as it goes.
std::int32_t ReadPreambleString(std::int16_t handle, OwnedString& holder);

// Reads every preamble field of an open package file into the package. 0,
// or -1 with the reason in the package's error text (fields read before the
// failing one keep their values).
std::int16_t ReadPreambleFrom(std::int16_t handle, PackageInfo& package);

// The same for the module file, read through the archive handle of an
// ArchiveSession of its own.
std::int16_t ReadPreambleFields(PackageInfo& package);

void SetError(PackageInfo& package, const char* text);

}  // namespace stub16
