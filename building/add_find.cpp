// FindMember: the replace test of the add phase, a walk over the old
// archive's headers looking for a member of the same name.
#include <cstring>

#include "building/add.h"
#include "building/add_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

// The name as a member would carry it: no drive, no leading "." or "\".
const char* BareName(const char* name) {
  if (name[0] != '\0' && name[1] == ':') name += 2;
  while (*name == '.' || *name == '\\') ++name;
  return name;
}

}  // namespace

std::int16_t FindMember(const MemberRecord* record, const char* name) {
  if (record == nullptr || name == nullptr) return kErrBadArgument;
  auto* walk = static_cast<MemberRecord*>(MemAlloc(sizeof(MemberRecord)));
  if (walk == nullptr) return kErrNoMemory;
  *walk = *record;
  walk->status = kStatusNormal;
  const char* wanted = BareName(name);

  const std::int16_t archive = walk->inputHandle;
  const std::int32_t saved = FileTell(archive);
  std::int16_t result = -1;
  // The walk starts at the file's beginning: the archive may sit behind a
  // program image, and the search for the first member starts where it stands.
  if (saved >= 0 && FileSeek(archive, 0, 0) >= 0) {
    for (std::int16_t read = ReadFirstMember(walk); read == 0; read = ReadNextMember(walk)) {
      if (EqualNoCase(walk->name, wanted)) {
        result = 0;
        break;
      }
      // Passing over a member that runs on into another volume would ask for
      // that volume; a replace test is not worth a disk change.
      if ((walk->flags & kFlagContinues) != 0) break;
    }
    FileSeek(archive, saved, 0);
  }
  MemFree(walk);
  return result;
}

}  // namespace stub16
