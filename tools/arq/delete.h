// `arq delete`: removes the members the patterns pick (as `extract` would
// pick them) and keeps every other member as it is. The old archive stays
// as it was unless the whole run succeeds.
#pragma once

#include <string>
#include <vector>

#include "tools/arq/exit_codes.h"

namespace stub16::arq {

struct DeleteOptions {
  std::string archive;
  std::vector<std::string> patterns;
  bool quiet = false;
  std::string passwordFile;
};

ExitCode RunDelete(const DeleteOptions& options);

}  // namespace stub16::arq
