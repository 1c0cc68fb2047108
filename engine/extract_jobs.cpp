#include "engine/extract_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "codec/decoder_internal.h"
#include "engine/job_pool.h"
#include "engine/member_parse.h"
#include "platform/host.h"
#include "services/services.h"
#include "services/services_internal.h"

namespace stub16 {

namespace {

// A streamed member's ring: 1 MiB of decoder chunks, within a job's budget.
// The waiting side is woken when a batch of kRingWakeChunks is there (or
// free), not for every chunk.
constexpr std::uint32_t kRingChunks = 256;
constexpr std::uint32_t kRingWakeChunks = 32;
constexpr std::uint32_t kRingBytes = kRingChunks * kWindowSize;
static_assert(kRingBytes <= kJobBudget);

// The smallest member a job writes ahead: below it the file's bytes cost
// the engine's thread less than the calls that put a written file in place.
constexpr std::uint32_t kWriteAheadMin = 64u << 10;
// Written ahead in pieces, so that the room held can be told as it grows.
constexpr std::size_t kWriteAheadPiece = 256u << 10;

}  // namespace

struct PreparedExpansion {
  // The member as the reader found it.
  std::int32_t headerAt = 0;
  std::int32_t dataStart = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t originalSize = 0;
  std::uint32_t checksum = 0;
  std::int16_t method = 0;
  std::int16_t flags = 0;
  bool testOnly = false;  // only the checksum counts; no bytes are kept
  // The bytes go through a ring of chunks that the member loop delivers while
  // the job expands on (a member larger than a job's budget, or a test whose
  // text conversion needs the bytes): the job waits when the ring is full,
  // the loop when it is empty.
  bool streamed = false;

  host::Stream* stream = nullptr;  // the job's own view of the archive
  std::uint8_t* output = nullptr;  // originalSize bytes, for an extraction
  std::uint32_t capacity = 0;      // of output or ring
  std::uint32_t filled = 0;
  // An extraction's bytes written ahead by the job into an unnamed file on
  // the output's file system; the member's temporary file adopts it and the
  // engine's thread writes nothing. aheadBytes is the room it holds so far,
  // aheadWritten whether it holds the whole member.
  host::UnnamedFile* ahead = nullptr;
  std::atomic<std::uint64_t> aheadBytes{0};
  std::atomic<bool> aheadWritten{false};
  // The decoder's running checksum as each chunk was handed over: what the
  // serial expansion leaves behind when writing that chunk fails.
  std::vector<std::uint32_t> chunkChecksums;
  std::atomic<bool> abandon{false};
  JobSignal done;
  bool ok = false;  // the bytes are all there and the checksum is the member's

  // The ring of a streamed job: chunk i lies in slot i % kRingChunks, with
  // the decoder's running checksum once it was handed over. The counts, the
  // end and the waiting flags are the mutex's; a slot's bytes belong to the
  // job from the time the loop has counted it consumed until the job counts
  // it produced.
  std::uint8_t* ring = nullptr;
  std::uint32_t ringChecksums[kRingChunks] = {};
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t produced = 0;
  std::uint32_t consumed = 0;
  bool finished = false;            // the job has ended, well or not
  std::uint32_t producerWants = 0;  // the job waits until consumed reaches it (0: not waiting)
  std::uint32_t consumerWants = 0;  // the loop waits until produced reaches it (0: not waiting)

  void Abandon() {
    abandon.store(true, std::memory_order_relaxed);
    if (streamed) {
      std::lock_guard<std::mutex> lock(mutex);
      changed.notify_all();
    }
  }
};

namespace {

// The job whose member the loop stands at, for the expansion step.
PreparedExpansion* g_current = nullptr;
std::atomic<std::uint64_t> g_streamed{0};
// No job writes ahead any more (one such write failed).
std::atomic<bool> g_aheadOff{false};

// On the worker, once the bytes are all there.
void WriteAhead(PreparedExpansion& p) {
  for (std::uint32_t done = 0; done < p.originalSize;) {
    if (g_aheadOff.load(std::memory_order_relaxed) || p.abandon.load(std::memory_order_relaxed)) return;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kWriteAheadPiece, p.originalSize - done));
    const std::size_t put = host::WriteUnnamedFile(p.ahead, p.output + done, n);
    // A failed write holds what it wrote until it is dropped.
    p.aheadBytes.fetch_add(put, std::memory_order_relaxed);
    if (put != n) return;
    done += n;
  }
  p.aheadWritten.store(true, std::memory_order_release);
}

