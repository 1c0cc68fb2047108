// The launcher's two switches: "-h" (or "/h") for the usage box, and "-d"
// (or "/d") followed by one separator and a directory for extract-only.
#pragma once

#include <cstdint>

#include "launcher/package_info.h"

namespace stub16 {

inline constexpr const char* kUsageText =
    "Kyrrel Setup Options:\n\t-h\t\tThis screen.\n\t-d [directory]\tExpand contained files into directory.";

// Reads the command line into the package's extract-only flag and
// extraction directory. Returns 1 when the whole line asks for the usage
// box (nothing else is then set), 0 otherwise.
std::int16_t ParseCommandLine(const char* commandLine, PackageInfo& package);

}  // namespace stub16
