// The tree of a package as the package walk will see it, looked at on the
// host before anything is written, so that a package that could not work
// is refused with a reason instead of being built.
#pragma once

#include <cstdint>
#include <string>

#include "tools/arq/exit_codes.h"

namespace stub16::arq {

// The walk's view: regular files (also through a link) and real
// directories, names beginning with "." left out.
struct TreeSummary {
  std::uint32_t files = 0;
};

// Every file readable, every directory listable, every member name within
// the archive's limit, no two names in a directory that differ only in
// letter case (the archive keeps names in upper case, so one would replace
// the other). Otherwise *error and kExitCannotOpen for what cannot be read,
// kExitUsage for names the package cannot hold.
ExitCode CheckTree(const std::string& tree, TreeSummary* summary, std::string* error);

// Whether `setup` (DOS separators, relative to the tree) names a file of
// the tree that the walk packs, looked up as the launcher's host finds it:
// letter case ignored, ".EXE" tried for a name without an extension.
bool SetupProgramInTree(const std::string& tree, const std::string& setup);

// Whether `path` (which need not exist yet) lies inside the directory
// `tree`.
bool InsideTree(const std::string& tree, const std::string& path);

}  // namespace stub16::arq