// A job's handing over of one chunk into the ring, on the worker thread.
bool RingBytes(void* context, const std::uint8_t* bytes, std::uint32_t n) {
  auto* p = static_cast<PreparedExpansion*>(context);
  std::uint32_t slot = 0;
  {
    std::unique_lock<std::mutex> lock(p->mutex);
    if (p->produced - p->consumed == kRingChunks) {
      // Full: wait for a batch to be free rather than for each slot, so that
      // the two threads do not wake each other for every chunk.
      p->producerWants = p->produced - kRingChunks + kRingWakeChunks;
      p->changed.wait(lock, [p] {
        return p->consumed >= p->producerWants || p->abandon.load(std::memory_order_relaxed);
      });
      p->producerWants = 0;
    }
    if (p->abandon.load(std::memory_order_relaxed) || n > kWindowSize) return false;
    slot = p->produced % kRingChunks;
  }
  std::memcpy(p->ring + static_cast<std::size_t>(slot) * kWindowSize, bytes, n);
  p->ringChecksums[slot] = ~Codec().runningChecksum;
  std::lock_guard<std::mutex> lock(p->mutex);
  ++p->produced;
  if (p->consumerWants != 0 && p->produced >= p->consumerWants) p->changed.notify_all();
  return true;
}

bool KeepBytes(void* context, const std::uint8_t* bytes, std::uint32_t n) {
  auto* p = static_cast<PreparedExpansion*>(context);
  if (n > p->originalSize - p->filled) return false;
  std::memcpy(p->output + p->filled, bytes, n);
  p->filled += n;
  p->chunkChecksums.push_back(~Codec().runningChecksum);
  return true;
}

bool ExpandCompressed(PreparedExpansion& p) {
  DecoderIo& io = ThreadDecoderIo();
  io.input = p.stream;
  io.write = p.streamed ? RingBytes : p.testOnly ? nullptr : KeepBytes;
  io.context = &p;
  io.abandon = &p.abandon;
  if (!p.testOnly && !p.streamed) p.chunkChecksums.reserve((p.originalSize + kWindowSize - 1) / kWindowSize);
  MemberRecord member = FreshRecord();
  member.packedSize = p.packedSize;
  member.originalSize = p.originalSize;
  member.status = kStatusNormal;
  Codec().runningChecksum = 0xFFFFFFFFu;
  const std::int16_t result = ExpandMemberData(&member);
  io = DecoderIo{};
  return result == 0 && Codec().runningChecksum == p.checksum;
}

bool CopyStored(PreparedExpansion& p) {
  std::uint32_t crc = 0xFFFFFFFFu;
  if (!p.testOnly) {
    if (host::Read(p.stream, p.output, p.originalSize) != p.originalSize) return false;
    p.filled = p.originalSize;
    crc = CrcAddBlock(crc, p.output, p.originalSize);
  } else {
    std::uint8_t block[16384];
    for (std::uint32_t left = p.originalSize; left != 0;) {
      if (p.abandon.load(std::memory_order_relaxed)) return false;
      const std::size_t n = std::min<std::uint32_t>(left, sizeof block);
      if (host::Read(p.stream, block, n) != n) return false;
      crc = CrcAddBlock(crc, block, static_cast<std::uint32_t>(n));
      left -= static_cast<std::uint32_t>(n);
    }
  }
  return ~crc == p.checksum;
}

// On a worker thread: touches only the job's record, stream and buffer.
void RunJob(PreparedExpansion& p) {
  if (p.abandon.load(std::memory_order_relaxed)) return;
  if (host::Seek(p.stream, p.dataStart, 0) != 0) return;
  const bool ok = p.method == kMethodCompressed ? ExpandCompressed(p) : CopyStored(p);
  p.ok = ok && !host::HasError(p.stream);
  if (p.ok && p.ahead != nullptr) WriteAhead(p);
}

// A streamed job's end, after RunJob: wakes the loop when it waits for
// chunks that will not come.
void FinishStream(PreparedExpansion& p) {
  std::lock_guard<std::mutex> lock(p.mutex);
  p.finished = true;
  p.changed.notify_all();
}

