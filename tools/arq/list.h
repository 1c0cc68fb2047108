// `arq list`: one line per member and a total line, or one JSON document.
#pragma once

#include <string>
#include <vector>

#include "tools/arq/exit_codes.h"

namespace stub16::arq {

struct ListOptions {
  std::string archive;
  std::vector<std::string> patterns;
  bool json = false;
};

ExitCode RunList(const ListOptions& options);

}  // namespace stub16::arq
