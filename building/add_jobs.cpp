// The add phase's look-ahead: a window of the files the entries' scans
// deliver next, each read into memory on the engine's thread and handed to a
// job that tests its text flags and packs it; the member loop takes the
// files from the window's front in scan order. When an entry's scan is
// exhausted the window goes on into the next entry's: one pool of workers
// serves the whole phase, so entries of one file each keep every job busy.
//
// The scans raise their own events as they go (a directory listed, one it
// cannot list); while the window runs ahead of the member loop they are
// held, each with its entry and the file it came before, and raised when the
// loop reaches that entry and file, so the callback sees every event in the
// order it sees without jobs. Events of entries the loop never reaches (the
// phase stopped or failed first) are never raised: without jobs those scans
// would not have run.
#include "building/add_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "building/add_internal.h"
#include "codec/crc32.h"
#include "codec/pack.h"
#include "engine/engine_state.h"
#include "engine/job_pool.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

// Files larger than this are packed by the member loop itself: a job holds
// a file's bytes and its packed bytes (never more than the file) at once.
constexpr std::uint32_t kLargestFile = 1u << 20;
// The window's files may hold this much per job (read ahead, packed), which
// with a job's encoder tables keeps a job within 4 MiB.
constexpr std::uint64_t kWindowBytesPerJob = 3u << 20;
constexpr unsigned kFilesPerJob = 2;
constexpr std::uint16_t kReadPiece = 0xF000;

std::uint32_t g_largestFile = 0;
std::uint32_t g_packedBytes = 0;

std::uint32_t LargestFile() { return g_largestFile != 0 ? g_largestFile : kLargestFile; }

struct Slot {
  char path[kNameField];
  std::size_t entry = 0;  // the add entry whose scan found it
  bool tried = false;     // reading ahead was decided on
  bool started = false;   // a job was handed the file
  bool compress = false;
  bool incompleteBefore = false;  // the scan met an unreadable directory on its way to this file
  bool replayed = false;          // the scan's events before it were raised
  std::uint32_t estimate = 0;     // the size the scan saw
  std::uint64_t reserved = 0;     // bytes counted against the window
  std::uint8_t* source = nullptr;
  std::atomic<bool> abandon{false};
  bool flagsKnown = false;
  std::int16_t textFlags = 0;
  PackedData data;
  JobSignal done;
  AheadFile file;
};

// What the look-ahead knows of one add entry's scan.
struct EntryScan {
  const SelectionEntry* entry = nullptr;
  std::int16_t result = 0;         // ScanBegin's
  bool incompleteAtBegin = false;  // a directory of the walk could not be listed
  bool endIncomplete = false;      // met one after the entry's last file
};

struct HeldEvent {
  std::size_t entry;     // the add entry whose scan raised it
  std::uint64_t before;  // raised before the file of this number (counted from 0 over the phase)
  std::int16_t code;
  std::int32_t value;
  MemberRecord record;
};

}  // namespace

class AddLookAhead {
 public:
  // Started with the first job to hand out: a phase whose scans find one
  // file alone starts no thread for it.
  JobPool* pool = nullptr;
  unsigned jobs = 0;
  bool noWorkers = false;  // the system gave none: every file is packed by the member loop
  Slot* slots = nullptr;
  unsigned depth = 0;
  unsigned head = 0;
  unsigned count = 0;
  std::uint64_t taken = 0;     // files taken from the scans
  std::uint64_t consumed = 0;  // files dropped from the front
  EntryScan* scans = nullptr;  // one per add entry, in list order
  std::size_t entryCount = 0;
  std::size_t begun = 0;       // entries whose scan was begun
  std::size_t scanEntry = 0;   // the entry of the open scan
  bool scanOpen = false;
  bool scanEnded = false;      // every entry's scan is done (or one failed)
  bool recursive = false;
  std::size_t loopEntry = 0;   // the entry the member loop is in
  std::size_t loopBegun = 0;   // entries the member loop began
  bool incomplete = false;     // of the loop's entry, up to its front
  std::uint64_t reservedBytes = 0;
  std::uint64_t budget = 0;
  EngineCallback callback = nullptr;  // the caller's, while the scan's events are held
  HeldEvent* events = nullptr;
  std::size_t eventCount = 0;
  std::size_t eventCapacity = 0;
  std::size_t eventNext = 0;