bool SameMember(const PreparedExpansion& p, const MemberRecord* record) {
  return p.packedSize == record->packedSize && p.originalSize == record->originalSize &&
         p.checksum == record->checksum && p.method == record->method && p.flags == record->flags;
}

}  // namespace

struct ExpandAhead::Impl {
  std::string path;                 // the archive, as the file table opened it
  host::Stream* walker = nullptr;   // reads the headers ahead
  std::int64_t archiveSize = 0;
  unsigned jobs = 1;
  bool testOnly = false;
  std::unique_ptr<JobPool> pool;
  std::deque<std::unique_ptr<PreparedExpansion>> slots;  // in member order
  std::deque<std::int32_t> walked;  // headers read ahead of the loop
  std::vector<host::Stream*> spare;  // streams of released jobs
  std::int64_t frontier = -1;       // the next header to read
  bool walkEnded = false;           // the reader can go no further
  bool disabled = false;
  std::uint64_t buffered = 0;       // bytes of the buffers jobs in flight hold
  // Buffers of jobs taken, kept for the next ones. Each new buffer would be
  // fresh pages from the system: faulted in one by one on the worker that
  // fills it and given back on the engine's thread, and both take the
  // process's memory map lock that every thread's faults wait on. Buffers
  // in flight and kept stay within the budget together.
  struct Buffer {
    std::uint8_t* bytes;
    std::uint32_t capacity;
  };
  std::vector<Buffer> kept;
  std::uint64_t keptBytes = 0;
  std::size_t workersWanted = 1;    // the most jobs one walk handed out

  ~Impl() {
    DropAll();
    pool.reset();
    for (host::Stream* s : spare) host::Close(s);
    for (const Buffer& b : kept) host::Free(b.bytes);
    if (walker != nullptr) host::Close(walker);
  }

  void Release(PreparedExpansion& p) {
    p.Abandon();
    p.done.Wait();
    if (g_current == &p) g_current = nullptr;
    spare.push_back(p.stream);
    if (p.output != nullptr) Keep(p.output, p.capacity);
    if (p.ring != nullptr) Keep(p.ring, p.capacity);
    p.output = p.ring = nullptr;
    host::DropUnnamedFile(p.ahead);
    p.ahead = nullptr;
  }

  // A write ahead failed (the disk full, say): the room the others hold goes
  // back before the member is written the usual way, so that it finds the
  // disk as it would without jobs, and no job writes ahead any more.
  void DropWritesAhead() {
    g_aheadOff.store(true, std::memory_order_relaxed);
    for (auto& p : slots) {
      if (p->ahead == nullptr) continue;
      p->done.Wait();
      host::DropUnnamedFile(p->ahead);
      p->ahead = nullptr;
      p->aheadWritten.store(false, std::memory_order_relaxed);
      p->aheadBytes.store(0, std::memory_order_relaxed);
    }
  }

  std::int64_t AheadRoom() const {
    std::uint64_t room = 0;
    for (const auto& p : slots) {
      if (p->ahead != nullptr) room += p->aheadBytes.load(std::memory_order_relaxed);
    }
    return static_cast<std::int64_t>(room);
  }

  void Keep(std::uint8_t* bytes, std::uint32_t capacity) {
    buffered -= capacity;
    kept.push_back({bytes, capacity});
    keptBytes += capacity;
  }

