/*
 * Holds one read-only engine session and walks the member headers of the archive it opened.
 * Session::Open brings the engine up and Close takes it down again; WalkMembers takes no session
 * argument and reads through the engine's global archive handle, so it needs a session that is
 * open. The walk ends in a WalkEnd, which Classify weighs against the file's size and ReportEnd
 * turns into a message on stderr and an exit code.
 */
#include "tools/arq/session.h"

#include <cstdio>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "services/services.h"
#include "tools/arq/cause.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

std::string OpenFailure(std::int16_t code) {
  switch (code) {
    case kErrNoArchive:
      return "no such file";
    case kErrNotArchive:
      return "not an archive (no member header where the archive should start)";
    case kErrBadHandle:
      return WithCause("cannot be opened");
    case kErrNoMemory:
      return "out of memory";
    case kErrBadArgument:
      return "path not usable";
    default:
      return WithCause("cannot be opened (error " + std::to_string(code) + ")");
  }
}

// The minor version is the low four bits, the major the rest: 0x21 gives "2.1", 0x2A gives "2.10".
std::string Version(int packed) { return std::to_string(packed >> 4) + "." + std::to_string(packed & 0x0F); }

}  // namespace

Session::~Session() { Close(); }

ExitCode Session::Open(const std::string& dosPath, std::int16_t flags, std::string* error) {
  if (EngineInit() < 0) {
    *error = "out of memory";
    return kExitCannotOpen;
  }
  // Set before the archive is tried: when a step below fails, Close() or the destructor still runs
  // EngineTerm.
  initialised_ = true;
  // Both calls upper-case or trim what they are given: each gets a copy.
  std::vector<char> path(dosPath.begin(), dosPath.end());
  path.push_back('\0');
  // A cause kept from earlier work would otherwise show up in OpenFailure's text for this archive.
  ForgetCause();
  std::int16_t result = CheckArchive(path.data());
  if (result == 0) {
    path.assign(dosPath.begin(), dosPath.end());
    path.push_back('\0');
    result = OpenArchive(path.data(), static_cast<std::int16_t>(flags | kOpenReadOnly));
  }
  if (result < 0) {
    *error = OpenFailure(result);
    return kExitCannotOpen;
  }
  open_ = true;
  return kExitOk;
}

// Undoes just the steps Open() got through, the archive before the engine. The flags are cleared,
// so the destructor may follow an explicit call.
void Session::Close() {
  if (open_) CloseArchive();
  if (initialised_) EngineTerm();
  open_ = initialised_ = false;
}

WalkEnd WalkMembers(const std::function<bool(const MemberRecord&)>& visit) {
  const std::int16_t handle = Engine().archiveHandle;
  const std::int32_t before = FileTell(handle);
  WalkEnd end;
  MemberRecord record = FreshRecord();
  record.inputHandle = handle;
  std::int32_t at = ArchiveStartOffset();
  if (FileSeek(handle, at < 0 ? 0 : at, 0) < 0) {
    end.code = kErrBadHandle;
    return end;
  }
  for (;;) {
    // Noted before the read, so it is the offset of the header that failed. In a 1000-byte file
    // whose last member has its data at 900 and claims 300 bytes, the skip lands on 1200, the next
    // read fails and Classify sees 1200 > 1000: truncated, 200 bytes past the end.
    end.position = FileTell(handle);
    const std::int16_t read = ReadMemberHeader(&record);
    if (read < 0) {
      end.code = read;
      end.versionNeeded = record.versionNeeded;
      break;
    }
    // A stop asked for by the visitor leaves the code at 0, which Classify takes as a clean end.
    if (!visit(record)) break;
    if (record.flags & kFlagContinues) {
      end.continues = true;
      break;
    }
    if (SkipMemberData(&record) < 0) {
      // A size the seek cannot follow: nothing behind it can be trusted.
      end.code = kErrBadHeader;
      // The position is still that of this member's header, inside the file, so Classify says
      // Damaged and not Truncated.
      break;
    }
  }
  FileSeek(handle, before, 0);
  return end;
}

EndKind Classify(const WalkEnd& end, std::uint64_t fileSize) {
  // Tested first: the code is still 0 here and would pass for a clean end.
  if (end.continues) return EndKind::Continues;
  switch (end.code) {
    case 0:
    case kErrEndOfArchive:
      return EndKind::Clean;
    case kErrNewerEngine:
      return EndKind::NewerEngine;
    case kErrBadHeader:
      // Nothing left at all: the end of the file, without an end record.
      if (end.position >= 0 && static_cast<std::uint64_t>(end.position) == fileSize) return EndKind::NoEndRecord;
      if (end.position >= 0 && static_cast<std::uint64_t>(end.position) > fileSize) return EndKind::Truncated;
      return EndKind::Damaged;
    default:
      return EndKind::Damaged;
  }
}

ExitCode ReportEnd(const WalkEnd& end, std::uint64_t fileSize, const std::string& shown) {
  const std::string prefix = shown.empty() ? "arq: " : "arq: " + Printable(shown) + ": ";
  switch (Classify(end, fileSize)) {
    case EndKind::Clean:
      return kExitOk;
    case EndKind::NoEndRecord:
      // Nothing tells a cut at a member boundary from an archive that was
      // never closed: the members read are good, but more may have followed.
      std::fprintf(stderr,
                   "%sno end-of-archive record: the file ends right after a member at offset %ld; "
                   "it may have been cut short there\n",
                   prefix.c_str(), static_cast<long>(end.position));
      return kExitSkipped;
    case EndKind::Continues:
      std::fprintf(stderr, "%sthe last member continues on the next volume; members there are not read\n",
                   prefix.c_str());
      return kExitSkipped;
    case EndKind::NewerEngine:
      std::fprintf(stderr,
                   "%sthe member at offset %ld needs engine version %s (this one reads up to %s); "
                   "it and the members after it were not read\n",
                   prefix.c_str(), static_cast<long>(end.position), Version(end.versionNeeded).c_str(),
                   Version(kEngineVersion).c_str());
      return kExitSkipped;
    case EndKind::Truncated:
      std::fprintf(stderr, "%sdamaged archive: truncated, the last member's data runs %llu bytes past the end\n",
                   prefix.c_str(),
                   static_cast<unsigned long long>(static_cast<std::uint64_t>(end.position) - fileSize));
      return kExitDamaged;
    case EndKind::Damaged:
      std::fprintf(stderr, "%sdamaged archive: bad or cut-off member header at offset %ld; the rest was not read\n",
                   prefix.c_str(), static_cast<long>(end.position));
      return kExitDamaged;
  }
  return kExitDamaged;
}

}  // namespace stub16::arq
