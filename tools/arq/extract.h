// `arq extract` and `arq test`: one engine run over the selected members,
// into the destination or into a private directory that never holds more
// than the member being checked.
#pragma once

#include <string>
#include <vector>

#include "tools/arq/exit_codes.h"
#include "tools/arq/overwrite.h"

namespace stub16::arq {

enum class RunMode { Extract, Test };

struct ExtractOptions {
  std::string archive;
  std::vector<std::string> patterns;
  std::string dir;  // empty: the current directory
  OverwriteChoice overwrite = OverwriteChoice::Ask;
  bool text = false;
  bool quiet = false;
  std::string passwordFile;
  // -p: the members' bytes go to standard output, in archive order, and
  // nothing is written to disk.
  bool toStdout = false;
  // -L: names are made in lower case on the host where the archive's upper
  // case is foreign to it; two members whose names then meet are reported.
  bool lowercase = false;
};

ExitCode RunExtract(const ExtractOptions& options, RunMode mode);

}  // namespace stub16::arq