  // A buffer of at least n bytes, *capacity its size: the smallest kept one
  // that is large enough and leaves the whole within the budget, else a
  // new one, for which kept ones are given back as far as the budget asks.
  std::uint8_t* TakeBuffer(std::uint32_t n, std::uint32_t* capacity) {
    const std::uint64_t budget = static_cast<std::uint64_t>(jobs) * kJobBudget;
    std::size_t best = kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].capacity >= n && buffered + kept[i].capacity <= budget &&
          (best == kept.size() || kept[i].capacity < kept[best].capacity))
        best = i;
    }
    if (best != kept.size()) {
      const Buffer b = kept[best];
      kept[best] = kept.back();
      kept.pop_back();
      keptBytes -= b.capacity;
      buffered += b.capacity;
      *capacity = b.capacity;
      return b.bytes;
    }
    while (!kept.empty() && buffered + keptBytes + n > budget) {
      auto largest = std::max_element(kept.begin(), kept.end(),
                                      [](const Buffer& a, const Buffer& b) { return a.capacity < b.capacity; });
      host::Free(largest->bytes);
      keptBytes -= largest->capacity;
      *largest = kept.back();
      kept.pop_back();
    }
    auto* bytes = static_cast<std::uint8_t*>(host::Alloc(n));
    if (bytes == nullptr) return nullptr;
    buffered += n;
    *capacity = n;
    return bytes;
  }

  void DropAll() {
    for (auto& p : slots) Release(*p);
    slots.clear();
  }

  // Whether the member goes through a ring: it is too large for the job's
  // buffer, or a test hands its bytes to the text conversion.
  bool Streams(const MemberRecord& m) const {
    if (m.method != kMethodCompressed) return false;
    if (testOnly) return (m.flags & kFlagText) != 0 && Engine().textConversion;
    return m.originalSize > kJobBudget;
  }

  // The bytes a job of this member holds while it is in flight.
  std::uint64_t Holds(const MemberRecord& m) const {
    if (Streams(m)) return kRingBytes;
    return testOnly ? 0 : m.originalSize;
  }

  // *destination: the directory the member's entry extracts into ("" the
  // current one), or null when that is not known.
  bool Wanted(const MemberRecord& m, const SelectionIndex& index, const char** destination) const {
    const EngineState& e = Engine();
    *destination = nullptr;
    if (m.originalSize == 0 || (m.flags & (kFlagEncrypted | kFlagContinues)) != 0) return false;
    if (m.method == kMethodStored) {
      if (m.packedSize != m.originalSize) return false;
    } else if (m.method != kMethodCompressed) {
      return false;
    }
    // A stored member is only copied: one larger than the budget is not
    // worth a job.
    if (!testOnly && m.originalSize > kJobBudget && !Streams(m)) return false;
    // A test hands the bytes of a text member to its conversion; a stored
    // one is not streamed.
    if (testOnly && (m.flags & kFlagText) && e.textConversion && !Streams(m)) return false;
    if (index.Stale()) return true;
    const SelectionEntry* entry = index.Claiming(m.name, e.recursive);
    if (entry == nullptr || entry->kind != kEntryExtract) return false;
    *destination = entry->destination != nullptr ? entry->destination : "";
    return true;
  }

  // An unnamed file for the job to write the member into, when that is
  // worth it and the member's bytes go to its file as they are.
  host::UnnamedFile* AheadFile(const MemberRecord& m, const char* destination) const {
    const EngineState& e = Engine();
    if (testOnly || destination == nullptr || g_aheadOff.load(std::memory_order_relaxed) ||
        m.originalSize < kWriteAheadMin || ((m.flags & kFlagText) != 0 && e.textConversion))
      return nullptr;
    return host::CreateUnnamedFile(*destination != '\0' ? destination : ".");
  }

  bool Submit(const MemberRecord& m, std::int32_t headerAt, std::int32_t dataStart, const char* destination) {
    host::Stream* stream = nullptr;
    if (!spare.empty()) {
      stream = spare.back();
      spare.pop_back();
    } else {
      stream = host::Open(path.c_str(), "rb");
      if (stream == nullptr) return false;
    }
    auto p = std::make_unique<PreparedExpansion>();
    p->headerAt = headerAt;
    p->dataStart = dataStart;
    p->packedSize = m.packedSize;
    p->originalSize = m.originalSize;
    p->checksum = m.checksum;
    p->method = m.method;
    p->flags = m.flags;
    p->testOnly = testOnly;
    p->streamed = Streams(m);
    p->stream = stream;
    if (p->streamed) {
      p->ring = TakeBuffer(kRingBytes, &p->capacity);
      if (p->ring == nullptr) {
        spare.push_back(stream);
        return false;
      }
    } else if (!testOnly) {
      p->output = TakeBuffer(m.originalSize, &p->capacity);
      if (p->output == nullptr) {
        spare.push_back(stream);
        return false;
      }
      p->ahead = AheadFile(m, destination);
    }
    if (pool == nullptr) pool = std::make_unique<JobPool>(std::min<std::size_t>(jobs, workersWanted));
    if (pool->Workers() == 0) {
      Release(*p);
      disabled = true;
      return false;
    }
    PreparedExpansion* job = p.get();
    slots.push_back(std::move(p));
    pool->Submit([job] {
      RunJob(*job);
      if (job->streamed) FinishStream(*job);
      job->done.Set();
    });
    return true;
  }

  struct Planned {
    MemberRecord member;
    std::int32_t headerAt;
    std::int32_t dataStart;
    const char* destination;
  };

  // Reads headers from the frontier on while the window has room, then hands
  // out the jobs. The first walk sizes the workers: an archive of one or two
  // members to expand starts no more threads than it can use.
  void Walk(const SelectionIndex& index) {
    const std::size_t maxSlots = 2 * jobs;
    const std::size_t maxAhead = 4 * jobs + 8;
    const std::uint64_t budget = static_cast<std::uint64_t>(jobs) * kJobBudget;
    std::vector<Planned> planned;
    std::uint64_t plannedBytes = 0;
    while (!walkEnded && !disabled && slots.size() + planned.size() < maxSlots && walked.size() < maxAhead) {
      std::uint8_t bytes[kHeaderParseBytes];
      if (host::Seek(walker, frontier, 0) != 0) {
        walkEnded = true;
        break;
      }
      const std::size_t got = host::Read(walker, bytes, sizeof bytes);
      MemberRecord m = FreshRecord();
      std::size_t length = 0;
      if (ParseMemberHeader(bytes, got, &m, &length) != 0) {
        walkEnded = true;
        break;
      }
      const std::int64_t dataStart = frontier + static_cast<std::int64_t>(length);
      const std::int64_t dataEnd = dataStart + m.packedSize;
      // What the loop must stop at or take the serial way for, the reader
      // does not pass: another volume, data cut off or beyond the limit.
      if ((m.flags & kFlagContinues) != 0 || dataEnd > archiveSize || dataEnd > Engine().archiveLimit) {
        walkEnded = true;
        break;
      }
      const char* destination = nullptr;
      if (Wanted(m, index, &destination)) {
        if (buffered + plannedBytes + Holds(m) > budget) break;  // until earlier jobs are taken
        plannedBytes += Holds(m);
        planned.push_back({m, static_cast<std::int32_t>(frontier), static_cast<std::int32_t>(dataStart), destination});
      }
      walked.push_back(static_cast<std::int32_t>(frontier));
      frontier = dataEnd;
    }
    workersWanted = std::max(workersWanted, planned.size());
    for (const Planned& p : planned) {
      if (!Submit(p.member, p.headerAt, p.dataStart, p.destination)) {
        // The walk ends in front of the member no job took: the loop
        // expands it, and the walk starts again from there.
        while (!walked.empty() && walked.back() >= p.headerAt) walked.pop_back();
        frontier = p.headerAt;
        walkEnded = true;
        break;
      }
    }
  }
};

