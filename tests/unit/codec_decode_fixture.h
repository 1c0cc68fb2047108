// Runs one member's data through ExpandMemberData or CopyStoredData between
// two handles of the file table, as extraction does, and collects what came
// out: result, output bytes, finished checksum and where the input stands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "engine/engine_state.h"
#include "services/services.h"
#include "tests/support/test_support.h"

namespace stub16::test {

struct MemberRun {
  std::vector<std::uint8_t> packed;  // the member's data as it lies in the archive
  std::uint32_t originalSize = 0;
  std::int64_t packedSize = -1;      // the header's figure; -1: packed.size()
  std::int16_t method = kMethodCompressed;
  // Bytes in front of and behind the member, so that reading too far shows.
  std::vector<std::uint8_t> lead = {0x67, 0x57, 0x04, 0x01, 0x31};
  std::vector<std::uint8_t> trailer = {0xA5, 0x5A, 0xC3, 0x3C, 0x0F, 0xF0, 0x99, 0x66, 0x12};
};

struct MemberOutcome {
  std::int16_t result = 0;
  std::vector<std::uint8_t> output;
  std::uint32_t checksum = 0;    // the finished (complemented) running checksum
  std::int64_t consumed = -1;    // input position after the run, from the member's first byte
};

class DecodeFixture : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_EQ(CrcTableBuild(), 0);
  }

  // Opens the archive file (a host path) and the output, positioned at
  // `dataOffset`. False when a handle cannot be had.
  bool OpenHandles(const std::string& dosArchive, std::int64_t dataOffset) {
    input_ = FileOpen(dosArchive.c_str(), kOpenRead);
    output_ = FileOpen(Dos("OUT.BIN").c_str(), kOpenWrite | kOpenCreate);
    if (input_ < 0 || output_ < 0) return false;
    if (FileSeek(input_, static_cast<std::int32_t>(dataOffset), 0) != dataOffset) return false;
    Engine().codecInput = input_;
    Engine().codecOutput = output_;
    return true;
  }

  // Runs the member's operation with handles already open; record fields
  // not given by `record` stay as they are.
  MemberOutcome RunOpen(MemberRecord& record, std::int64_t dataOffset) {
    MemberOutcome o;
    record.inputHandle = input_;
    record.outputHandle = output_;
    RunningChecksum() = 0xFFFFFFFFu;
    if (beforeRun_) beforeRun_();
    o.result = record.method == kMethodStored ? CopyStoredData(&record) : ExpandMemberData(&record);
    o.checksum = RunningChecksum();
    o.consumed = FileTell(input_) - dataOffset;
    FileClose(output_);
    FileClose(input_);
    output_ = input_ = -1;
    o.output = ReadHostFile(Host("OUT.BIN"));
    return o;
  }

  MemberOutcome Run(const MemberRun& run, MemberRecord* recordOut = nullptr) {
    std::vector<std::uint8_t> file = run.lead;
    file.insert(file.end(), run.packed.begin(), run.packed.end());
    file.insert(file.end(), run.trailer.begin(), run.trailer.end());
    WriteHostFile(Host("IN.ARQ"), file);
    MemberRecord record = FreshRecord();
    record.method = run.method;
    record.originalSize = run.originalSize;
    record.packedSize = static_cast<std::uint32_t>(run.packedSize < 0 ? run.packed.size() : run.packedSize);
    if (!OpenHandles(Dos("IN.ARQ"), static_cast<std::int64_t>(run.lead.size()))) {
      ADD_FAILURE() << "cannot open the handles";
      return {};
    }
    MemberOutcome o = RunOpen(record, static_cast<std::int64_t>(run.lead.size()));
    if (recordOut != nullptr) *recordOut = record;
    return o;
  }

  std::int16_t input_ = -1;
  std::int16_t output_ = -1;
  std::function<void()> beforeRun_;  // runs right before the member operation
};

// CRC-32 of a byte string, from its definition (bit by bit).
inline std::uint32_t ReferenceCrc(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    reg ^= b;
    for (int i = 0; i < 8; ++i) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return ~reg;
}

// Deterministic bytes for tests: x(n+1) = x(n) * 1103515245 + 12345.
inline std::vector<std::uint8_t> PseudoRandomBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

}  // namespace stub16::test
