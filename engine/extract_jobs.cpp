#include "engine/extract_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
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

namespace stub16 {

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

  host::Stream* stream = nullptr;  // the job's own view of the archive
  std::uint8_t* output = nullptr;  // originalSize bytes, for an extraction
  std::uint32_t filled = 0;
  // The decoder's running checksum as each chunk was handed over: what the
  // serial expansion leaves behind when writing that chunk fails.
  std::vector<std::uint32_t> chunkChecksums;
  std::atomic<bool> abandon{false};
  JobSignal done;
  bool ok = false;  // the bytes are all there and the checksum is the member's
};

namespace {

// The job whose member the loop stands at, for the expansion step.
PreparedExpansion* g_current = nullptr;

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
  io.write = p.testOnly ? nullptr : KeepBytes;
  io.context = &p;
  io.abandon = &p.abandon;
  if (!p.testOnly) p.chunkChecksums.reserve((p.originalSize + kWindowSize - 1) / kWindowSize);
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
  std::uint64_t buffered = 0;       // bytes held for extractions

  ~Impl() {
    DropAll();
    pool.reset();
    for (host::Stream* s : spare) host::Close(s);
    if (walker != nullptr) host::Close(walker);
  }

  void Release(PreparedExpansion& p) {
    p.abandon.store(true, std::memory_order_relaxed);
    p.done.Wait();
    if (g_current == &p) g_current = nullptr;
    spare.push_back(p.stream);
    if (p.output != nullptr) {
      host::Free(p.output);
      buffered -= p.originalSize;
    }
  }

  void DropAll() {
    for (auto& p : slots) Release(*p);
    slots.clear();
  }

  bool Wanted(const MemberRecord& m, const SelectionIndex& index) const {
    const EngineState& e = Engine();
    if (m.originalSize == 0 || (m.flags & (kFlagEncrypted | kFlagContinues)) != 0) return false;
    if (m.method == kMethodStored) {
      if (m.packedSize != m.originalSize) return false;
    } else if (m.method != kMethodCompressed) {
      return false;
    }
    // A test hands the bytes of a text member to its conversion, which
    // needs them; an extraction has them in the job's buffer.
    if (testOnly && (m.flags & kFlagText) && e.textConversion) return false;
    if (!testOnly && m.originalSize > kJobBudget) return false;
    if (index.Stale()) return true;
    const SelectionEntry* entry = index.Claiming(m.name, e.recursive);
    return entry != nullptr && entry->kind == kEntryExtract;
  }

  bool Submit(const MemberRecord& m, std::int32_t headerAt, std::int32_t dataStart) {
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
    p->stream = stream;
    if (!testOnly) {
      p->output = static_cast<std::uint8_t*>(host::Alloc(m.originalSize));
      if (p->output == nullptr) {
        spare.push_back(stream);
        return false;
      }
      buffered += m.originalSize;
    }
    if (pool == nullptr) pool = std::make_unique<JobPool>(jobs);
    if (pool->Workers() == 0) {
      Release(*p);
      disabled = true;
      return false;
    }
    PreparedExpansion* job = p.get();
    slots.push_back(std::move(p));
    pool->Submit([job] {
      RunJob(*job);
      job->done.Set();
    });
    return true;
  }

  // Reads headers from the frontier on while the window has room.
  void Walk(const SelectionIndex& index) {
    const std::size_t maxSlots = 2 * jobs;
    const std::size_t maxAhead = 4 * jobs + 8;
    const std::uint64_t budget = static_cast<std::uint64_t>(jobs) * kJobBudget;
    while (!walkEnded && !disabled && slots.size() < maxSlots && walked.size() < maxAhead) {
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
      if (Wanted(m, index)) {
        if (!testOnly && buffered + m.originalSize > budget) break;  // until earlier jobs are taken
        if (!Submit(m, static_cast<std::int32_t>(frontier), static_cast<std::int32_t>(dataStart))) {
          walkEnded = true;
          break;
        }
      }
      walked.push_back(static_cast<std::int32_t>(frontier));
      frontier = dataEnd;
    }
  }
};

ExpandAhead::ExpandAhead(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ExpandAhead::~ExpandAhead() { g_current = nullptr; }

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
  if (p->testOnly && e.outputHook != nullptr) return nullptr;
  p->done.Wait();
  return p->ok ? p : nullptr;
}

std::int16_t ReplayCompressed(MemberRecord* record, PreparedExpansion* p) {
  CodecState& c = Codec();
  c.bytesDone = 0;
  std::uint32_t remaining = p->originalSize;
  std::int16_t result = 0;
  // As the decoder does it: an event before each chunk, the chunk's bytes,
  // and a cancel seen between chunks.
  while (remaining != 0 && record->status != kStatusCancel) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(remaining, kWindowSize));
    RaiseEvent(record, kEvExpandProgress, static_cast<std::int32_t>(c.bytesDone));
    if (!p->testOnly) result = DeliverOutput(p->output + c.bytesDone, n);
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
  while (remaining != 0 && record->status != kStatusCancel) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(remaining, kStoredBlock));
    if (!p->testOnly) result = DeliverOutput(p->output + done, n);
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

}  // namespace stub16