namespace {
// The one expansion ahead of the session's member loop, for the room its
// files hold.
ExpandAhead::Impl* g_ahead = nullptr;
}  // namespace

ExpandAhead::ExpandAhead(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  g_ahead = impl_.get();
  g_aheadOff.store(false, std::memory_order_relaxed);
}

ExpandAhead::~ExpandAhead() {
  g_current = nullptr;
  g_ahead = nullptr;
}

std::int64_t FreeForMember(std::int64_t measured, std::int64_t needed, const char* dosPath) {
  if (g_ahead == nullptr) return measured;
  const std::int64_t held = g_ahead->AheadRoom();
  if (held == 0) return measured;
  // Jobs may write on between the two looks, by at most what they hold.
  const std::int64_t slack = static_cast<std::int64_t>(g_ahead->jobs) * kJobBudget;
  if (measured + held >= needed + slack) return measured + held;
  g_ahead->DropWritesAhead();
  return PathFreeBytesWide(dosPath);
}

std::unique_ptr<ExpandAhead> ExpandAhead::Start() {
  const EngineState& e = Engine();
  if (e.jobs <= 1 || !e.readOnly) return nullptr;
  const char* name = FileNameOf(e.archiveHandle);
  if (name == nullptr || DriveIsRemovable(DriveOfPath(name)) != 0) return nullptr;
  // The jobs read the checksum table; it must be there before they start.
  if (CrcTableBuild() < 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->path = name;
  impl->walker = host::Open(name, "rb");
  if (impl->walker == nullptr) return nullptr;
  if (host::Seek(impl->walker, 0, 2) != 0 || (impl->archiveSize = host::Tell(impl->walker)) < 0) return nullptr;
  impl->jobs = static_cast<unsigned>(e.jobs);
  impl->testOnly = e.testOnly;
  return std::unique_ptr<ExpandAhead>(new ExpandAhead(std::move(impl)));
}

void ExpandAhead::Arrive(const MemberRecord* record, std::int32_t headerAt, std::int32_t dataStart,
                         const SelectionIndex& index) {
  Impl& m = *impl_;
  g_current = nullptr;
  if (m.disabled) return;
  const EngineState& e = Engine();
  const char* name = FileNameOf(e.archiveHandle);
  // Past a member that runs on into another volume the archive is another
  // file: nothing read ahead belongs to it.
  if ((record->flags & kFlagContinues) != 0 || record->inputHandle != e.archiveHandle || name == nullptr ||
      m.path != name) {
    m.DropAll();
    m.disabled = true;
    return;
  }
  while (!m.slots.empty() && m.slots.front()->headerAt < headerAt) {
    m.Release(*m.slots.front());
    m.slots.pop_front();
  }
  while (!m.walked.empty() && m.walked.front() <= headerAt) m.walked.pop_front();
  if (headerAt >= m.frontier) {
    // The loop is where the reader has not been (the first member, or a walk
    // that ended here): start reading from this member.
    m.DropAll();
    m.walked.clear();
    m.frontier = headerAt;
    m.walkEnded = false;
  }
  m.Walk(index);
  if (!m.slots.empty()) {
    PreparedExpansion& front = *m.slots.front();
    if (front.headerAt == headerAt && front.dataStart == dataStart && SameMember(front, record)) g_current = &front;
  }
}

PreparedExpansion* TakePreparedExpansion(const MemberRecord* record) {
  PreparedExpansion* p = g_current;
  if (p == nullptr) return nullptr;
  g_current = nullptr;
  const EngineState& e = Engine();
  if (!SameMember(*p, record) || record->inputHandle != e.archiveHandle ||
      FileTell(record->inputHandle) != p->dataStart)
    return nullptr;
  // A conversion of the bytes needs them; a test job kept none.
  if (p->testOnly && !p->streamed && e.outputHook != nullptr) return nullptr;
  // A streamed job is taken while it runs; the replay waits for its chunks.
  if (p->streamed) return p;
  p->done.Wait();
  if (p->ahead != nullptr && !p->aheadWritten.load(std::memory_order_acquire) && g_ahead != nullptr)
    g_ahead->DropWritesAhead();
  return p->ok ? p : nullptr;
}

namespace {

// The member loop's side of a streamed job: each chunk as the job hands it
// over, with the decoder's event before it and the cancel check after it.
// When the job ends short of the member's end (damage, a read that failed,
// anything) or without its checksum, the decoder runs here from the start
// of the data and says what it says, the chunks already delivered expanded
// quietly.
std::int16_t ReplayStreamed(MemberRecord* record, PreparedExpansion* p) {
  g_streamed.fetch_add(1, std::memory_order_relaxed);
  CodecState& c = Codec();
  c.bytesDone = 0;
  std::uint32_t remaining = p->originalSize;
  std::uint32_t next = 0;       // the chunk to deliver
  std::uint32_t available = 0;  // chunks known to be produced
  std::int16_t result = 0;
  bool jobEnded = false;
  while (remaining != 0 && record->status != kStatusCancel) {
    if (next == available) {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->consumed = next;
      if (p->producerWants != 0 && p->consumed >= p->producerWants) p->changed.notify_all();
      if (p->produced == next && !p->finished) {
        const std::uint32_t chunksLeft = (remaining + kWindowSize - 1) / kWindowSize;
        p->consumerWants = next + std::min(kRingWakeChunks, chunksLeft);
        p->changed.wait(lock, [p] { return p->produced >= p->consumerWants || p->finished; });
        p->consumerWants = 0;
      }
      available = p->produced;
      if (available == next) {
        jobEnded = true;
        break;
      }
    }
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(remaining, kWindowSize));
    const std::uint32_t slot = next % kRingChunks;
    RaiseEvent(record, kEvExpandProgress, static_cast<std::int32_t>(c.bytesDone));
    result = DeliverOutput(p->ring + static_cast<std::size_t>(slot) * kWindowSize, n);
    if (result != 0) {
      c.runningChecksum = p->ringChecksums[slot];
      break;
    }
    c.bytesDone += n;
    remaining -= n;
    ++next;
  }
  if (result == 0 && !jobEnded && remaining == 0 && record->status != kStatusCancel) {
    p->done.Wait();
    jobEnded = !p->ok;
  }
  if (jobEnded) {
    p->Abandon();
    p->done.Wait();
    // The archive stands at the member's data still: nothing here read it.
    DecoderIo& io = ThreadDecoderIo();
    io.quietBytes = c.bytesDone;
    c.runningChecksum = 0xFFFFFFFFu;
    result = ExpandMemberData(record);
    io.quietBytes = 0;
    return result;
  }
  p->Abandon();
  if (result == 0) c.runningChecksum = p->checksum;
  FileSeek(record->inputHandle, p->dataStart + static_cast<std::int32_t>(p->packedSize), 0);
  if (result != 0) return result;
  return record->status == kStatusCancel ? kErrCancelled : std::int16_t{0};
}

// The member's temporary file takes the bytes the job wrote ahead; false:
// they are delivered here as usual.
bool AdoptWrittenAhead(const MemberRecord* record, PreparedExpansion* p) {
  const EngineState& e = Engine();
  if (p->ahead == nullptr || !p->aheadWritten.load(std::memory_order_acquire) || p->testOnly ||
      e.outputHook != nullptr || record->status == kStatusCancel)
    return false;
  return host::AdoptUnnamedFile(FileStream(e.codecOutput), p->ahead);
}

}  // namespace

