// Compression of one member: tables up, the match loop, the last block,
// tables down, and the sizes and checksum into the record.
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/encoder.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {
thread_local EncoderState g_encoder;
}

EncoderState& Encoder() { return g_encoder; }

void EncoderBeginMember() {
  EncoderState& e = Encoder();
  e.packedWritten = 0;
  e.overrun = false;
  e.writeFailed = false;
  e.readFailed = false;
  Codec().bytesDone = 0;
}

std::int16_t CompressMemberData(MemberRecord* record) {
  EncoderState& e = Encoder();
  CodecState& c = Codec();
  EncoderBeginMember();
  c.runningChecksum = 0xFFFFFFFFu;
  CrcTableBuild();  // the checksum steps do without the table when it cannot be had

  if (!MatchFinderAllocate()) return kErrNoMemory;
  TrieSetUp();
  if (TokenQueueStart() != 0) {
    MatchFinderRelease();
    return kErrNoMemory;
  }
  MatchFinderStart();
  RunMatchLoop(record);
  TokenQueueFinish();
  MatchFinderRelease();

  record->packedSize = e.packedWritten;
  if (!e.overrun) record->originalSize = c.bytesDone;
  record->checksum = ~c.runningChecksum;
  if (record->status == kStatusCancel) return kErrCancelled;
  // A source that failed part way would give a member that is cut short.
  if (e.readFailed) return kErrRead;
  if (e.writeFailed) return kErrIncomplete;
  return 0;
}

}  // namespace stub16
