/*
 * Builds a setup package as one file, launcher first, then a preamble of texts, then the archive,
 * and reads it back before it takes its final name. RunPackage picks one of two paths: PackageTree
 * makes the preamble from the options and packs a directory, while PackageFrom copies the preamble
 * and all that follows it from an older package. Both check the host files first, then link them
 * into a private directory and start the engine, which works on those links by DOS path. Output
 * goes to a temporary file, and Commit is reached only after ReadsBack has compared the result
 * with what was intended.
 */
#include "tools/arq/package.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/launcher_name.h"
#include "tools/arq/package_engine.h"
#include "tools/arq/package_output.h"
#include "tools/arq/package_read.h"
#include "tools/arq/package_tree.h"
#include "tools/arq/paths.h"
#include "tools/arq/preamble_writer.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

// Returns the code it was given, so a caller can report a problem and leave in one statement.
ExitCode Problem(ExitCode code, const std::string& text) {
  std::fprintf(stderr, "arq: %s\n", text.c_str());
  return code;
}

// Takes its text from errno, so call it directly after the host call that failed, before another
// call can change the value.
std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

using files::DirectoryOf;
using files::RealPath;

// The output's file name without its extension: the product name when none
// is given.
std::string Stem(const std::string& path) {
  // Only the last extension goes, and a dot in first place does not count: "out/setup.v2.exe"
  // gives "setup.v2", while ".setup" stays whole.
  std::string base = files::BaseOf(files::Generic(path));
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// A readable regular file, resolved to its real path.
bool ReadableFile(const std::string& given, const char* what, std::string* real, std::string* error) {
  files::FileInfo st;
  if (!files::Status(given, &st) || !files::MayRead(given)) {
    *error = std::string("cannot read the ") + what + " " + Reason(given);
    return false;
  }
  // Tested apart from readability because a directory can be readable too. This message carries no
  // errno text, since no call has failed here.
  if (st.kind != files::Kind::File) {
    *error = std::string("the ") + what + " " + Printable(given) + " is not a file";
    return false;
  }
  if (!RealPath(given, real)) {
    *error = std::string("cannot read the ") + what + " " + Reason(given);
    return false;
  }
  return true;
}

// The launcher given, or the one built beside this program; *shown is its
// path as the user would name it.
bool FindLauncher(const std::string& given, std::string* real, std::string* shown, std::string* error) {
  std::string path = given;
  if (path.empty()) {
    std::string self;
    // The program's own path is needed only when no launcher was named. The default is then a file
    // called LauncherFileName() in the same directory.
    if (!files::SelfPath(&self)) {
      *error = "cannot find the launcher beside arq; name one with --stub";
      return false;
    }
    path = DirectoryOf(files::Generic(self)) + "/" + LauncherFileName();
  }
  *shown = path;
  // *shown is already set here, so it holds the path whether or not the check succeeds. The hint
  // about --stub is added only for the default path; a user who named a launcher knows the option.
  if (!ReadableFile(path, "launcher", real, error)) {
    if (given.empty()) *error += " (name the launcher with --stub)";
    return false;
  }
  return true;
}

bool UsableOutput(const std::string& output, std::string* error) {
  files::FileInfo st;
  // A path whose status cannot be read passes, since the output normally does not exist yet. An
  // existing file passes too; only a directory is refused.
  if (files::Status(output, &st) && st.kind == files::Kind::Directory) {
    *error = "cannot write the package " + Printable(output) + ": is a directory";
    return false;
  }
  return true;
}

// The engine reaches host files through links in a private directory: its
// paths are upper-cased, the user's spelling is not.
bool Link(const PrivateDir& dir, const std::string& target, const char* name, std::string* dosPath,
          std::string* error) {
  // The callers pass upper-case names such as LAUNCHER.EXE, which survive the engine's
  // upper-casing on hosts where letter case matters. Each name must be used once per directory, as
  // every call makes a new link there.
  const std::string link = dir.Host() + "/" + name;
  if (!files::SharedLink(target, link)) {
    *error = "cannot link into the temporary directory: " + Reason(link);
    return false;
  }
  *dosPath = dir.Dos(name);
  return true;
}

// The two offsets are left out on purpose: they depend on the launcher's length, so ReadsBack
// compares them with values worked out for the new file.
bool SameFields(const PackageView& a, const PackageView& b) {
  return a.totalSize == b.totalSize && a.prompt == b.prompt && a.product == b.product &&
         a.promptEnable == b.promptEnable && a.dialogTitle == b.dialogTitle && a.dialogText == b.dialogText &&
         a.setupProgram == b.setupProgram && a.arguments == b.arguments;
}

PackageView Expected(const PreambleText& text) {
  PackageView view;
  view.totalSize = text.totalSize;
  std::string enable = text.promptEnable;
  // Folds ASCII letters only, independent of the locale. "FALSE" becomes "false", which the search
  // below finds, so prompt is false; "TRUE" leaves it true.
  for (char& c : enable) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  view.prompt = enable.find("false") == std::string::npos;
  view.product = text.product;
  view.promptEnable = text.promptEnable;
  view.dialogTitle = text.dialogTitle;
  view.dialogText = text.dialogText;
  view.setupProgram = text.setupProgram;
  view.arguments = text.arguments;
  return view;
}

// What the launcher will read from the file just written must be what was
// meant, with the archive directly behind the preamble: a package that
// would not run as intended is never put in place.
bool ReadsBack(const std::string& dosPackage, const PackageView& want, std::int32_t preambleAt,
               std::optional<std::int32_t> archiveAt, std::string* error) {
  PackageView got;
  std::string reason;
  if (ReadPackageView(dosPackage, &got, &reason) != ReadResult::Ok) {
    *error = "the package written does not read back: " + reason;
    return false;
  }
  // The texts and the preamble's place must match in every case. The archive's place is compared
  // only when archiveAt holds a value; an empty one leaves it unchecked, while -1 is a value like
  // any other and must be met exactly.
  if (!SameFields(got, want) || got.preambleOffset != preambleAt ||
      (archiveAt && got.archiveOffset != *archiveAt)) {
    *error = "the package written does not read back as it was meant";
    return false;
  }
  return true;
}

// Options and checks that need no file.
ExitCode PreambleFromOptions(const PackageOptions& o, PreambleText* text) {
  if (o.tree.empty() || o.setup.empty()) return Problem(kExitUsage, "package: --tree and --setup are needed (or --from)");
  // Tests the flags set by the option callbacks, not whether the texts are empty, so leaving out
  // an option and giving it an empty value stay distinct.
  if (!o.noPrompt && !(o.titleGiven && o.textGiven))
    return Problem(kExitUsage, "package: give --title and --text for the question before expanding, or --no-prompt");
  text->product = o.productGiven ? o.product : Stem(o.output);
  text->promptEnable = o.noPrompt ? "FALSE" : "TRUE";
  // The launcher needs both present even when it asks nothing.
  text->dialogTitle = o.noPrompt ? text->product : o.title;
  text->dialogText = o.noPrompt ? text->product : UnescapeLineBreaks(o.text);
  text->setupProgram = o.setup;
  // Done before the command is checked and before the program is looked up in the tree, so both
  // see the form that is stored: Disk1/setup.exe becomes Disk1\setup.exe. The arguments are left
  // alone, because a slash there may begin a switch such as /s.
  for (char& c : text->setupProgram) c = c == '/' ? '\\' : c;
  text->arguments = o.arguments;
  // The launcher ends the command at the first two blanks in a row (old
  // packages pad their arguments with blanks): what follows them would
  // never reach the program.
  const std::string command = text->setupProgram + (o.arguments.empty() ? "" : " " + o.arguments);
  // In "a.exe /s  /q" the two blanks begin at 8 and a non-blank follows at 10, so the command is
  // refused. "a.exe /s  " has nothing but blanks after the cut, loses nothing and passes.
  const std::size_t cut = command.find("  ");
  if (cut != std::string::npos && command.find_first_not_of(' ', cut) != std::string::npos)
    return Problem(kExitUsage, "package: the launcher ends the command \"" + Printable(command) +
                                   "\" at its first two blanks in a row; what follows would be lost");
  // A trial build whose bytes are dropped: it reports texts that BuildPreamble rejects before any
  // file is touched. PackageTree builds the preamble again once the total size is known.
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!BuildPreamble(*text, &bytes, &error)) return Problem(kExitUsage, "package: " + error);
  return kExitOk;
}

