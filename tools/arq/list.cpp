/*
 * Lists an archive's members, as a table or as JSON, without extracting them. RunList checks the
 * patterns, finds the archive and takes one of two ways: a first disk goes to ListDiskSet, which
 * collects rows from engine events during ProcessArchive, and any other archive is walked header
 * by header with WalkMembers. Both ways copy the picked members into Row values, close the session
 * and end in Report, which prints the rows, explains how the walk ended, names patterns that
 * matched nothing and settles the exit code.
 */
#include "tools/arq/list.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "platform/host.h"
#include "tools/arq/cause.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/paths.h"
#include "tools/arq/selection.h"
#include "tools/arq/session.h"
#include "tools/arq/terminal.h"
#include "tools/arq/volumes.h"

namespace stub16::arq {

namespace {

// Holds copies, so the rows stay usable after the session is closed. Both callers fill it by
// position with a braced list, so a change in the order of the fields must be made there too.
struct Row {
  std::string name;  // archive form
  std::uint32_t size, packed, crc, time;
  std::int16_t method, host, flags;
  std::uint16_t mode;
};

// The two printers share these names; a code other than the two known ones shows as "unknown", and
// the JSON form also gives the number in method_code.
const char* MethodName(std::int16_t method) {
  if (method == kMethodStored) return "stored";
  if (method == kMethodCompressed) return "compressed";
  return "unknown";
}

// Each flag has a fixed column, so a text member that continues on another volume shows as "t--c".
std::string FlagLetters(std::int16_t flags) {
  std::string letters = "----";
  if (flags & kFlagText) letters[0] = 't';
  if (flags & kFlagBinary) letters[1] = 'b';
  if (flags & kFlagEncrypted) letters[2] = 'e';
  if (flags & kFlagContinues) letters[3] = 'c';
  return letters;
}

// Local time as the rest of the system sees it (TZ; Pacific time when unset).
std::string LocalStamp(std::uint32_t utc) {
  host::LocalTime t;
  if (!host::UtcToLocal(utc, &t)) return "(time out of range) ";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The packed size as a percentage of the original: 250 of 1000 gives "25.0%", and a member that
// grew gives more than 100%. An original size of 0 gives "-" instead of a division by zero.
std::string Ratio(std::uint64_t packed, std::uint64_t size) {
  if (size == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(size));
  return text;
}

std::string Hex8(std::uint32_t value) {
  // Eight digits and the terminating zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

void PrintTable(const std::vector<Row>& rows) {
  const char* format = "%10s %10s %6s  %-10s  %-8s  %4s  %-5s  %-19s  %s\n";
  std::printf(format, "Original", "Packed", "Ratio", "Method", "CRC-32", "Host", "Flags", "Modified", "Name");
  std::printf(format, "----------", "----------", "------", "----------", "--------", "----", "-----",
              "-------------------", "----");
  // 64-bit sums, because the 32-bit sizes of several members can add up to more than 4 GiB.
  std::uint64_t size = 0, packed = 0;
  for (const Row& row : rows) {
    // The column widths repeat those of `format` above, with numeric conversions; change the two
    // together.
    std::printf("%10lu %10lu %6s  %-10s  %-8s  %4d  %-5s  %-19s  %s\n", static_cast<unsigned long>(row.size),
                static_cast<unsigned long>(row.packed), Ratio(row.packed, row.size).c_str(), MethodName(row.method),
                Hex8(row.crc).c_str(), row.host, FlagLetters(row.flags).c_str(), LocalStamp(row.time).c_str(),
                Printable(row.name).c_str());
    size += row.size;
    packed += row.packed;
  }
  std::printf("---------- ---------- ------\n");
  std::printf("%10llu %10llu %6s  %zu member%s\n", static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(packed), Ratio(packed, size).c_str(), rows.size(),
              rows.size() == 1 ? "" : "s");
}

const char* EndName(const WalkEnd& end, std::uint64_t fileSize) {
  switch (Classify(end, fileSize)) {
    case EndKind::Clean:
      return "end-record";
    case EndKind::NoEndRecord:
      return "end-of-file";
    case EndKind::NewerEngine:
      return "newer-engine";
    case EndKind::Continues:
      return "continues";
    case EndKind::Truncated:
      return "truncated";
    case EndKind::Damaged:
      return "damaged";
  }
  // Reached only if Classify returns a value outside the enumeration.
  return "damaged";
}

void PrintJson(const std::string& archive, const std::vector<Row>& rows, const WalkEnd& end,
               std::uint64_t fileSize) {
  using nlohmann::json;
  json members = json::array();
  std::uint64_t size = 0, packed = 0;
  for (const Row& row : rows) {
    members.push_back({
        {"name", Utf8Name(row.name)},
        {"size", row.size},
        {"packed", row.packed},
        {"ratio", row.size > 0 ? json(static_cast<double>(row.packed) / row.size) : json(nullptr)},
        {"method", MethodName(row.method)},
        {"method_code", row.method},
        {"crc32", Hex8(row.crc)},
        {"host", row.host},
        {"flags",
         {{"text", (row.flags & kFlagText) != 0},
          {"binary", (row.flags & kFlagBinary) != 0},
          {"encrypted", (row.flags & kFlagEncrypted) != 0},
          {"continues", (row.flags & kFlagContinues) != 0}}},
        {"time", row.time},
        {"modified", LocalStamp(row.time)},
        {"mode", row.mode},
    });
    size += row.size;
    packed += row.packed;
  }
  json document = {
      {"archive", archive},
      {"members", members},
      {"total", {{"members", rows.size()}, {"size", size}, {"packed", packed}}},
      {"end", EndName(end, fileSize)},
  };
  // The user's own path is what it is; bytes that are not UTF-8 are replaced.
  std::printf("%s\n", document.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

ExitCode Report(const ListOptions& options, const std::string& shown, const std::vector<Row>& rows,
                const WalkEnd& end, std::uint64_t fileSize, const MemberSelection& selection, ExitCode worst) {
  // The rows are printed even when `worst` already holds a failure, so what was read before the
  // trouble is still shown.
  if (options.json) {
    PrintJson(shown, rows, end, fileSize);
  } else {
    PrintTable(rows);
  }
  FlushOutput();
  Outcome outcome;
  outcome.Raise(worst);
  // A caller that passes a failure has already explained it, so the end of the walk is reported
  // only when there was none.
  if (worst == kExitOk) outcome.Raise(ReportEnd(end, fileSize, shown));
  if (!options.patterns.empty()) {
    for (const std::string& pattern : selection.Unmatched()) {
      std::fprintf(stderr, "arq: no member matches %s\n", Printable(pattern).c_str());
      outcome.Raise(kExitSkipped);
    }
  }
  return outcome.Code();
}

// A disk set is read by the engine itself, which finds where a member split
// over disks ends and asks for each disk; every member is passed over.
ExitCode ListDiskSet(const ListOptions& options, const ArchiveFile& archive, MemberSelection& selection) {
  VolumeReader reader;
  PrivateDir scratch;
  std::string dosPath, error;
  Session session;
  ExitCode opened = kExitCannotOpen;
  // Session::Open runs only if both steps before it succeed; otherwise `opened` keeps
  // kExitCannotOpen and `error` the reason.
  if (scratch.Create(&error) && reader.Map(archive.host, &dosPath, &error)) {
    opened = session.Open(dosPath, kOpenRecursive, &error);
  }
  if (opened != kExitOk) {
    std::fprintf(stderr, "arq: %s: %s\n", Printable(archive.shown).c_str(), error.c_str());
    return opened;
  }
  const std::string root = scratch.Dos("OUT\\");
  if (AddSelection("*", root.c_str()) < 0) {
    std::fprintf(stderr, "arq: out of memory\n");
    return kExitCannotOpen;
  }
  std::vector<Row> rows;
  reader.Attach([&](MemberRecord* r, std::int16_t code, std::int32_t) -> std::int16_t {
    // Only asks the engine to cancel; the event in hand is still handled below.
    if (Interrupted()) r->status = kStatusCancel;
    if (code != kEvAboutToExpand) return 0;
    std::string local = MemberPathBelow(r->name, root);
    // The path below the root is put into backslash form before matching, so "dir/a.txt" is tested
    // as "dir\a.txt"; ArchiveForm then makes the listed name from the same text.
    for (char& c : local) c = c == '/' ? '\\' : c;
    if (selection.Picks(local.c_str())) {
      selection.Note(local.c_str());
      rows.push_back(Row{ArchiveForm(local.c_str()), r->originalSize, r->packedSize, r->checksum, r->time,
                         r->method, r->hostCode, r->flags, r->mode});
    }
    return 1;
  });
  ForgetCause();
  const std::int16_t result = ProcessArchive();
  reader.Detach();
  WalkEnd end;
  end.code = LastWalkEnd(&end.position);
  // The walk's end is judged against the size the reader reports now, not archive.size, which was
  // taken for the first disk.
  const std::uint64_t lastSize = reader.CurrentSize();
  session.Close();
  ExitCode worst = kExitOk;
  // Tested before `result`, so that a disk that was not found gets its own message instead of the
  // general one.
  if (reader.GaveUp()) {
    std::fprintf(stderr, "arq: disk %d of the set was not found; the rest of the archive was not read\n",
                 reader.MissingDisk());
    worst = kExitDamaged;
  } else if (result < 0) {
    std::fprintf(stderr, "arq: %s\n",
                 WithCause(Printable(archive.shown) + ": the disk set could not be read to its end").c_str());
    worst = kExitDamaged;
  }
  return Report(options, archive.shown, rows, end, lastSize, selection, worst);
}

}  // namespace

ExitCode RunList(const ListOptions& options) {
  MemberSelection selection(options.patterns);
  std::string error;
  if (!selection.Valid(&error)) {
    std::fprintf(stderr, "arq: bad pattern: %s\n", Printable(error).c_str());
    return kExitUsage;
  }
  ArchiveFile archive;
  const bool located = LocateArchive(options.archive, &archive, &error);
  // When the archive was not located, control falls through to the test below, where !located
  // comes first, so scratch.Create cannot overwrite the reason in `error`.
  if (located && IsFirstDisk(archive.host)) return ListDiskSet(options, archive, selection);
  PrivateDir scratch;
  std::string dosPath;
  if (!located || !scratch.Create(&error) ||
      !LinkArchive(scratch, archive, &dosPath, &error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitCannotOpen;
  }
  Session session;
  if (ExitCode failed = session.Open(dosPath, kOpenRecursive, &error); failed != kExitOk) {
    std::fprintf(stderr, "arq: %s: %s\n", Printable(archive.shown).c_str(), error.c_str());
    return failed;
  }

  std::vector<Row> rows;
  // Returning false ends the walk and true goes on to the next member, so a member that is not
  // picked must return true.
  const WalkEnd end = WalkMembers([&](const MemberRecord& r) {
    if (Interrupted()) return false;
    if (!selection.Picks(r.name)) return true;
    selection.Note(r.name);
    rows.push_back(Row{ArchiveForm(r.name), r.originalSize, r.packedSize, r.checksum, r.time, r.method,
                       r.hostCode, r.flags, r.mode});
    return true;
  });
  session.Close();
  return Report(options, archive.shown, rows, end, archive.size, selection, kExitOk);
}

}  // namespace stub16::arq
