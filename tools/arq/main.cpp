// arq: lists, tests, extracts, builds and prunes archives and packages of
// the STUB16 engine.
//
//   arq list ARCHIVE [PATTERN...] [--json]
//   arq test ARCHIVE [PATTERN...] [-q] [--password-file FILE] [-j N]
//   arq extract ARCHIVE [PATTERN...] [-d DIR] [--overwrite | --no-overwrite] [--text] [-q]
//               [--password-file FILE] [-j N]
//   arq add ARCHIVE PATH... [-r] [-q] [-j N] [--encrypt [--password-file FILE]]
//               [--volume-size SIZE --volumes DIR]
//   arq delete ARCHIVE PATTERN... [-q] [--password-file FILE]
//   arq --version
// Short forms: l, t, x, a, d.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/job_pool.h"
#include "platform/host.h"
#include "stub16/version.h"
#include "tools/arq/add.h"
#include "tools/arq/console.h"
#include "tools/arq/delete.h"
#include "tools/arq/exit_codes.h"
#include "tools/arq/extract.h"
#include "tools/arq/info.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/leftovers.h"
#include "tools/arq/list.h"
#include "tools/arq/package.h"
#include "tools/arq/password.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {
namespace {

constexpr const char* kPatternHelp =
    "members to pick (default: all): wildcards * ? [set], letter case ignored; NAME matches anywhere, "
    "DIR/NAME only there; a directory's name picks everything below it";

// -j: how many members are packed, expanded or checked at once.
void AddJobsOption(CLI::App* command, int* jobs, const char* what) {
  command
      ->add_option("-j,--jobs", *jobs,
                   std::string("members ") + what +
                       " at once, each on a thread of its own (default: the number of processors; 1: all on one "
                       "thread); the results are the same for every count")
      ->type_name("N")
      ->check(CLI::Range(1, static_cast<int>(kMaxJobs)));
}

constexpr const char* kAddPathHelp =
    "files to add; a directory with -r; or a pattern (* ? [set]) in the last part of a path. "
    "Without -r members are named by the file's name";

void AddPasswordOption(CLI::App* command, std::string* file) {
  command->add_option("--password-file", *file,
                      std::string("read the password for encrypted members from the first line of FILE "
                                  "(else ") +
                          kPasswordVariable + ", else a prompt on a terminal)")
      ->type_name("FILE");
}

// A command's help ends with what one would type, then where the exit codes are.
std::string Footer(const std::string& note, const std::string& examples) {
  std::string text = note.empty() ? "" : note + "\n\n";
  return text + "Examples:\n" + examples + "\n\n" + kExitCodePointer;
}

// What `arq` alone, or a line without a command, gets: the commands and
// where to read on, short enough to take in at a glance.
void PrintShortUsage(const CLI::App& app) {
  std::string text = "usage: arq COMMAND ARCHIVE [ARGS...]\n\nCommands:\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    std::string name = command->get_display_name(true);
    if (name.size() < 14) name.resize(14, ' ');
    text += "  " + name + command->get_description() + "\n";
  }
  text += "\nRun 'arq --help' for the exit codes, 'arq COMMAND --help' for a command's options.\n";
  std::fputs(text.c_str(), stderr);
}