ExitCode PackageTree(const PackageOptions& o) {
  PreambleText text;
  // The checks from here to FindLauncher work on host paths and create nothing, so common mistakes
  // end the run before the private directory, the drive or the output exists.
  if (ExitCode bad = PreambleFromOptions(o, &text); bad != kExitOk) return bad;

  std::string error, tree, launcher, shownLauncher;
  files::FileInfo st;
  if (!files::Status(o.tree, &st)) return Problem(kExitCannotOpen, "cannot read the tree " + Reason(o.tree));
  if (st.kind != files::Kind::Directory) return Problem(kExitCannotOpen, "the tree " + Printable(o.tree) + " is not a directory");
  if (!RealPath(o.tree, &tree)) return Problem(kExitCannotOpen, "cannot read the tree " + Reason(o.tree));
  if (!UsableOutput(o.output, &error)) return Problem(kExitCannotOpen, error);
  // Uses the resolved tree path. An output inside the tree could be picked up by the walk that is
  // filling it.
  if (InsideTree(tree, o.output))
    return Problem(kExitUsage, "the package " + Printable(o.output) + " would lie inside the tree it packs");
  if (!SetupProgramInTree(tree, text.setupProgram))
    return Problem(kExitUsage, "the setup program " + Printable(text.setupProgram) + " is not a file of the tree " +
                                   Printable(o.tree) + " (names beginning with \".\" are not packed)");
  TreeSummary summary;
  // summary.files is kept until after packing, when it is compared with the number of members
  // really added.
  if (ExitCode bad = CheckTree(o.tree, &summary, &error); bad != kExitOk) return Problem(bad, error);
  if (!FindLauncher(o.stub, &launcher, &shownLauncher, &error)) return Problem(kExitCannotOpen, error);

  // Locals are destroyed in reverse order, so the engine scope ends before the drive mapping and
  // the private directory its paths depend on. Keep the declarations in this order.
  PrivateDir scratch;
  MappedDrive treeDrive;
  std::string dosLauncher, dosPackage;
  if (!scratch.Create(&error) || !Link(scratch, launcher, "LAUNCHER.EXE", &dosLauncher, &error))
    return Problem(kExitCannotOpen, error);
  if (!treeDrive.Map(tree)) return Problem(kExitCannotOpen, "no drive letter left to map the tree");
  std::string dosTree = treeDrive.Dos();
  dosTree.pop_back();  // "X:": the walk puts the separator in itself
  EngineScope engine;
  if (!engine.Ready()) return Problem(kExitDamaged, "out of memory");
  // The error text completes the sentence begun in the message below, so it has to read on after
  // the launcher's name.
  if (!CheckLauncherImage(dosLauncher, &error))
    return Problem(kExitCannotOpen, "the launcher " + Printable(shownLauncher) + " " + error);

  // The total is stored in the preamble, which lies ahead of the archive, so the tree is measured
  // before anything is written. The same figure sets the length of the progress display.
  text.totalSize = TreeTotal(dosTree);
  std::vector<std::uint8_t> preamble;
  if (!BuildPreamble(text, &preamble, &error)) return Problem(kExitUsage, "package: " + error);

  PackageOutput output;
  if (!output.Create(o.output, &error)) return Problem(kExitCannotOpen, error);
  std::string written;
  if (!output.CopyFrom(launcher, 0, &error)) return Problem(kExitDamaged, error);
  // The launcher is copied whole from offset 0, so the count written so far is the place where the
  // preamble begins.
  const auto preambleAt = static_cast<std::int32_t>(output.Written());
  // Closed at this point because AppendTree next extends the same file through its DOS path.
  if (!output.Write(preamble.data(), preamble.size(), &error) || !output.Close(&error))
    return Problem(kExitDamaged, error);
  // Only Link fills error. If it is still empty, RealPath was the call that failed, and errno
  // gives the reason.
  if (!RealPath(output.TempPath(), &written) || !Link(scratch, written, "PACKAGE.EXE", &dosPackage, &error))
    return Problem(kExitDamaged, error.empty() ? Reason(output.TempPath()) : error);

  Progress progress(true);
  progress.SetTotal(text.totalSize);
  AppendSummary added;
  if (!AppendTree(dosPackage, dosTree, progress, &added, &error))
    return Problem(kExitDamaged, Printable(o.output) + ": " + error);
  // Every file the check saw must be in: the walk passes over nothing
  // silently unless the tree changed under it.
  if (added.members != summary.files)
    return Problem(kExitDamaged, Printable(o.output) + ": the tree changed while it was packed; try again");
  // With a launcher of 40000 bytes and a preamble of 600, the archive must begin at 40600. One
  // byte between them would make ReadsBack fail.
  const auto archiveAt = static_cast<std::int32_t>(preambleAt + preamble.size());
  // The order matters: Commit runs only when the read-back has succeeded, so a package that fails
  // it does not take the output's name.
  if (!ReadsBack(dosPackage, Expected(text), preambleAt, archiveAt, &error) || !output.Commit(&error))
    return Problem(kExitDamaged, error);
  std::printf("%s: %lu member%s, %llu bytes packed to %llu; setup program %s\n", Printable(o.output).c_str(),
              static_cast<unsigned long>(added.members), added.members == 1 ? "" : "s",
              static_cast<unsigned long long>(added.size), static_cast<unsigned long long>(added.packed),
              Printable(text.setupProgram).c_str());
  return kExitOk;
}

