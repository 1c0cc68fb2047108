// The append position of a package: the walk over the members already in
// its archive, from the first member signature to the end of the last
// member's data.
#include "building/package_internal.h"
#include "engine/engine_base.h"
#include "services/services.h"

namespace stub16 {

std::int32_t PackageAppendPosition(std::int16_t handle, std::int32_t* length) {
  const std::int32_t size = FileSeek(handle, 0, 2);
  if (size < 0 || FileSeek(handle, 0, 0) != 0) return kErrFailed;
  *length = size;
  const std::int32_t start = FindArchiveStart(nullptr, handle);
  if (start == kErrNotArchive) return size;  // no member yet: the archive begins at the end
  if (start < 0) return kErrFailed;

  MemberRecord record = FreshRecord();
  record.inputHandle = handle;
  std::int32_t position = start;
  for (;;) {
    if (FileSeek(handle, position, 0) != position) return kErrFailed;
    const std::int16_t read = ReadMemberHeader(&record);
    if (read == kErrEndOfArchive) return position;
    // Nothing behind the last member: the archive ends with the file.
    if (read == kErrBadHeader && position == size) return position;
    // Anything else is a member this engine cannot pass over, or bytes it
    // does not know; writing over them would destroy them.
    if (read < 0 || (record.flags & kFlagContinues) != 0) return kErrFailed;
    const std::int32_t data = FileTell(handle);
    if (data < 0 || record.packedSize > static_cast<std::uint32_t>(size - data)) return kErrFailed;
    position = data + static_cast<std::int32_t>(record.packedSize);
  }
}

}  // namespace stub16