int Run(int argc, char** argv) {
  host::UseHostTimeZone();
  CLI::App app{std::string("arq ") + kVersion +
                   " - list, test, extract, add to and delete from STUB16 archives and setup packages",
               "arq"};
  // Options begin with '-' on every host: a path beginning with '/' (as a
  // Windows path may, or any path under Wine) is a word, not an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  // The callback throws while the line is parsed, before a missing command counts.
  app.set_version_flag("--version", std::string("arq ") + kVersion, "print the version and exit");
  app.footer(std::string("Short forms: l, t, x, a, d for list, test, extract, add, delete. Passwords are never "
                         "taken from the command line: use --password-file, the environment variable ") +
             kPasswordVariable + ", or answer the prompt.\n\n" + kExitCodeHelp);

  ListOptions list;
  CLI::App* listCommand = app.add_subcommand("list", "list the members of an archive")->alias("l");
  listCommand->add_option("archive", list.archive, "the archive, or a package with an archive inside")
      ->required();
  listCommand->add_option("patterns", list.patterns, kPatternHelp);
  listCommand->add_flag("--json", list.json, "print one JSON document for scripts");
  listCommand->footer(Footer("",
                             "  arq list setup.exe\n"
                             "  arq l setup.exe DISK1 '*.INF'\n"
                             "  arq list --json docs.arq"));

  int jobs = static_cast<int>(DefaultJobs(static_cast<unsigned>(kMaxJobs)));
  ExtractOptions test;
  CLI::App* testCommand =
      app.add_subcommand("test", "expand every member without keeping it and check its CRC-32")->alias("t");
  testCommand->add_option("archive", test.archive, "the archive, or a package with an archive inside")
      ->required();
  testCommand->add_option("patterns", test.patterns, kPatternHelp);
  testCommand->add_flag("-q,--quiet", test.quiet, "report problems only: no per-member lines, summary or bar");
  AddPasswordOption(testCommand, &test.passwordFile);
  AddJobsOption(testCommand, &jobs, "checked");
  testCommand->footer(Footer("",
                             "  arq test setup.exe\n"
                             "  arq t -q docs.arq docs/sub\n"
                             "  arq test floppies/disk1"));

  ExtractOptions extract;
  bool overwrite = false, noOverwrite = false;
  CLI::App* extractCommand =
      app.add_subcommand("extract", "extract members, keeping their directories")->alias("x");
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
  extractCommand->add_flag("-p,--stdout", extract.toStdout,
                           "write the members' bytes to standard output, in archive order; nothing on disk");
  extractCommand->add_flag("-L,--lowercase", extract.lowercase,
                           "make names in lower case (where the archive keeps them in upper case)");
  extractCommand->add_flag("-q,--quiet", extract.quiet, "report problems only: no per-member lines, summary or bar");
  AddPasswordOption(extractCommand, &extract.passwordFile);
  AddJobsOption(extractCommand, &jobs, "expanded");
  extractCommand->footer(Footer("Without a terminal and without --overwrite or --no-overwrite, existing files are "
                                "kept and each one is reported.",
                                "  arq extract setup.exe -d out\n"
                                "  arq x setup.exe DISK1 '*.TXT'\n"
                                "  arq x -p docs.arq README.TXT | less"));

  AddOptions add;
  CLI::App* addCommand =
      app.add_subcommand("add", "pack files into an archive (made when missing), replacing members of the same name")
          ->alias("a");
  addCommand
      ->add_option("archive", add.archive,
                   "the archive (NAME without an extension is NAME.arq), or a package with an archive inside")
      ->required();
  addCommand->add_option("paths", add.paths, kAddPathHelp)->required();
  addCommand->add_flag("-r,--recursive", add.recursive,
                       "take directories with everything below them; members are named by their path from "
                       "the current directory (from the directory given, for one outside it)");
  addCommand->add_flag("-q,--quiet", add.quiet, "report problems only: no per-member lines, summary or bar");
  CLI::Option* encrypt = addCommand->add_flag(
      "--encrypt", add.encrypt,
      std::string("encrypt the new members with a password: from --password-file, else ") + kPasswordVariable +
          ", else asked twice on a terminal");
  addCommand->add_option("--password-file", add.passwordFile, "read the password from the first line of FILE")
      ->type_name("FILE")
      ->needs(encrypt);
  CLI::Option* volumes =
      addCommand->add_option("--volumes", add.volumesDir,
                             "write a new spanned archive as disk images: DIR/disk1, DIR/disk2, ... "
                             "(read it back from DIR/disk1)")
          ->type_name("DIR");
  addCommand
      ->add_option("--volume-size", add.volumeSize,
                   "the capacity of each disk: bytes (K, M: of 1024), or 360K, 720K, 1.2M, 1.44M (at least 362000)")
      ->type_name("SIZE")
      ->needs(volumes);
  volumes->needs("--volume-size");
  AddJobsOption(addCommand, &jobs, "packed");
  addCommand->footer(Footer("Other members are kept as they are. The archive is only changed when everything "
                            "could be written; it is never added to itself.",
                            "  arq add docs.arq -r docs\n"
                            "  arq a docs.arq notes/*.txt\n"
                            "  arq add backup.arq -r src --volume-size 1.44M --volumes floppies"));

  DeleteOptions remove;
  CLI::App* deleteCommand = app.add_subcommand("delete", "remove members from an archive")->alias("d");
  deleteCommand->add_option("archive", remove.archive, "the archive, or a package with an archive inside")
      ->required();
  deleteCommand
      ->add_option("patterns", remove.patterns,
                   "members to remove, picked as extract picks them: NAME anywhere, DIR/NAME only there, a "
                   "directory's name everything below it")
      ->required();
  deleteCommand->add_flag("-q,--quiet", remove.quiet, "report problems only: no per-member lines or summary");
  AddPasswordOption(deleteCommand, &remove.passwordFile);
  deleteCommand->footer(Footer("Encrypted members are only removed with their password. The archive is only "
                               "changed when the whole run succeeds.",
                               "  arq delete docs.arq '*.BAK'\n"
                               "  arq d docs.arq OLD/"));

  // Packages: building one, and showing what one will do.
  PackageOptions package;
  CLI::App* packageCommand = AddPackageCommand(app, &package);
  InfoOptions info;
  CLI::App* infoCommand = AddInfoCommand(app, &info);

  // arq itself takes no option with a value: the first word that is not an
  // option is the command. CLI11 would look for a command further on and
  // report what it finds there ("x" of "arq frobnicate x" is extract).
  std::string strayOption;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (!word.empty() && word[0] == '-') {
      if (strayOption.empty() && word != "-h" && word != "--help" && word != "--version") strayOption = word;
      continue;
    }
    if (word.empty()) continue;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({})) known = known || command->check_name(word);
    if (!known) {
      std::fprintf(stderr, "arq: %s: not a command\n", Printable(word).c_str());
      PrintShortUsage(app);
      return kExitUsage;
    }
    break;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Without a command CLI11 would only say that one is required: show
    // which there are.
    if (app.get_subcommands().empty()) {
      if (dynamic_cast<const CLI::RequiredError*>(&e) == nullptr) {
        std::fprintf(stderr, "%s\n", e.what());
      } else if (!strayOption.empty()) {
        std::fprintf(stderr, "arq: %s: not an option of arq itself; a command's options follow the command\n",
                     Printable(strayOption).c_str());
      }
      PrintShortUsage(app);
      return kExitUsage;
    }
    app.exit(e);
    return kExitUsage;
  }
  // "-d -" reads as standard output to users of tar, but would make a
  // directory named "-".
  if (extractCommand->parsed() && extract.dir == "-" && !extract.toStdout) {
    std::fprintf(stderr, "arq: -d -: extract writes below a directory; use -p to write to standard output\n");
    return kExitUsage;
  }

  SetJobs(static_cast<std::int16_t>(jobs));
  InstallInterruptHandlers();
  RunDirectory runDirectory;
  runDirectory.Enter();
  if (packageCommand->parsed()) return RunPackage(package);
  if (infoCommand->parsed()) return RunInfo(info);
  if (listCommand->parsed()) return RunList(list);
  if (testCommand->parsed()) return RunExtract(test, RunMode::Test);
  if (addCommand->parsed()) return RunAdd(add);
  if (deleteCommand->parsed()) return RunDelete(remove);
  if (overwrite) extract.overwrite = OverwriteChoice::Always;
  if (noOverwrite) extract.overwrite = OverwriteChoice::Never;
  return RunExtract(extract, RunMode::Extract);
}

}  // namespace
}  // namespace stub16::arq

int main(int argc, char** argv) {
  stub16::arq::PrepareConsole();
  std::vector<std::string> words = stub16::arq::CommandLineWords(argc, argv);
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  int code = stub16::arq::Run(static_cast<int>(words.size()), pointers.data());
  // Results that never reached their reader (a full disk behind a
  // redirection) make a run that did not do what it was asked.
  const std::string failure = stub16::arq::OutputFailure();
  if (!failure.empty() && !stub16::arq::Interrupted()) {
    std::fprintf(stderr, "arq: cannot write to standard output: %s\n", failure.c_str());
    if (code < stub16::arq::kExitDamaged) code = stub16::arq::kExitDamaged;
  }
  stub16::arq::EndIfInterrupted();
  return code;
}
