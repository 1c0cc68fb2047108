// Packing ahead into memory, and writing what was packed ahead as the
// encoder would have written it.
#include "codec/pack_job.h"

#include <algorithm>
#include <cstring>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/encoder.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"

namespace stub16 {

namespace {

struct MemoryIo {
  PackedData* data;
  std::uint32_t at = 0;  // source bytes handed out
  bool failed = false;   // out of room or memory, or given up: the result cannot stand
};

bool AddStep(MemoryIo& io, std::uint32_t value, bool progress) {
  PackedData& d = *io.data;
  if (d.stepCount == d.stepCapacity) {
    const std::uint32_t capacity = d.stepCapacity == 0 ? 64 : 2 * d.stepCapacity;
    auto* steps = static_cast<PackStep*>(host::Alloc(capacity * sizeof(PackStep)));
    if (steps == nullptr) return false;
    if (d.stepCount != 0) std::memcpy(steps, d.steps, d.stepCount * sizeof(PackStep));
    host::Free(d.steps);
    d.steps = steps;
    d.stepCapacity = capacity;
  }
  d.steps[d.stepCount++] = PackStep{value, progress};
  return true;
}

std::uint16_t ReadMemory(void* context, std::uint8_t* into, std::uint16_t count, bool* failed) {
  MemoryIo& io = *static_cast<MemoryIo*>(context);
  const PackedData& d = *io.data;
  if (io.failed || (d.abandon != nullptr && d.abandon->load(std::memory_order_relaxed))) {
    // An end that is no end: the encoder stops, and the result is not used.
    io.failed = true;
    *failed = true;
    return 0;
  }
  const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, d.sourceSize - io.at));
  if (n != 0) std::memcpy(into, d.source + io.at, n);
  io.at += n;
  return n;
}

bool WriteMemory(void* context, const std::uint8_t* bytes, std::uint32_t n) {
  MemoryIo& io = *static_cast<MemoryIo*>(context);
  PackedData& d = *io.data;
  if (n > d.packedCapacity - d.packedSize || !AddStep(io, n, false)) {
    io.failed = true;
    return false;
  }
  std::memcpy(d.packed + d.packedSize, bytes, n);
  d.packedSize += n;
  return true;
}

void ReportProgress(void* context, std::uint32_t bytesDone) {
  MemoryIo& io = *static_cast<MemoryIo*>(context);
  if (!AddStep(io, bytesDone, true)) io.failed = true;
}

thread_local const PackedData* g_offer = nullptr;

// The encoder run again on the engine's thread, from the file, up to the
// progress report at which the caller asked to cancel: what the encoder
// writes once cancelled (the rest of its block) and the sizes and checksum
// it leaves in the record are its own, and are part of what a cancelled
// member leaves behind.
struct Rerun {
  MemberRecord* record;
  std::int16_t input;
  std::int16_t output;
  std::uint32_t reports;  // progress reports until the cancel request
};

std::uint16_t RerunRead(void* context, std::uint8_t* into, std::uint16_t count, bool* failed) {
  const Rerun& r = *static_cast<Rerun*>(context);
  const std::uint16_t got = FileRead(r.input, into, count);
  if (got < count && FileAtEnd(r.input) != 1) *failed = true;
  return got;
}

bool RerunWrite(void* context, const std::uint8_t* bytes, std::uint32_t n) {
  const Rerun& r = *static_cast<Rerun*>(context);
  return FileWrite(r.output, bytes, static_cast<std::uint16_t>(n)) == n;
}

void RerunProgress(void* context, std::uint32_t) {
  Rerun& r = *static_cast<Rerun*>(context);
  if (r.reports > 0 && --r.reports == 0) r.record->status = kStatusCancel;
}

