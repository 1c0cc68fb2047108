// PackageInfo: what the launcher knows about its package, filled once from
// the command line and the preamble and read by the later phases.
#pragma once

#include <cstdint>

#include "launcher/owned_string.h"

namespace stub16 {

struct PackageInfo {
  OwnedString modulePath;
  OwnedString product;  // kept, shown by no phase
  OwnedString dialogText;
  OwnedString dialogTitle;
  OwnedString setupProgram;  // relative to the extraction directory
  OwnedString arguments;
  OwnedString extractionDirectory;
  OwnedString errorText;  // why the preamble could not be read
  std::int16_t promptFlag = 1;
  std::int16_t extractOnly = 0;
  std::uint32_t totalSize = 0;
};

}  // namespace stub16