std::int16_t ReplayCompressed(MemberRecord* record, PreparedExpansion* p) {
  if (p->streamed) return ReplayStreamed(record, p);
  CodecState& c = Codec();
  c.bytesDone = 0;
  std::uint32_t remaining = p->originalSize;
  std::int16_t result = 0;
  const bool adopted = AdoptWrittenAhead(record, p);
  // As the decoder does it: an event before each chunk, the chunk's bytes,
  // and a cancel seen between chunks.
  while (remaining != 0 && record->status != kStatusCancel) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(remaining, kWindowSize));
    RaiseEvent(record, kEvExpandProgress, static_cast<std::int32_t>(c.bytesDone));
    if (!p->testOnly && !adopted) result = DeliverOutput(p->output + c.bytesDone, n);
    if (result != 0) {
      c.runningChecksum = p->chunkChecksums[c.bytesDone / kWindowSize];
      break;
    }
    c.bytesDone += n;
    remaining -= n;
  }
  if (result == 0) c.runningChecksum = p->checksum;
  FileSeek(record->inputHandle, p->dataStart + static_cast<std::int32_t>(p->packedSize), 0);
  if (result != 0) return result;
  return record->status == kStatusCancel ? kErrCancelled : std::int16_t{0};
}

std::int16_t ReplayStored(MemberRecord* record, PreparedExpansion* p) {
  const EngineState& e = Engine();
  std::uint32_t remaining = p->originalSize;
  std::uint32_t done = 0;
  std::int16_t result = 0;
  int blocks = 0;
  const bool adopted = AdoptWrittenAhead(record, p);
  while (remaining != 0 && record->status != kStatusCancel) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(remaining, kStoredBlock));
    if (!p->testOnly && !adopted) result = DeliverOutput(p->output + done, n);
    if (result != 0) {
      // The serial copy has taken this block into the checksum before it failed to write it.
      Codec().runningChecksum = ~CrcAddBlock(0xFFFFFFFFu, p->output, done + n);
      break;
    }
    remaining -= n;
    done += n;
    if (e.eventCallback != nullptr && ++blocks == kStoredBlocksPerEvent) {
      RaiseEvent(record, kEvExpandProgress, static_cast<std::int32_t>(done));
      blocks = 0;
    }
  }
  if (result == 0) Codec().runningChecksum = p->checksum;
  FileSeek(record->inputHandle, p->dataStart + static_cast<std::int32_t>(done), 0);
  if (result != 0) return result;
  return record->status == kStatusCancel ? kErrCancelled : std::int16_t{0};
}

std::uint64_t StreamedExpansions() { return g_streamed.load(std::memory_order_relaxed); }

}  // namespace stub16
