// FindMember: the replace test of the add phase, a walk over the old
// archive's headers looking for a member of the same name. While the add
// phase runs, the walk is made once and its names kept in a table: the old
// archive does not change before the member loop, and a walk per file found
// would make adding into an archive cost new files times old members.
#include <algorithm>
#include <cstring>
#include <vector>

#include "building/add.h"
#include "building/add_internal.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

// The name as a member would carry it: no drive, no leading "." or "\".
const char* BareName(const char* name) {
  if (name[0] != '\0' && name[1] == ':') name += 2;
  while (*name == '.' || *name == '\\') ++name;
  return name;
}

// A hash of the name without regard to ASCII case, as EqualNoCase compares.
std::uint64_t FoldedHash(const char* name) {
  std::uint64_t h = 14695981039346656037ull;
  for (; *name != '\0'; ++name) {
    const char c = (*name >= 'a' && *name <= 'z') ? static_cast<char>(*name - 'a' + 'A') : *name;
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

struct OldName {
  std::uint64_t key;
  std::int32_t headerAt;  // where its header begins in the archive file
};

// The table of the current add phase. Only a key and a position per member:
// a hit is confirmed by reading that one header again.
struct OldNames {
  bool active = false;  // an add phase is running
  bool built = false;
  std::int16_t archive = -1;
  std::vector<OldName> names;
} g_old;

// The walk FindMember has always made, recording each member it would
// compare. It ends where that walk ends: at a header that does not read, and
// behind a member that runs on into another volume (passing over it would
// ask for that volume).
std::int16_t BuildTable(const MemberRecord* record) {
  auto* walk = static_cast<MemberRecord*>(MemAlloc(sizeof(MemberRecord)));
  if (walk == nullptr) return kErrNoMemory;
  *walk = *record;
  walk->status = kStatusNormal;
  const std::int16_t archive = walk->inputHandle;
  g_old.names.clear();
  // The walk starts at the file's beginning: the archive may sit behind a
  // program image, and the search for the first member starts where it stands.
  std::int32_t start = FileSeek(archive, 0, 0) >= 0 ? FindArchiveStart(nullptr, archive) : kErrCancelled;
  if (start != kErrCancelled) {
    if (start < 0) start = 0;
    FileSeek(archive, start, 0);
    std::int32_t headerAt = start;
    while (ReadMemberHeader(walk) == 0) {
      g_old.names.push_back(OldName{FoldedHash(walk->name), headerAt});
      if ((walk->flags & kFlagContinues) != 0 || SkipMemberData(walk) < 0) break;
      headerAt = FileTell(archive);
      if (headerAt < 0) break;
    }
  }
  MemFree(walk);
  std::sort(g_old.names.begin(), g_old.names.end(),
            [](const OldName& a, const OldName& b) { return a.key != b.key ? a.key < b.key : a.headerAt < b.headerAt; });
  g_old.archive = archive;
  g_old.built = true;
  return 0;
}

// FindMember through the table; the archive stands anywhere afterwards.
std::int16_t FindInTable(const MemberRecord* record, const char* wanted) {
  if (!g_old.built || g_old.archive != record->inputHandle) {
    if (const std::int16_t built = BuildTable(record); built < 0) return built;
  }
  const std::uint64_t key = FoldedHash(wanted);
  auto it = std::lower_bound(g_old.names.begin(), g_old.names.end(), key,
                             [](const OldName& n, std::uint64_t k) { return n.key < k; });
  if (it == g_old.names.end() || it->key != key) return -1;
  auto* header = static_cast<MemberRecord*>(MemAlloc(sizeof(MemberRecord)));
  if (header == nullptr) return kErrNoMemory;
  std::int16_t result = -1;
  for (; result != 0 && it != g_old.names.end() && it->key == key; ++it) {
    *header = *record;
    if (FileSeek(record->inputHandle, it->headerAt, 0) >= 0 && ReadMemberHeader(header) == 0 &&
        EqualNoCase(header->name, wanted)) {
      result = 0;
    }
  }
  MemFree(header);
  return result;
}

}  // namespace

// The table's span is the add phase's: the current directory, which every
// file found is named from and resolved below, is held for it too (the
// engine does not change it while it adds).
void BeginMemberTable() {
  if (!g_old.active) host::HoldCurrentDirectory();
  g_old = OldNames{};
  g_old.active = true;
}

void EndMemberTable() {
  if (g_old.active) host::ReleaseCurrentDirectory();
  g_old = OldNames{};
}

std::int16_t FindMember(const MemberRecord* record, const char* name) {
  if (record == nullptr || name == nullptr) return kErrBadArgument;
  const char* wanted = BareName(name);
  const std::int16_t archive = record->inputHandle;
  const std::int32_t saved = FileTell(archive);
  if (g_old.active) {
    if (saved < 0) return -1;
    const std::int16_t result = FindInTable(record, wanted);
    FileSeek(archive, saved, 0);
    return result;
  }

  auto* walk = static_cast<MemberRecord*>(MemAlloc(sizeof(MemberRecord)));
  if (walk == nullptr) return kErrNoMemory;
  *walk = *record;
  walk->status = kStatusNormal;
  std::int16_t result = -1;
  if (saved >= 0 && FileSeek(archive, 0, 0) >= 0) {
    for (std::int16_t read = ReadFirstMember(walk); read == 0; read = ReadNextMember(walk)) {
      if (EqualNoCase(walk->name, wanted)) {
        result = 0;
        break;
      }
      if ((walk->flags & kFlagContinues) != 0) break;
    }
    FileSeek(archive, saved, 0);
  }
  MemFree(walk);
  return result;
}

}  // namespace stub16
