// `arq package`: a setup package built from a directory tree (the launcher
// executable, the package preamble, then the tree as its archive), or an
// existing package's preamble and archive put behind another launcher.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/arq/exit_codes.h"

namespace stub16::arq {

struct PackageOptions {
  std::string output;
  std::string stub;  // empty: stub16 beside arq
  std::string from;  // an existing package: its preamble and archive are taken over
  std::string tree;
  std::string setup;
  std::string arguments;
  std::string product;
  std::string title;
  std::string text;  // as typed: "\n" for a line break
  bool productGiven = false;
  bool titleGiven = false;
  bool textGiven = false;
  bool noPrompt = false;
};

// Registers the subcommand; its options land in *options.
CLI::App* AddPackageCommand(CLI::App& app, PackageOptions* options);
ExitCode RunPackage(const PackageOptions& options);

}  // namespace stub16::arq
