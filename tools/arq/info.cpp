/*
 * Prints the fields of a package's preamble as an aligned table or as one JSON document. RunInfo
 * finds the package, links it into a private directory under a DOS path, and has ReadPackageView
 * fill a PackageView while an EngineScope is alive; one of the two printers then writes that view
 * to standard output. A failure on the way prints one line on standard error and neither table nor
 * document.
 */
#include "tools/arq/info.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/arq/package_engine.h"
#include "tools/arq/package_read.h"
#include "tools/arq/paths.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

// 15 spaces, the width of "Setup program: " and of the other padded labels; change them together.
constexpr const char* kIndent = "               ";  // under the values of the table

// A text for the table: its line breaks as lines of their own, lined up
// under the first; every other control character escaped.
std::string Lines(const std::string& text) {
  // Each piece passes through Printable without its line break, so the breaks survive the
  // escaping. "a", an empty line and "b" come out as "a", a bare line break, then 15 spaces and
  // "b"; the empty line gets no trailing blanks.
  std::string out;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find('\n', begin);
    out += Printable(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    out += '\n';
    begin = end + 1;
    if (begin < text.size() && text[begin] != '\n') out += kIndent;
  }
  return out;
}

std::string Quoted(const std::string& text) { return "\"" + Printable(text) + "\""; }

void PrintTable(const std::string& shown, const PackageView& v) {
  std::printf("Package:       %s\n", Printable(shown).c_str());
  std::printf("Product:       %s\n", Lines(v.product).c_str());
  std::printf("Prompt:        %s (prompt-enable text %s)\n", v.prompt ? "yes" : "no", Quoted(v.promptEnable).c_str());
  std::printf("Title:         %s\n", Lines(v.dialogTitle).c_str());
  std::printf("Text:          %s\n", Lines(v.dialogText).c_str());
  std::printf("Setup program: %s\n", Lines(v.setupProgram).c_str());
  std::printf("Arguments:     %s\n", v.arguments.empty() ? "(none)" : Quoted(v.arguments).c_str());
  std::printf("Total size:    %lu bytes\n", static_cast<unsigned long>(v.totalSize));
  std::printf("Preamble at:   %ld\n", static_cast<long>(v.preambleOffset));
  // A negative offset means the package has no member; PrintJson gives null for the same case.
  if (v.archiveOffset >= 0) {
    std::printf("Archive at:    %ld\n", static_cast<long>(v.archiveOffset));
  } else {
    std::printf("Archive at:    (no member)\n");
  }
}

void PrintJson(const std::string& shown, const PackageView& v) {
  using nlohmann::json;
  // JSON strings must be UTF-8, so the preamble's texts are converted from Latin-1. `shown` goes
  // in unconverted, which is why dump is given a handler: its default throws on invalid UTF-8.
  json document = {
      {"package", shown},
      {"product", Utf8FromLatin1(v.product)},
      {"prompt", v.prompt},
      {"prompt_enable", Utf8FromLatin1(v.promptEnable)},
      {"dialog_title", Utf8FromLatin1(v.dialogTitle)},
      {"dialog_text", Utf8FromLatin1(v.dialogText)},
      {"setup_program", Utf8FromLatin1(v.setupProgram)},
      {"arguments", Utf8FromLatin1(v.arguments)},
      {"total_size", v.totalSize},
      {"preamble_offset", v.preambleOffset},
      {"archive_offset", v.archiveOffset >= 0 ? json(v.archiveOffset) : json(nullptr)},
  };
  // The user's own path is what it is; bytes that are not UTF-8 are replaced.
  std::printf("%s\n", document.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

}  // namespace

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions* options) {
  CLI::App* command = app.add_subcommand("info", "show what a package will do: its preamble, before running it");
  command->add_option("package", options->package, "the setup package")->required();
  command->add_flag("--json", options->json, "print one JSON document for scripts");
  command->footer(std::string("Examples:\n"
                              "  arq info setup.exe\n"
                              "  arq info --json setup.exe\n\n") +
                  kExitCodePointer);
  return command;
}

ExitCode RunInfo(const InfoOptions& options) {
  ArchiveFile file;
  PrivateDir scratch;
  std::string error, dosPath;
  // The chain stops at the first step that fails, so `error` holds that step's reason.
  if (!LocateArchive(options.package, &file, &error) || !scratch.Create(&error) ||
      !LinkArchive(scratch, file, &dosPath, &error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitCannotOpen;
  }
  EngineScope engine;
  PackageView view;
  // An engine that is not ready borrows the NoPreamble exit below, with its own error text put in
  // place first.
  const ReadResult result = engine.Ready() ? ReadPackageView(dosPath, &view, &error) : ReadResult::NoPreamble;
  if (!engine.Ready()) error = "out of memory";
  if (result == ReadResult::NoPreamble) {
    std::fprintf(stderr, "arq: %s: %s\n", Printable(file.shown).c_str(), error.c_str());
    return kExitCannotOpen;
  }
  if (result == ReadResult::Damaged) {
    std::fprintf(stderr, "arq: %s: damaged preamble; the launcher would stop with \"Invalid Preamble: %s\"\n",
                 Printable(file.shown).c_str(), Printable(error).c_str());
    return kExitDamaged;
  }
  if (options.json) {
    PrintJson(file.shown, view);
  } else {
    PrintTable(file.shown, view);
  }
  return kExitOk;
}

}  // namespace stub16::arq