  std::size_t holdEntry = 0;   // the entry a held event is for

  Slot& At(unsigned i) { return slots[(head + i) % depth]; }
  void Take();
  void BeginScan();
  void Start();
  bool ReadAhead(Slot& slot);
  void Raise(std::size_t entry, std::uint64_t upTo);
  template <typename Step>
  void Holding(std::size_t entry, Step step);
};

namespace {

thread_local AddLookAhead* g_holding = nullptr;

std::int16_t HoldEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  AddLookAhead& a = *g_holding;
  if (a.eventCount == a.eventCapacity) {
    const std::size_t capacity = a.eventCapacity == 0 ? 8 : 2 * a.eventCapacity;
    auto* events = static_cast<HeldEvent*>(host::Alloc(capacity * sizeof(HeldEvent)));
    // Without room to hold it, the event is raised now rather than lost.
    if (events == nullptr) return a.callback(record, code, value);
    if (a.eventCount != 0) std::memcpy(events, a.events, a.eventCount * sizeof(HeldEvent));
    host::Free(a.events);
    a.events = events;
    a.eventCapacity = capacity;
  }
  a.events[a.eventCount++] = HeldEvent{a.holdEntry, a.taken, code, value, *record};
  return 0;
}

// A hint only: whether packing is tried is decided by the member's name.
bool LooksStored(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') part = p + 1;
  char upper[kNameField];
  std::size_t n = 0;
  for (; part[n] != '\0' && n + 1 < sizeof upper; ++n)
    upper[n] = part[n] >= 'a' && part[n] <= 'z' ? static_cast<char>(part[n] - 'a' + 'A') : part[n];
  upper[n] = '\0';
  return IsStoredTypeName(upper);
}

void RunJob(Slot* slot) {
  if (!slot->abandon.load(std::memory_order_relaxed)) {
    slot->textFlags = TextFlagsOfBytes(slot->source, slot->data.sourceSize);
    slot->flagsKnown = true;
    if (slot->compress) CompressToMemory(&slot->data);
  }
  host::Free(slot->source);
  slot->source = nullptr;
  slot->data.source = nullptr;
  slot->done.Set();
}

}  // namespace

// Runs a step of a scan with its events held for `entry`.
template <typename Step>
void AddLookAhead::Holding(std::size_t entry, Step step) {
  EngineState& e = Engine();
  const bool hold = e.eventCallback != nullptr;
  if (hold) {
    callback = e.eventCallback;
    e.eventCallback = HoldEvent;
    g_holding = this;
    holdEntry = entry;
  }
  step();
  if (hold) {
    e.eventCallback = callback;
    g_holding = nullptr;
  }
}

// The next entry's scan. One that fails ends the scanning: the phase fails
// when the loop reaches it, and scans nothing behind it.
void AddLookAhead::BeginScan() {
  if (begun == entryCount) {
    scanEnded = true;
    return;
  }
  const std::size_t k = begun++;
  EntryScan& scan = scans[k];
  Holding(k, [&] { scan.result = ScanBegin(scan.entry->pattern, recursive ? 1 : 0); });
  if (scan.result < 0) {
    ScanEnd();
    scanEnded = true;
    return;
  }
  scan.incompleteAtBegin = ScanIncomplete();
  scanEntry = k;
  scanOpen = true;
}

// One step of the scans: the next file into the window, or the end of an
// entry's scan, or the beginning of the next entry's.
void AddLookAhead::Take() {
  if (!scanOpen) {
    BeginScan();
    return;
  }
  const bool before = ScanIncomplete();
  const char* next = nullptr;
  Holding(scanEntry, [&] { next = ScanNext(); });
  const bool met = ScanIncomplete() && !before;
  if (next == nullptr) {
    scans[scanEntry].endIncomplete = met;
    ScanEnd();
    scanOpen = false;
    return;
  }
  Slot& slot = At(count);
  slot.entry = scanEntry;
  std::strncpy(slot.path, next, sizeof slot.path - 1);
  slot.path[sizeof slot.path - 1] = '\0';
  slot.tried = slot.started = slot.compress = slot.replayed = slot.flagsKnown = false;
  slot.incompleteBefore = met;
  const FileStatus* status = ScanStatus();
  slot.estimate = status != nullptr ? status->size : LargestFile();
  slot.reserved = 0;
  slot.abandon.store(false, std::memory_order_relaxed);
  slot.done.Reset();
  slot.data = PackedData{};
  ++count;
  ++taken;
}