ExitCode PackageFrom(const PackageOptions& o) {
  std::string error, old, launcher, shownLauncher;
  if (!ReadableFile(o.from, "package", &old, &error)) return Problem(kExitCannotOpen, error);
  if (!UsableOutput(o.output, &error)) return Problem(kExitCannotOpen, error);
  if (!FindLauncher(o.stub, &launcher, &shownLauncher, &error)) return Problem(kExitCannotOpen, error);

  PrivateDir scratch;
  std::string dosLauncher, dosOld, dosPackage, written;
  if (!scratch.Create(&error) || !Link(scratch, launcher, "LAUNCHER.EXE", &dosLauncher, &error) ||
      !Link(scratch, old, "OLD.EXE", &dosOld, &error))
    return Problem(kExitCannotOpen, error);
  EngineScope engine;
  if (!engine.Ready()) return Problem(kExitDamaged, "out of memory");
  if (!CheckLauncherImage(dosLauncher, &error))
    return Problem(kExitCannotOpen, "the launcher " + Printable(shownLauncher) + " " + error);
  PackageView before;
  // The view read here serves twice: its offsets say what to copy, and its texts and total size
  // are what the new package must read back. A file without a preamble counts as one that cannot
  // be opened, a bad preamble as damage.
  switch (ReadPackageView(dosOld, &before, &error)) {
    case ReadResult::Ok:
      break;
    case ReadResult::NoPreamble:
      return Problem(kExitCannotOpen, Printable(o.from) + ": " + error);
    case ReadResult::Damaged:
      return Problem(kExitDamaged, Printable(o.from) + ": the launcher would refuse its preamble: " + error);
  }

  PackageOutput output;
  if (!output.Create(o.output, &error)) return Problem(kExitCannotOpen, error);
  if (!output.CopyFrom(launcher, 0, &error)) return Problem(kExitDamaged, error);
  const auto preambleAt = static_cast<std::int32_t>(output.Written());
  // Copies from the old preamble to the end of the file, so the preamble, the archive and whatever
  // follows are taken unchanged and only the launcher in front is replaced.
  if (!output.CopyFrom(old, static_cast<std::uint64_t>(before.preambleOffset), &error) || !output.Close(&error))
    return Problem(kExitDamaged, error);
  if (!RealPath(output.TempPath(), &written) || !Link(scratch, written, "PACKAGE.EXE", &dosPackage, &error))
    return Problem(kExitDamaged, error.empty() ? Reason(output.TempPath()) : error);
  // The archive keeps its place behind the preamble. An old image that held
  // a member signature of its own hid the archive from its launcher; behind
  // this one it is found wherever it begins.
  std::optional<std::int32_t> archiveAt;
  // A negative offset means no archive was found in the old package; the new one must then report
  // none either.
  if (before.archiveOffset < 0) archiveAt = -1;
  // The distance from preamble to archive stays the same. With the old preamble at 30000, its
  // archive at 30500 and a new launcher of 40000 bytes, the archive is expected at 40500. An
  // offset not beyond the preamble leaves archiveAt empty.
  if (before.archiveOffset > before.preambleOffset)
    archiveAt = preambleAt + (before.archiveOffset - before.preambleOffset);
  if (!ReadsBack(dosPackage, before, preambleAt, archiveAt, &error) || !output.Commit(&error))
    return Problem(kExitDamaged, error);
  std::printf("%s: the preamble and archive of %s (%lld bytes) behind the launcher\n", Printable(o.output).c_str(),
              Printable(o.from).c_str(), static_cast<long long>(output.Written() - static_cast<std::uint64_t>(preambleAt)));
  return kExitOk;
}

}  // namespace

