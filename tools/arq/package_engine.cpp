/*
 * Vets a launcher image, sums a tree's bytes and appends the tree to the end of a package file,
 * all through the engine. The engine takes mutable character buffers and a plain function as
 * callback, so strings are copied first and the state of the running append hangs on one
 * file-level pointer that the callback reads. That pointer is set only while AppendTree runs, so
 * two appends must not overlap.
 */
#include "tools/arq/package_engine.h"

#include <vector>

#include "building/package.h"
#include "engine/engine.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/paths.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

std::vector<char> Writable(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

// What the events of one append tell; the engine takes plain functions and
// one append runs at a time.
struct AppendWatch {
  Progress* progress = nullptr;
  AppendSummary* summary = nullptr;
  std::string member;     // in work, archive form; empty between members
  std::int16_t failure = 0;
};

AppendWatch* g_watch = nullptr;

// A packing event with value 0 opens a member, later ones advance it, and the packed event adds it
// to the totals and clears its name. An error event leaves the name standing, which is how
// FailureText can tell the file at fault.
std::int16_t OnAppendEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  AppendWatch& watch = *g_watch;
  // Cancelling goes through the record's status, not the return value, which is 0 on every path.
  if (Interrupted()) record->status = kStatusCancel;
  if (code == kEvPacking && value == 0) {
    watch.member = ArchiveForm(record->name);
    watch.progress->BeginMember(watch.member, record->originalSize);
  } else if (code == kEvPacking) {
    watch.progress->Advance(static_cast<std::uint32_t>(value));
  } else if (code == kEvPacked) {
    ++watch.summary->members;
    watch.summary->size += record->originalSize;
    watch.summary->packed += record->packedSize;
    watch.progress->EndMember();
    watch.member.clear();
  } else if (code < 0) {
    watch.failure = code;
  }
  return 0;
}

std::string FailureText(const AppendWatch& watch) {
  // Comes before the codes, since a cancelled append fails too and would otherwise be reported as
  // an error of the file.
  if (Interrupted()) return "interrupted";
  std::string what;
  switch (watch.failure) {
    case kErrNoMemory:
      what = "out of memory";
      break;
    case kErrRead:
      what = "cannot read the file";
      break;
    case kErrIncomplete:
    case kErrWrite:
    case kErrNoSpace:
      what = "cannot write the package (disk full?)";
      break;
    case kErrArchiveLimit:
      return "would pass the 2 GiB limit of the format";
    case kErrMemberTooLarge:
      what = "too large for an archive member (4 GiB or more)";
      break;
    default:
      what = "cannot add the tree to the package";
  }
  return watch.member.empty() ? what : Printable(watch.member) + ": " + what;
}

}  // namespace

EngineScope::EngineScope() { ready_ = EngineInit() >= 0; }

EngineScope::~EngineScope() { EngineTerm(); }

bool CheckLauncherImage(const std::string& dosPath, std::string* problem) {
  std::vector<char> path = Writable(dosPath);
  const std::int16_t handle = FileOpen(path.data(), kOpenRead);
  if (handle < 0) {
    *problem = "cannot be opened";
    return false;
  }
  struct Mark {
    void (*make)(std::uint8_t*);
    const char* what;
  } marks[] = {{PreambleSignature, "a package preamble signature"}, {MemberSignature, "an archive member signature"}};
  bool usable = true;
  for (const Mark& mark : marks) {
    std::uint8_t signature[4];
    mark.make(signature);
    // Rewinds for each mark, so that the second search also covers the file from its start. Not
    // finding the signature is the good outcome here; a failed seek is turned into a read error.
    const std::int32_t at = FileSeek(handle, 0, 0) == 0 ? FindSignature(handle, signature, 4, 0) : kErrRead;
    if (at == kErrNotArchive) continue;
    *problem = at >= 0 ? "holds " + std::string(mark.what) + " at offset " + std::to_string(at) +
                             " (is it a package already?); a launcher image may hold neither"
                       : "cannot be read";
    usable = false;
    break;
  }
  FileClose(handle);
  return usable;
}

std::uint32_t TreeTotal(const std::string& dosTree) {
  std::vector<char> tree = Writable(dosTree);
  return TreeFileBytes(tree.data());
}

bool AppendTree(const std::string& dosPackage, const std::string& dosTree, Progress& progress,
                AppendSummary* summary, std::string* error) {
  *summary = AppendSummary{};
  std::vector<char> package = Writable(dosPackage);
  std::vector<char> tree = Writable(dosTree);
  if (OpenPackage(package.data()) < 0) {
    *error = "cannot open the package to add the tree";
    return false;
  }
  const std::int16_t handle = PackageRecord()->outputHandle;
  MemberRecord end = FreshRecord();
  end.outputHandle = handle;
  // The seek must come first, as the record has to land behind what the file already holds; when
  // it fails, nothing is written.
  bool ok = FileSeek(handle, 0, 2) >= 0 && WriteMemberHeader(&end) >= 0;

  AppendWatch watch;
  watch.progress = &progress;
  watch.summary = summary;
  g_watch = &watch;
  SetCallback(kSlotEvent, OnAppendEvent);
  // The tree's own path is the root: members are named from behind it.
  ok = ok && AppendTreeToPackage(tree.data(), static_cast<std::int16_t>(dosTree.size())) == 0;
  // Both are taken back before the function returns, because the watch is a local and a later
  // event would reach it through a dangling pointer.
  SetCallback(kSlotEvent, nullptr);
  g_watch = nullptr;
  progress.Clear();
  if (!ok) *error = FailureText(watch);
  // The package is closed after a failed append too, but a close error is reported only when no
  // earlier one has set the text.
  if (ClosePackage() != 0 && ok) {
    *error = "cannot write the package (disk full?)";
    ok = false;
  }
  return ok && !Interrupted();
}

}  // namespace stub16::arq
