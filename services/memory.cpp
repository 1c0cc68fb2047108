// Engine memory: every buffer of the engine comes from here, so the host
// allocator's fault plan reaches every out-of-memory path.
#include "services/services.h"

#include "platform/host.h"

namespace stub16 {

void* MemAlloc(std::uint16_t size) {
  // A zero-byte request still gets a block of its own, so that a non-null
  // result always means success and can be released.
  return host::Alloc(size == 0 ? 1 : size);
}

void MemFree(void* block) { host::Free(block); }

}  // namespace stub16
