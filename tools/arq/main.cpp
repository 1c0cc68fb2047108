// arq: lists, tests and extracts archives and packages of the STUB16 engine.
//
//   arq list ARCHIVE [PATTERN...] [--json]
//   arq test ARCHIVE [PATTERN...] [-q] [--password-file FILE]
//   arq extract ARCHIVE [PATTERN...] [-d DIR] [--overwrite | --no-overwrite] [--text] [-q]
//               [--password-file FILE]
#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/arq/exit_codes.h"
#include "tools/arq/extract.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/list.h"
#include "tools/arq/password.h"

namespace stub16::arq {
namespace {

constexpr const char* kPatternHelp =
    "members to pick (default: all). Wildcards * ? [set]; a pattern without a directory matches "
    "the last part of a member's name anywhere, one with directories (DIR/*.TXT) only there";

void AddPasswordOption(CLI::App* command, std::string* file) {
  command->add_option("--password-file", *file,
                      std::string("read the password for encrypted members from the first line of FILE "
                                  "(else ") +
                          kPasswordVariable + ", else a prompt on a terminal)")
      ->type_name("FILE");
}

int Run(int argc, char** argv) {
  CLI::App app{"arq - list, test and extract STUB16 archives and setup packages"};
  app.require_subcommand(1);
  app.footer(std::string("Passwords are never taken from the command line: use --password-file, the "
                         "environment variable ") +
             kPasswordVariable + ", or answer the prompt.\n\n" + kExitCodeHelp);

  ListOptions list;
  CLI::App* listCommand = app.add_subcommand("list", "list the members of an archive");
  listCommand->add_option("archive", list.archive, "the archive, or a package with an archive inside")
      ->required();
  listCommand->add_option("patterns", list.patterns, kPatternHelp);
  listCommand->add_flag("--json", list.json, "print one JSON document for scripts");
  listCommand->footer(kExitCodeHelp);

  ExtractOptions test;
  CLI::App* testCommand =
      app.add_subcommand("test", "expand every member without keeping it and check its CRC-32");
  testCommand->add_option("archive", test.archive, "the archive, or a package with an archive inside")
      ->required();
  testCommand->add_option("patterns", test.patterns, kPatternHelp);
  testCommand->add_flag("-q,--quiet", test.quiet, "report problems only: no per-member lines, summary or bar");
  AddPasswordOption(testCommand, &test.passwordFile);
  testCommand->footer(kExitCodeHelp);

  ExtractOptions extract;
  bool overwrite = false, noOverwrite = false;
  CLI::App* extractCommand = app.add_subcommand("extract", "extract members, keeping their directories");
  extractCommand->add_option("archive", extract.archive, "the archive, or a package with an archive inside")
      ->required();
  extractCommand->add_option("patterns", extract.patterns, kPatternHelp);
  extractCommand->add_option("-d,--directory", extract.dir, "extract below DIR (created when missing; default: .)")
      ->type_name("DIR");
  CLI::Option* yes = extractCommand->add_flag("--overwrite", overwrite, "replace existing files without asking");
  CLI::Option* no =
      extractCommand->add_flag("--no-overwrite", noOverwrite, "keep existing files without asking");
  yes->excludes(no);
  extractCommand->add_flag("--text", extract.text,
                           "convert text members from other systems (LF to CR LF, EBCDIC to ASCII)");
  extractCommand->add_flag("-q,--quiet", extract.quiet, "report problems only: no per-member lines, summary or bar");
  AddPasswordOption(extractCommand, &extract.passwordFile);
  extractCommand->footer(std::string("Without a terminal and without --overwrite or --no-overwrite, existing "
                                     "files are kept and each one is reported.\n\n") +
                         kExitCodeHelp);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  InstallInterruptHandlers();
  if (listCommand->parsed()) return RunList(list);
  if (testCommand->parsed()) return RunExtract(test, RunMode::Test);
  if (overwrite) extract.overwrite = OverwriteChoice::Always;
  if (noOverwrite) extract.overwrite = OverwriteChoice::Never;
  return RunExtract(extract, RunMode::Extract);
}

}  // namespace
}  // namespace stub16::arq

int main(int argc, char** argv) {
  const int code = stub16::arq::Run(argc, argv);
  std::fflush(stdout);
  stub16::arq::EndIfInterrupted();
  return code;
}
