// Every member of the independent writer's sample archives expands through
// the codec alone (read in place, the member headers walked here) to exactly
// its expected bytes, takes exactly its packed bytes and ends with the
// stored checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "building/text_convert.h"
#include "codec/cipher.h"
#include "platform/host.h"
#include "tests/unit/codec_decode_fixture.h"

namespace stub16 {
namespace {

using nlohmann::json;

struct WalkedMember {
  MemberRecord record;
  std::int64_t dataOffset;
};

std::uint32_t LE(const std::vector<std::uint8_t>& b, std::size_t at, int count) {
  std::uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Member headers from the first member signature on: 8 + N bytes, the 33-byte
// fixed part, E extra bytes, then the data.
std::vector<WalkedMember> WalkMembers(const std::vector<std::uint8_t>& file) {
  const std::uint8_t sig[4] = {0x67, 0x57, 0x04, 0x01};
  auto at = static_cast<std::size_t>(std::search(file.begin(), file.end(), sig, sig + 4) - file.begin());
  std::vector<WalkedMember> out;
  while (at + 41 <= file.size() && std::equal(sig, sig + 4, file.begin() + static_cast<std::ptrdiff_t>(at))) {
    const std::size_t n = LE(file, at + 6, 2);
    if (n == 0) break;
    const std::size_t f = at + 8 + n;
    WalkedMember m{FreshRecord(), 0};
    MemberRecord& r = m.record;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at + 8), n, r.name);
    r.nameLength = static_cast<std::uint16_t>(n);
    r.packedSize = LE(file, f + 10, 4);
    r.originalSize = LE(file, f + 14, 4);
    r.checksum = LE(file, f + 18, 4);
    r.method = file[f + 22];
    r.hostCode = file[f + 23];
    r.flags = file[f + 24];
    m.dataOffset = static_cast<std::int64_t>(f + 33 + LE(file, f + 31, 2));
    out.push_back(m);
    at = static_cast<std::size_t>(m.dataOffset) + r.packedSize;
  }
  return out;
}

class SampleArchive : public test::DecodeFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(SampleArchive, EveryMemberExpandsToItsExpectedBytesAndChecksum) {
  const json c = test::SampleCase(GetParam());
  ASSERT_FALSE(c.is_null());
  const std::string file = c["file"].get<std::string>();
  const std::vector<WalkedMember> walked = WalkMembers(test::ReadHostFile(test::VectorFile(file)));
  const json& options = c["options"];
  int checked = 0;

  for (const auto& expected : c["members"]) {
    const std::string name = expected["stored_name"].get<std::string>();
    const std::string outcome = expected["outcome"].get<std::string>();
    if (outcome == "not-reached") continue;
    auto found = std::find_if(walked.begin(), walked.end(),
                              [&](const WalkedMember& m) { return name == m.record.name; });
    ASSERT_NE(found, walked.end()) << name;
    MemberRecord record = found->record;
    if (record.method != kMethodStored && record.method != kMethodCompressed) continue;
    SCOPED_TRACE(name);

    ASSERT_TRUE(OpenHandles(host::FromHostPath(test::VectorFile(file).c_str()), found->dataOffset));
    Engine().encryptionActive = (record.flags & kFlagEncrypted) != 0;
    if (Engine().encryptionActive) CipherReset(options["password"].get<std::string>().c_str());
    // Text members are converted as extraction would, which the expected
    // trees show; the hooks are the engine's own.
    Engine().outputHook =
        (record.flags & kFlagText) && options["text_conversion"].get<bool>() ? SelectTextFilter(&record) : nullptr;

    const test::MemberOutcome o = RunOpen(record, found->dataOffset);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.consumed, record.packedSize) << "the input must stand right behind the member's data";
    if (outcome == "failed") {
      // The damaged-checksum sample: clean data, wrong stored value.
      EXPECT_NE(o.checksum, record.checksum);
      EXPECT_EQ(o.output.size(), record.originalSize);
    } else {
      EXPECT_EQ(o.checksum, record.checksum);
      const auto want = test::ReadHostFile(test::VectorPath(expected["expect_file"].get<std::string>()));
      EXPECT_EQ(o.output.size(), want.size());
      EXPECT_TRUE(o.output == want) << "output differs from " << expected["expect_file"];
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, SampleArchive, ::testing::ValuesIn(test::SampleCaseIds()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace stub16