bool AddLookAhead::ReadAhead(Slot& slot) {
  // The archive and its work file are never read: they are not added.
  if (IsSessionFile(slot.path)) return false;
  const std::int16_t handle = FileOpen(slot.path, kOpenRead);
  if (handle < 0) return false;
  FileStatus status;
  const std::int64_t size = FileStatOpen(handle, &status) == 0 ? FileSizeWide(handle) : -1;
  bool whole = size >= 0 && size <= LargestFile() && size == status.size;
  std::uint8_t* source = nullptr;
  if (whole) {
    source = static_cast<std::uint8_t*>(host::Alloc(size == 0 ? 1 : static_cast<std::size_t>(size)));
    whole = source != nullptr;
  }
  std::int64_t at = 0;
  while (whole && at < size) {
    const auto n = static_cast<std::uint16_t>(std::min<std::int64_t>(kReadPiece, size - at));
    const std::uint16_t got = FileRead(handle, source + at, n);
    at += got;
    if (got < n) whole = false;
  }
  // A file that grew since its status was taken is left to the member loop.
  std::uint8_t probe = 0;
  if (whole && (FileRead(handle, &probe, 1) != 0 || FileAtEnd(handle) != 1)) whole = false;
  FileClose(handle);
  if (!whole) {
    host::Free(source);
    return false;
  }
  slot.source = source;
  slot.data.source = source;
  slot.data.sourceSize = static_cast<std::uint32_t>(size);
  slot.data.capacity = g_packedBytes != 0 ? g_packedBytes : static_cast<std::uint32_t>(size);
  slot.data.abandon = &slot.abandon;
  slot.data.seenSize = status.size;
  slot.data.seenTime = status.mtime;
  slot.compress = !LooksStored(slot.path);
  slot.reserved = 2 * static_cast<std::uint64_t>(size);
  reservedBytes += slot.reserved;
  Slot* job = &slot;
  pool->Submit([job] { RunJob(job); });
  return true;
}

void AddLookAhead::Start() {
  // A file alone (a phase naming one file) gains nothing from a worker: the
  // member loop packs it as with one job, without reading it twice.
  if (pool == nullptr) {
    if (noWorkers || (scanEnded && taken <= 1)) return;
    void* block = host::Alloc(sizeof(JobPool));
    if (block == nullptr) {
      noWorkers = true;
      return;
    }
    pool = new (block) JobPool(jobs);
    if (pool->Workers() == 0) {
      pool->~JobPool();
      host::Free(block);
      pool = nullptr;
      noWorkers = true;
      return;
    }
  }
  for (unsigned i = 0; i < count; ++i) {
    Slot& slot = At(i);
    if (slot.tried) continue;
    const std::uint64_t need = 2 * static_cast<std::uint64_t>(std::min(slot.estimate, LargestFile()));
    // In file order: a file that must wait for room keeps the ones behind it waiting.
    if (reservedBytes != 0 && reservedBytes + need > budget) break;
    slot.tried = true;
    if (slot.estimate <= LargestFile()) slot.started = ReadAhead(slot);
  }
}

// The held events of the entries before `entry`, and of `entry` up to the
// file of number `upTo`.
void AddLookAhead::Raise(std::size_t entry, std::uint64_t upTo) {
  while (eventNext < eventCount &&
         (events[eventNext].entry < entry || (events[eventNext].entry == entry && events[eventNext].before <= upTo))) {
    HeldEvent& held = events[eventNext++];
    RaiseEvent(&held.record, held.code, held.value);
  }
  // Once every held event is raised the room is used again: a phase of many
  // entries holds no more than the events of its window.
  if (eventNext == eventCount) eventNext = eventCount = 0;
}

