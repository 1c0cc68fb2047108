// The process-wide file table: opening and closing handles, reserving and
// swapping slots.
#include "services/services_state.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "services/services.h"
#include "services/services_internal.h"

namespace stub16 {

namespace {

// The table is cleared once, before its first use in the process; a slot
// reserved before any open therefore stays reserved.
void EnsureTable() {
  ServicesState& s = Services();
  if (s.tableInitialised) return;
  for (FileSlot& slot : s.slots) slot = FileSlot{};
  s.tableInitialised = true;
}

const char* OpenMode(std::int16_t flags) {
  const bool read = (flags & kOpenRead) != 0;
  if (flags & kOpenCreate) return read ? "w+b" : "wb";
  if (flags & kOpenAppend) return read ? "a+b" : "ab";
  if ((flags & kOpenRead) && (flags & kOpenWrite)) return "r+b";
  if (flags & kOpenWrite) return "wb";
  if (read) return "rb";
  return nullptr;
}

void UpperCaseAscii(char* text) {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

}  // namespace

int ReleaseSlot(FileSlot& slot) {
  MemFree(slot.staging);
  MemFree(slot.name);
  const int closed = slot.stream ? host::Close(slot.stream) : 0;
  slot = FileSlot{};
  return closed;
}

FileSlot* SlotAt(std::int16_t handle) {
  if (handle < 0 || handle >= kFileSlots) return nullptr;
  EnsureTable();
  return &Services().slots[handle];
}

FileSlot* OpenSlot(std::int16_t handle) {
  FileSlot* slot = SlotAt(handle);
  return slot && slot->state == kSlotOpen ? slot : nullptr;
}

FileSlot* SinkSlot(std::int16_t handle) {
  FileSlot* slot = SlotAt(handle);
  return slot && slot->state == kSlotSink ? slot : nullptr;
}

host::Stream* FileStream(std::int16_t handle) {
  FileSlot* slot = OpenSlot(handle);
  return slot ? slot->stream : nullptr;
}

std::int16_t FileOpen(const char* path, std::int16_t flags) {
  if (path == nullptr) return kSvcBadArgument;
  EnsureTable();
  const char* mode = OpenMode(flags);
  if (mode == nullptr) return kSvcBadArgument;

  // Blocks are at most 65535 bytes; a longer path cannot be copied whole and
  // is refused rather than cut.
  const std::size_t length = std::strlen(path);
  if (length >= 0xFFFF) return kSvcBadArgument;
  char* name = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(length + 1)));
  if (name == nullptr) return kSvcNoMemory;
  std::memcpy(name, path, length + 1);

  // Everything that can fail without touching the file comes first, so that
  // a refused open never leaves a newly created file behind.
  FileSlot* slots = Services().slots;
  std::int16_t handle = 0;
  while (handle < kFileSlots && slots[handle].state != kSlotFree) ++handle;
  if (handle == kFileSlots) {
    MemFree(name);
    return kSvcNoSlot;
  }
  auto* staging = static_cast<unsigned char*>(MemAlloc(kInitialStaging));
  if (staging == nullptr) {
    MemFree(name);
    return kSvcNoMemory;
  }

  // Opened with the case as given, so a file created here keeps that case.
  host::Stream* stream = host::Open(name, mode);
  if (stream == nullptr) {
    // The host's stream block comes from the same allocator: without it the
    // caller must learn that memory ran out, not that the file is unreadable.
    const bool noMemory = errno == ENOMEM;
    MemFree(staging);
    MemFree(name);
    return noMemory ? kSvcNoMemory : kSvcFailed;
  }

  UpperCaseAscii(name);
  FileSlot& slot = slots[handle];
  slot.stream = stream;
  slot.name = name;
  slot.staging = staging;
  slot.stagingSize = kInitialStaging;
  slot.readOnly = std::strcmp(mode, "rb") == 0;
  slot.state = kSlotOpen;
  return handle;
}

std::int16_t FileOpenSink() {
  EnsureTable();
  FileSlot* slots = Services().slots;
  for (std::int16_t handle = 0; handle < kFileSlots; ++handle) {
    if (slots[handle].state != kSlotFree) continue;
    slots[handle] = FileSlot{};
    slots[handle].state = kSlotSink;
    return handle;
  }
  return kSvcNoSlot;
}

bool FileIsSink(std::int16_t handle) { return SinkSlot(handle) != nullptr; }

std::int16_t FileClose(std::int16_t handle) {
  if (FileSlot* sink = SinkSlot(handle)) {
    *sink = FileSlot{};
    return 0;
  }
  FileSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return kSvcBadHandle;
  return ReleaseSlot(*slot) == 0 ? 0 : kSvcFailed;
}

const char* FileNameOf(std::int16_t handle) {
  FileSlot* slot = SlotAt(handle);
  return slot ? slot->name : nullptr;
}

std::int16_t FileReserveSlot(std::int16_t handle) {
  FileSlot* slot = SlotAt(handle);
  if (slot == nullptr || slot->state != kSlotFree) return kSvcBadHandle;
  slot->state = kSlotReserved;
  return 0;
}

std::int16_t FileReleaseSlot(std::int16_t handle) {
  FileSlot* slot = SlotAt(handle);
  if (slot == nullptr || slot->state != kSlotReserved) return kSvcBadHandle;
  slot->state = kSlotFree;
  return 0;
}

std::int16_t FileSwapSlots(std::int16_t* first, std::int16_t* second) {
  if (first == nullptr || second == nullptr) return kSvcBadArgument;
  if (*first == *second) return kSvcFailed;
  FileSlot* a = SlotAt(*first);
  FileSlot* b = SlotAt(*second);
  if (a == nullptr || b == nullptr) return kSvcBadHandle;
  std::swap(*a, *b);
  std::swap(*first, *second);
  return 0;
}

std::int16_t FileFlushAll() { return host::FlushAll() == 0 ? 0 : kSvcFailed; }


}  // namespace stub16