std::int16_t CompressUntilCancelled(MemberRecord* record, std::int16_t input, std::int16_t output,
                                    std::int32_t start, std::uint32_t reports) {
  if (FileSeek(output, start, 0) != start || FileSeek(input, 0, 0) != 0) return kErrCancelled;
  Rerun rerun{record, input, output, reports};
  EncoderState& e = Encoder();
  const EncoderIo saved = e.io;
  e.io = EncoderIo{RerunRead, RerunWrite, RerunProgress, &rerun};
  const std::int16_t status = record->status;
  if (reports > 0) record->status = kStatusNormal;
  const std::int16_t result = CompressMemberData(record);
  e.io = saved;
  record->status = status;
  return result;
}

}  // namespace

void ReleasePackedData(PackedData* data) {
  host::Free(data->packed);
  host::Free(data->steps);
  data->packed = nullptr;
  data->steps = nullptr;
  data->packedCapacity = data->stepCapacity = data->stepCount = data->packedSize = 0;
  data->complete = false;
}

void CompressToMemory(PackedData* data) {
  PackedData& d = *data;
  ReleasePackedData(data);
  d.overrun = false;
  // The packed bytes never pass the source bytes read (the member is stored
  // instead), so a buffer of the source's size always suffices.
  d.packedCapacity = std::min(d.capacity, d.sourceSize);
  d.packed = static_cast<std::uint8_t*>(host::Alloc(d.packedCapacity == 0 ? 1 : d.packedCapacity));
  if (d.packed == nullptr) return;

  MemoryIo io{data};
  EncoderState& e = Encoder();
  const EncoderIo saved = e.io;
  e.io = EncoderIo{ReadMemory, WriteMemory, ReportProgress, &io};
  e.packedBudget = 0xFFFFFFFFu;
  MemberRecord record = FreshRecord();
  const std::int16_t result = CompressMemberData(&record);
  e.io = saved;

  d.overrun = e.overrun;
  d.bytesRead = Codec().bytesDone;
  d.checksum = record.checksum;
  // A job packed with a queue cut short by a shortage of memory on its
  // thread made blocks of other lengths than the engine's thread makes:
  // valid, but not the archive one job writes. The member loop packs it.
  d.complete = result == 0 && !io.failed && !e.queueCut;
  if (!d.complete) ReleasePackedData(data);
}

void OfferPackedData(const PackedData* data) { g_offer = data; }

const PackedData* TakePackedOffer() {
  const PackedData* offer = g_offer;
  g_offer = nullptr;
  return offer;
}

std::int16_t ReplayPackedData(MemberRecord* record, const PackedData& data, std::int16_t output) {
  EncoderState& e = Encoder();
  CodecState& c = Codec();
  EncoderBeginMember();
  const bool progress = Engine().eventCallback != nullptr;

  const std::int32_t start = FileTell(output);
  std::uint32_t reports = 0;
  bool cancelled = record->status == kStatusCancel;
  for (std::uint32_t i = 0; i < data.stepCount && !cancelled && !e.writeFailed; ++i) {
    const PackStep step = data.steps[i];
    if (step.progress) {
      c.bytesDone = step.value;
      ++reports;
      if (progress) RaiseEvent(record, kEvPacking, static_cast<std::int32_t>(step.value));
      cancelled = record->status == kStatusCancel;
      continue;
    }
    const std::uint8_t* piece = data.packed + e.packedWritten;
    e.packedWritten += step.value;
    if (FileWrite(output, piece, static_cast<std::uint16_t>(step.value)) != step.value) {
      // Nothing more is written, as when the encoder's own write falls short.
      e.writeFailed = true;
      e.overrun = true;
    }
  }

  record->packedSize = e.packedWritten;
  if (!cancelled && !e.writeFailed) {
    e.overrun = data.overrun;
    c.bytesDone = data.bytesRead;
    if (!e.overrun) record->originalSize = c.bytesDone;
    record->checksum = data.checksum;
    return 0;
  }
  if (cancelled) return CompressUntilCancelled(record, record->inputHandle, output, start, reports);
  // Cut short: the checksum of what went out, as the encoder would leave it.
  c.runningChecksum = CrcAddBlock(0xFFFFFFFFu, data.packed, e.packedWritten);
  record->checksum = ~c.runningChecksum;
  return kErrIncomplete;
}

}  // namespace stub16