AddLookAhead* StartLookAhead(unsigned jobs, const SelectionEntry* selection) {
  // The checksum table is shared by every thread: made here, before any
  // job, the jobs only read it.
  if (jobs < 2 || CrcTableBuild() != 0) return nullptr;
  std::size_t entries = 0;
  for (const SelectionEntry* entry = selection; entry != nullptr; entry = entry->next) entries += entry->kind == kEntryAdd;
  void* block = host::Alloc(sizeof(AddLookAhead));
  if (block == nullptr) return nullptr;
  auto* a = new (block) AddLookAhead();
  a->depth = kFilesPerJob * jobs;
  a->budget = kWindowBytesPerJob * jobs;
  void* slots = host::Alloc(a->depth * sizeof(Slot));
  void* scans = host::Alloc((entries == 0 ? 1 : entries) * sizeof(EntryScan));
  if (slots == nullptr || scans == nullptr) {
    host::Free(slots);
    host::Free(scans);
    a->~AddLookAhead();
    host::Free(block);
    return nullptr;
  }
  a->slots = static_cast<Slot*>(slots);
  for (unsigned i = 0; i < a->depth; ++i) new (&a->slots[i]) Slot();
  a->scans = static_cast<EntryScan*>(scans);
  for (const SelectionEntry* entry = selection; entry != nullptr; entry = entry->next) {
    if (entry->kind == kEntryAdd) new (&a->scans[a->entryCount++]) EntryScan{entry};
  }
  a->jobs = jobs;
  a->recursive = Engine().recursive;
  return a;
}

void EndLookAhead(AddLookAhead* a) {
  if (a == nullptr) return;
  for (unsigned i = 0; i < a->depth; ++i) a->slots[i].abandon.store(true, std::memory_order_relaxed);
  // The workers run out what is queued (each job sees it is given up) and end.
  if (a->pool != nullptr) {
    a->pool->~JobPool();
    host::Free(a->pool);
  }
  for (unsigned i = 0; i < a->depth; ++i) {
    ReleasePackedData(&a->slots[i].data);
    host::Free(a->slots[i].source);
    a->slots[i].~Slot();
  }
  host::Free(a->slots);
  if (a->scanOpen) ScanEnd();
  host::Free(a->scans);
  host::Free(a->events);
  a->~AddLookAhead();
  host::Free(a);
}

std::int16_t BeginEntry(AddLookAhead* a) {
  const std::size_t k = a->loopBegun++;
  a->loopEntry = k;
  // The loop is done with every file of the entries before this one, so the
  // window holds none of theirs and has room to begin this entry's scan.
  while (a->begun <= k && !a->scanEnded && a->count < a->depth) a->Take();
  if (k >= a->begun) return kErrFailed;  // not an entry of the list the look-ahead was given
  a->Raise(k, a->consumed);
  a->incomplete = a->scans[k].incompleteAtBegin;
  return a->scans[k].result;
}

const AheadFile* NextFile(AddLookAhead* a) {
  while (a->count < a->depth && !a->scanEnded) a->Take();
  a->Start();
  // The entry's scan has ended once the window's front is another entry's
  // file (or the window is empty, every scan done).
  if (a->count == 0 || a->At(0).entry != a->loopEntry) {
    a->Raise(a->loopEntry, UINT64_MAX);
    a->incomplete = a->incomplete || a->scans[a->loopEntry].endIncomplete;
    return nullptr;
  }
  Slot& front = a->At(0);
  if (!front.replayed) {
    a->Raise(a->loopEntry, a->consumed);
    a->incomplete = a->incomplete || front.incompleteBefore;
    front.replayed = true;
  }
  front.file = AheadFile{};
  front.file.path = front.path;
  return &front.file;
}

void WaitFront(AddLookAhead* a) {
  Slot& front = a->At(0);
  if (!front.started) return;
  front.done.Wait();
  front.file.data = front.data.complete ? &front.data : nullptr;
  front.file.flagsKnown = front.flagsKnown;
  front.file.textFlags = front.textFlags;
  front.file.seenSize = front.data.seenSize;
  front.file.seenTime = front.data.seenTime;
}

void DropFront(AddLookAhead* a) {
  Slot& front = a->At(0);
  if (front.started) {
    front.abandon.store(true, std::memory_order_relaxed);
    front.done.Wait();
  }
  ReleasePackedData(&front.data);
  a->reservedBytes -= front.reserved;
  front.reserved = 0;
  front.started = false;
  a->head = (a->head + 1) % a->depth;
  --a->count;
  ++a->consumed;
}

bool LookAheadIncomplete(const AddLookAhead* a) { return a->incomplete; }

void SetLookAheadLimits(std::uint32_t largestFile, std::uint32_t packedBytes) {
  g_largestFile = largestFile;
  g_packedBytes = packedBytes;
}

}  // namespace stub16
