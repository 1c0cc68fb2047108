// `arq info`: what a package will do before anyone runs it, read through the
// launcher's own preamble reader.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/arq/exit_codes.h"

namespace stub16::arq {

struct InfoOptions {
  std::string package;
  bool json = false;
};

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions* options);
ExitCode RunInfo(const InfoOptions& options);

}  // namespace stub16::arq
