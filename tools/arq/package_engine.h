// What `arq package` asks of the engine: a check that a launcher image can
// carry a package, the tree's byte count, and the tree appended to the
// package file with progress and Ctrl-C cancelling the member in work.
#pragma once

#include <cstdint>
#include <string>

#include "tools/arq/progress.h"

namespace stub16::arq {

// The engine from EngineInit to EngineTerm.
class EngineScope {
 public:
  EngineScope();
  ~EngineScope();
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

// The launcher finds its preamble and its archive as the first signatures
// in its own file, so an image that holds either already (a package given
// as the launcher, say) would run something else. False with *problem then.
bool CheckLauncherImage(const std::string& dosPath, std::string* problem);

std::uint32_t TreeTotal(const std::string& dosTree);

struct AppendSummary {
  std::uint32_t members = 0;
  std::uint64_t size = 0;    // original bytes of the members
  std::uint64_t packed = 0;  // their packed bytes
};

// Writes an end-of-archive record at the end of the package (the append
// position before the first member) and appends every file below the tree,
// named relative to it. False with *error (the member at fault, when one
// was in work) otherwise; the file is then not a package to keep.
bool AppendTree(const std::string& dosPackage, const std::string& dosTree, Progress& progress,
                AppendSummary* summary, std::string* error);

}  // namespace stub16::arq
