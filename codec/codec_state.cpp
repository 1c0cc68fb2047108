/*
 * Gives each thread its own codec state; a release frees only the calling thread's tables.
 */
#include "codec/codec_state.h"

#include "services/services.h"

namespace stub16 {

namespace {
thread_local CodecState g_codec;
}

CodecState& Codec() { return g_codec; }

void CodecReleaseTables() {
  MemFree(g_codec.mainLookup);
  g_codec.mainLookup = nullptr;
  MemFree(g_codec.decoder);  // trivially destructible
  g_codec.decoder = nullptr;
}

void ResetCodecForTests() {
  // Comes first, or the assignment would lose both pointers unfreed.
  CodecReleaseTables();
  g_codec = CodecState{};
}

}  // namespace stub16
