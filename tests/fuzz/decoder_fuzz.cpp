// Fuzz target for the decoder: one compressed member per input, expanded
// through the file table as extraction does.
//
// Input layout: 3 bytes original size (little-endian, at most 2^17 is used),
// 1 byte of options (bit 0: encrypted with the password "fuzz", bit 1: output
// through a per-byte hook instead of block writes), then the member's
// packed bytes. A result other than 0 or the damage result, or an output of
// the wrong length, aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/cipher.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "engine/engine_state.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {

using namespace stub16;

std::uint32_t g_hooked = 0;
std::int16_t CountingHook(std::int16_t, std::int16_t) {
  ++g_hooked;
  return 0;
}

const std::string& InputPath() {
  static const std::string path = fuzz::ScratchDirectory("decoder") + "/member.in";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t original = (data[0] | data[1] << 8 | data[2] << 16) & 0x1FFFFu;
  const std::uint8_t options = data[3];
  data += 4;
  size -= 4;

  fuzz::WriteInput(InputPath(), data, size);

  if (CrcTableBuild() != 0) std::abort();
  const std::int16_t in = FileOpen(("Z:" + InputPath()).c_str(), kOpenRead);
  const std::int16_t out = FileOpen("Z:/dev/null", kOpenWrite);
  if (in < 0 || out < 0) std::abort();

  EngineState& e = Engine();
  e.codecInput = in;
  e.codecOutput = out;
  e.encryptionActive = (options & 1) != 0;
  if (e.encryptionActive) CipherReset("fuzz");
  e.outputHook = (options & 2) ? CountingHook : nullptr;
  g_hooked = 0;

  MemberRecord record = FreshRecord();
  record.method = kMethodCompressed;
  record.packedSize = static_cast<std::uint32_t>(size);
  record.originalSize = original;
  RunningChecksum() = 0xFFFFFFFFu;
  const std::int16_t result = ExpandMemberData(&record);
  if (result != 0 && result != kErrBadHeader) std::abort();
  if (result == 0 && e.outputHook != nullptr && g_hooked != original) std::abort();
  // Never more than the member's bytes are taken.
  if (FileTell(in) > static_cast<std::int32_t>(size)) std::abort();

  e.outputHook = nullptr;
  e.encryptionActive = false;
  FileClose(in);
  FileClose(out);
  std::remove(InputPath().c_str());
  return 0;
}
