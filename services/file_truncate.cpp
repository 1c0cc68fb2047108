// FileTruncate: drops every byte behind a handle's current position.
#include <cstdint>

#include "platform/host.h"
#include "services/services.h"
#include "services/services_state.h"

namespace stub16 {

std::int16_t FileTruncate(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcBadHandle;
  host::Stream* s = slot->stream;
  // Buffered output must reach the file first, and read-ahead must not
  // outlive the bytes it came from.
  if (host::Flush(s) != 0) return kSvcFailed;
  const std::int64_t position = host::Tell(s);
  if (position < 0 || host::Seek(s, 0, 2) != 0) return kSvcFailed;
  const std::int64_t size = host::Tell(s);
  if (host::Seek(s, position, 0) != 0 || size < 0) return kSvcFailed;
  return host::TruncateFile(slot->name, position, size) == 0 ? 0 : kSvcFailed;
}

std::int16_t FileCutAt(std::int16_t handle, std::int64_t length) {
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcBadHandle;
  // Output still buffered would land behind the cut when it is written out.
  if (host::Flush(slot->stream) != 0) return kSvcFailed;
  host::Stat st;
  if (host::StatPath(slot->name, &st) != 0) return kSvcFailed;
  return host::TruncateFile(slot->name, length, static_cast<std::int64_t>(st.size)) == 0 ? 0 : kSvcFailed;
}

}  // namespace stub16
