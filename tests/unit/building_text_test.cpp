// Text conversion hooks and their choice by host code, written through real
// file handles on the scratch drive.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "building/text_convert.h"
#include "engine/engine_base.h"
#include "services/services.h"
#include "tests/support/test_support.h"
#include "tests/unit/sample_members.h"

namespace stub16 {
namespace {

using Bytes = std::vector<std::uint8_t>;

class TextConvertTest : public test::ScratchTest {
 protected:
  // Feeds the bytes through the hook into a new file; the file's bytes, and
  // every hook result in `results` when asked.
  Bytes Convert(OutputHook hook, const Bytes& input, std::vector<std::int16_t>* results = nullptr) {
    const std::int16_t handle = FileOpen(Dos("out.bin").c_str(), 10);
    EXPECT_GE(handle, 0);
    for (std::uint8_t b : input) {
      const std::int16_t r = hook(b, handle);
      if (results != nullptr) results->push_back(r);
    }
    EXPECT_EQ(FileClose(handle), 0);
    return test::ReadHostFile(Host("out.bin"));
  }
};

TEST_F(TextConvertTest, LineFeedsGainACarriageReturnAndNothingElseChanges) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {{0x41, 0x0A, 0x42}, {0x41, 0x0D, 0x0A, 0x42}},
      {{0x0D, 0x0A}, {0x0D, 0x0D, 0x0A}},  // an existing CR is kept
      {{0x0D}, {0x0D}},
      {{0x0A, 0x0A}, {0x0D, 0x0A, 0x0D, 0x0A}},
      {{0x00, 0xFF, 0x8A}, {0x00, 0xFF, 0x8A}},  // high bytes are not line feeds
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> results;
    EXPECT_EQ(Convert(LineFeedToCrLf, c.in, &results), c.out);
    for (std::int16_t r : results) EXPECT_EQ(r, 0);
  }
}

TEST_F(TextConvertTest, EbcdicBytesBecomeTheirAsciiCharacters) {
  struct Case {
    std::uint8_t ebcdic, ascii;
  };
  const Case cases[] = {
      {0xC1, 0x41}, {0xC2, 0x42}, {0xC3, 0x43}, {0x4B, 0x2E}, {0x40, 0x20},
      {0x25, 0x0A},  // line feed
      {0x15, 0x85},  // NL is not turned into a line feed
      {0x00, 0x00}, {0xFF, 0xFF}, {0x80, 0xC3}, {0xE0, 0x5C},
      // Codes where a modern dd conv=ascii gives other characters.
      {0x4A, 0x5B}, {0x4F, 0x21}, {0x5A, 0x5D}, {0x5F, 0x5E}, {0x6A, 0x7C},
      {0x9A, 0xCB}, {0xA1, 0x7E}, {0xAD, 0xD5}, {0xBD, 0xE5},
  };
  Bytes in, expected;
  for (const Case& c : cases) {
    in.push_back(c.ebcdic);
    expected.push_back(c.ascii);
  }
  for (std::uint8_t d = 0; d < 10; ++d) {
    in.push_back(static_cast<std::uint8_t>(0xF0 + d));
    expected.push_back(static_cast<std::uint8_t>('0' + d));
  }
  std::vector<std::int16_t> results;
  EXPECT_EQ(Convert(EbcdicToAscii, in, &results), expected);
  for (std::int16_t r : results) EXPECT_EQ(r, 0);
}

TEST_F(TextConvertTest, EbcdicTableIsAPermutation) {
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  const Bytes out = Convert(EbcdicToAscii, all);
  ASSERT_EQ(out.size(), 256u);
  EXPECT_EQ(std::set<std::uint8_t>(out.begin(), out.end()).size(), 256u);
}

TEST_F(TextConvertTest, WriteRefusedByTheHandleIsReported) {
  // A handle that is not open (or not valid) refuses every byte.
  EXPECT_EQ(LineFeedToCrLf(0x0A, 7), -1);
  EXPECT_EQ(LineFeedToCrLf(0x41, 7), -1);
  EXPECT_EQ(EbcdicToAscii(0xC1, 7), -1);
  EXPECT_EQ(EbcdicToAscii(0xC1, -1), -1);
}

TEST_F(TextConvertTest, FilterIsChosenByHostCodeAndAnnounced) {
  static std::vector<std::int16_t> events;
  static MemberRecord* seen;
  events.clear();
  SetCallback(kSlotEvent, [](MemberRecord* record, std::int16_t code, std::int32_t) -> std::int16_t {
    events.push_back(code);
    seen = record;
    return 0;
  });
  struct Case {
    std::int16_t host;
    OutputHook hook;
    std::int16_t event;  // -1: none
  };
  const Case cases[] = {
      {3, LineFeedToCrLf, kEvTextLineFeeds}, {12, EbcdicToAscii, kEvTextEbcdic},
      {13, EbcdicToAscii, kEvTextEbcdic},    {10, nullptr, -1},
      {16, nullptr, -1},                     {0, nullptr, -1},
      {11, nullptr, -1},
  };
  for (const Case& c : cases) {
    events.clear();
    seen = nullptr;
    MemberRecord record = FreshRecord();
    record.hostCode = c.host;
    record.flags = kFlagText;
    EXPECT_EQ(SelectTextFilter(&record), c.hook) << c.host;
    if (c.event < 0) {
      EXPECT_TRUE(events.empty()) << c.host;
    } else {
      EXPECT_EQ(events, std::vector<std::int16_t>{c.event}) << c.host;
      EXPECT_EQ(seen, &record);
    }
  }
}

// The independent writer's stored text members, converted byte by byte, give
// exactly the files extraction must leave.
TEST_F(TextConvertTest, SampleStoredTextMembersConvertToTheirExpectedFiles) {
  struct Case {
    const char* archive;
    const char* member;
    const char* expected;
  };
  const Case cases[] = {
      {"text-host3.arq", "notes/Short.txt", "expect/text-host3-on/notes/Short.txt"},
      {"text-host12.arq", "EBCDIC/TITLE.TXT", "expect/text-host12-on/EBCDIC/TITLE.TXT"},
  };
  for (const Case& c : cases) {
    const std::vector<test::SampleMember> members =
        test::SampleMembers(test::ReadHostFile(test::VectorFile(c.archive)));
    const test::SampleMember* m = test::FindSample(members, c.member);
    ASSERT_NE(m, nullptr) << c.member;
    ASSERT_EQ(m->record.method, kMethodStored);
    ASSERT_TRUE(m->record.flags & kFlagText);
    MemberRecord record = m->record;
    const OutputHook hook = SelectTextFilter(&record);
    ASSERT_NE(hook, nullptr) << c.member;
    const Bytes out = Convert(hook, m->data);
    EXPECT_NE(out, m->data) << c.member;
    EXPECT_EQ(out, test::ReadHostFile(test::VectorPath(c.expected))) << c.member;
  }
}

}  // namespace
}  // namespace stub16
