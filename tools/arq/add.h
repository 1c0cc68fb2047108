// `arq add`: packs files into a new or existing archive (or the archive of
// a package), replacing members of the same name and keeping every other
// member as it is. The old archive stays as it was unless the whole run
// succeeds.
#pragma once

#include <string>
#include <vector>

#include "tools/arq/exit_codes.h"

namespace stub16::arq {

struct AddOptions {
  std::string archive;
  std::vector<std::string> paths;
  bool recursive = false;
  bool quiet = false;
  bool encrypt = false;
  std::string passwordFile;
  // A spanned archive: disks of this size as directories below volumesDir.
  std::string volumeSize;
  std::string volumesDir;
};

ExitCode RunAdd(const AddOptions& options);

}  // namespace stub16::arq
