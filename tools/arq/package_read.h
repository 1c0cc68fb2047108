// A package's preamble as the launcher reads it (through the launcher's own
// reader), with where the preamble and the archive begin. Shared by
// `arq info` and the check `arq package` makes of what it wrote.
#pragma once

#include <cstdint>
#include <string>

namespace stub16::arq {

struct PackageView {
  std::int32_t preambleOffset = -1;  // where the preamble signature begins
  std::int32_t archiveOffset = -1;   // the first member signature; -1: none
  std::uint32_t totalSize = 0;
  bool prompt = true;                // the launcher asks before expanding
  std::string product, promptEnable, dialogTitle, dialogText, setupProgram, arguments;
};

enum class ReadResult {
  Ok,
  NoPreamble,  // no preamble signature in the file
  Damaged,     // the launcher would refuse the preamble; *reason is its text
};

// Reads the file open under engine handle `handle` from its start.
ReadResult ReadPackageView(std::int16_t handle, PackageView* view, std::string* reason);

// The same through a DOS path; a file that cannot be opened is NoPreamble
// with *reason set.
ReadResult ReadPackageView(const std::string& dosPath, PackageView* view, std::string* reason);

}  // namespace stub16::arq