// The options and the callbacks keep pointers into *options, so it must outlive the parsing of the
// command line.
CLI::App* AddPackageCommand(CLI::App& app, PackageOptions* options) {
  CLI::App* command = app.add_subcommand(
      "package", "build a setup package from a directory tree, or put a package behind this launcher");
  command->add_option("-o,--output", options->output, "the package to write; put in place only once complete")
      ->required()
      ->type_name("OUT");
  // Neither --tree nor --setup is marked required, since --from takes their place;
  // PreambleFromOptions reports them when they are missing.
  CLI::Option* tree =
      command->add_option("--tree", options->tree, "the directory whose files the package carries (names relative to it)")
          ->type_name("DIR");
  CLI::Option* setup = command
                           ->add_option("--setup", options->setup,
                                        "the program to start after expanding, relative to DIR (Disk1\\setup.exe; / "
                                        "is taken for \\); it must be a file of the tree")
                           ->type_name("PROGRAM");
  CLI::Option* args = command
                          ->add_option("--args", options->arguments,
                                       "its command-line arguments, as one text (--args '/s /q'); two blanks in a row would "
                                       "end the command there")
                          ->type_name("ARGS");
  // A callback rather than a plain variable, so that productGiven is recorded along with the
  // value. --title and --text work the same way.
  CLI::Option* product = command
                             ->add_option_function<std::string>(
                                 "--product",
                                 [options](const std::string& value) {
                                   options->product = value;
                                   options->productGiven = true;
                                 },
                                 "the product name kept in the package (default: OUT's name without extension)")
                             ->type_name("NAME");
  CLI::Option* title = command
                           ->add_option_function<std::string>(
                               "--title",
                               [options](const std::string& value) {
                                 options->title = value;
                                 options->titleGiven = true;
                               },
                               "caption of the Yes/No question asked before expanding")
                           ->type_name("TITLE");
  CLI::Option* text = command
                          ->add_option_function<std::string>(
                              "--text",
                              [options](const std::string& value) {
                                options->text = value;
                                options->textGiven = true;
                              },
                              "the question; \\n is a line break, \\\\ a backslash")
                          ->type_name("TEXT");
  CLI::Option* noPrompt = command->add_flag("--no-prompt", options->noPrompt, "expand without asking first");
  command->add_option("--stub", options->stub, "the launcher executable (default: stub16 beside arq)")
      ->type_name("STUB");
  CLI::Option* from = command
                          ->add_option("--from", options->from,
                                       "take the preamble and archive of this package instead of building them")
                          ->type_name("OLD_PACKAGE");
  // These options describe a preamble that --from takes over ready-made. --stub and --output are
  // not in the list, as both ways of building use them.
  for (CLI::Option* built : {tree, setup, args, product, title, text, noPrompt}) from->excludes(built);
  noPrompt->excludes(title);
  noPrompt->excludes(text);
  // Needed in both directions, so that giving either text without the other is refused during
  // parsing.
  title->needs(text);
  text->needs(title);
  command->footer(
      "Each text is at most 65535 bytes. With --no-prompt the title and text fields carry the product name.\n\n"
      "Examples:\n"
      "  arq package -o setup.exe --tree dist --setup Disk1/setup.exe --no-prompt\n"
      "  arq package -o setup.exe --tree dist --setup Disk1/setup.exe --title Setup --text 'Install it?'\n"
      "  arq package --from old.exe -o new.exe\n\n" +
      std::string(kExitCodePointer));
  return command;
}

ExitCode RunPackage(const PackageOptions& options) {
  const ExitCode code = options.from.empty() ? PackageTree(options) : PackageFrom(options);
  // An interrupt outweighs the result, even when the package had already been completed.
  return Interrupted() ? kExitDamaged : code;
}

}  // namespace stub16::arq
