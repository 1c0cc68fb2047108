// The process-wide state of the file services, in one record: the file
// table, its initialised flag, the temporary-name counter and the upper-case
// switch.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

constexpr std::uint16_t kSlotFree = 0;
constexpr std::uint16_t kSlotOpen = 1;
constexpr std::uint16_t kSlotReserved = 2;  // only ever set on a free slot
constexpr std::uint16_t kSlotSink = 3;      // FileOpenSink: no stream behind it

constexpr std::uint16_t kInitialStaging = 512;

struct FileSlot {
  host::Stream* stream = nullptr;
  char* name = nullptr;  // upper-cased copy of the path given to FileOpen
  std::uint16_t state = kSlotFree;
  unsigned char* staging = nullptr;  // bounce buffer of FileRead / FileWrite
  std::uint16_t stagingSize = 0;
  // A file opened for reading only is asked for its status more than once
  // while a member is packed from it; each answer would walk its path again.
  bool readOnly = false;
  bool statusKnown = false;
  FileStatus status;
};

struct ServicesState {
  FileSlot slots[kFileSlots];
  bool tableInitialised = false;
  std::uint16_t tempCounter = 0;  // last number PathTempName tried
  bool upperCase = true;
};

ServicesState& Services();

// The slot of a handle in 0..kFileSlots-1, or null for any other value.
FileSlot* SlotAt(std::int16_t handle);
// The slot of a handle that is open (state exactly 1), or null.
FileSlot* OpenSlot(std::int16_t handle);
// The slot of a sink handle, or null.
FileSlot* SinkSlot(std::int16_t handle);
// Frees what a slot owns and clears it; 0, or -1 when the stream's last data
// did not reach the file.
int ReleaseSlot(FileSlot& slot);

}  // namespace stub16
