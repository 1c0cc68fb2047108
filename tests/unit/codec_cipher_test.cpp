// The member cipher: keying, the keystream, check bytes and the password copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cipher.h"
#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "tests/support/test_support.h"
#include "tests/unit/sample_members.h"

namespace stub16 {
namespace {

// Tests the member cipher from single keystream bytes up to whole member records. SetPassword
// stores a copy in the engine state, CipherBeginMember sets the encrypted flag and prepares the
// keys, CipherMakeCheckBytes derives two bytes from the checksum, and PasswordMatches tests them
// against the held password. The three keys live in the shared codec state and move with the data,
// so each pass over a buffer must start with CipherReset. The fixture resets that shared state
// before and after each test.
class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetAll();
    ASSERT_EQ(CrcTableBuild(), 0);
  }
  void TearDown() override { test::ResetAll(); }
};

// A linear congruential generator with a fixed seed, so each run sees the same bytes. Bits 16 to
// 23 are taken because the low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> PatternBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = 0x2468ACE1u;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

// An encrypted record whose check bytes were made for `checksum` under the
// held password.
MemberRecord EncryptedRecord(std::uint32_t checksum) {
  MemberRecord record = FreshRecord();
  record.checksum = checksum;
  // The checksum has to be in the record before the check bytes are made from it, and
  // CipherBeginMember has to come first because it decides whether the member is encrypted at all.
  CipherBeginMember(&record);
  CipherMakeCheckBytes(&record);
  return record;
}

TEST_F(CipherTest, DecryptAfterEncryptRestoresEveryByte) {
  const std::vector<std::uint8_t> plain = PatternBytes(5000);
  std::vector<std::uint8_t> data = plain;
  CipherReset("Lantern-2468");
  // Works in place, so plain keeps the original for comparison.
  CipherEncryptBlock(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_NE(data, plain);

  // Byte by byte gives the same stream as the block form.
  CipherReset("Lantern-2468");
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(CipherEncryptByte(plain[i]), data[i]) << i;

  // The 64 single steps moved the keys on, and deciphering must start from the same keys as
  // enciphering did.
  CipherReset("Lantern-2468");
  CipherDecryptBlock(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(data, plain);
}

TEST_F(CipherTest, EmptyBlockLeavesBufferAndKeysAlone) {
  CipherReset("k");
  // A copy of the whole state, not a reference, so later key changes would show against it.
  const CodecState before = Codec();
  std::uint8_t byte = 0x5A;
  CipherEncryptBlock(&byte, 0);
  CipherDecryptBlock(&byte, 0);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(Codec().key0, before.key0);
  EXPECT_EQ(Codec().key1, before.key1);
  EXPECT_EQ(Codec().key2, before.key2);
}

TEST_F(CipherTest, DifferentPasswordsGiveDifferentStreams) {
  // Both buffers hold the same zeros, so a difference can only come from the passwords, which
  // differ in their last letter.
  std::vector<std::uint8_t> a(64, 0), b(64, 0);
  CipherReset("secret");
  CipherEncryptBlock(a.data(), 64);
  CipherReset("secreu");
  CipherEncryptBlock(b.data(), 64);
  EXPECT_NE(a, b);
}

TEST_F(CipherTest, KeystreamProductBeyondIntMaxIsComputedUnsigned) {
  struct Case {
    std::uint32_t key2;
    std::uint8_t expected;
  };
  // t = (key2 & 0xFFFF) | 2; byte = (t * (t ^ 1)) >> 8. From 0xB505 on the
  // product no longer fits a signed int.
  const Case cases[] = {
      {0x00000000u, 0x00}, {0x00000002u, 0x00}, {0x00007FFFu, 0x80}, {0x00009ABCu, 0xBF},
      {0x0000B505u, 0x31}, {0x0000F00Du, 0x30}, {0x1234C0DEu, 0x81}, {0x0000FFFFu, 0x00},
      {0xFFFFFFFFu, 0x00},
  };
  for (const Case& c : cases) {
    Codec().key0 = 1;
    Codec().key1 = 2;
    Codec().key2 = c.key2;
    EXPECT_EQ(CipherKeystreamByte(), c.expected) << std::hex << c.key2;
    EXPECT_EQ(Codec().key2, c.key2);  // taking a keystream byte changes no key
    EXPECT_EQ(Codec().key0, 1u);
    EXPECT_EQ(Codec().key1, 2u);
  }
}

TEST_F(CipherTest, ResetStartsFromTheInitialKeysAndMixesEachPasswordByte) {
  // An empty password mixes nothing in, so the starting keys are visible unchanged.
  CipherReset("");
  EXPECT_EQ(Codec().key0, 0x12345678u);
  EXPECT_EQ(Codec().key1, 0x23456789u);
  EXPECT_EQ(Codec().key2, 0x34567890u);

  CipherReset("ab");
  const CodecState keyed = Codec();
  // Mixing the letters by hand after an empty reset must end in the same keys as resetting with
  // "ab", which pins the order of the password bytes too.
  CipherReset("");
  CipherMix('a');
  CipherMix('b');
  EXPECT_EQ(Codec().key0, keyed.key0);
  EXPECT_EQ(Codec().key1, keyed.key1);
  EXPECT_EQ(Codec().key2, keyed.key2);
}

TEST_F(CipherTest, CheckBytesFollowTheChecksum) {
  ASSERT_EQ(SetPassword("pass"), 0);
  const MemberRecord first = EncryptedRecord(0x11223344u);
  const MemberRecord second = EncryptedRecord(0x55667788u);
  // One differing byte is enough, since the other may coincide by chance.
  EXPECT_TRUE(first.volumeBytes[1] != second.volumeBytes[1] || first.volumeBytes[2] != second.volumeBytes[2]);

  MemberRecord probe = first;
  EXPECT_EQ(PasswordMatches(&probe), 1);
  probe = second;
  EXPECT_EQ(PasswordMatches(&probe), 1);
  // Only the two low checksum bytes are checked.
  probe = first;
  // Keeps the low half 0x3344, so it passes. The next two values each change one of the two low
  // bytes and must fail.
  probe.checksum = 0xFFFF3344u;
  EXPECT_EQ(PasswordMatches(&probe), 1);
  probe.checksum = 0x11223345u;
  EXPECT_EQ(PasswordMatches(&probe), 0);
  probe.checksum = 0x11224344u;
  EXPECT_EQ(PasswordMatches(&probe), 0);
}

TEST_F(CipherTest, EmptyMemberGetsCheckBytesFromChecksumZero) {
  ASSERT_EQ(SetPassword("pass"), 0);
  MemberRecord record = FreshRecord();
  CipherBeginMember(&record);
  EXPECT_TRUE(record.flags & kFlagEncrypted);
  EXPECT_TRUE(Engine().encryptionActive);
  // No data byte: the running checksum stays 0xFFFFFFFF, its stored value is 0.
  record.checksum = ~0xFFFFFFFFu;
  CipherMakeCheckBytes(&record);

  // With both checksum bytes zero, the check bytes are simply the first two zeros enciphered under
  // fresh keys. They must be taken in this order, because each byte moves the keys on.
  CipherReset("pass");
  const std::uint8_t c1 = CipherEncryptByte(0);
  const std::uint8_t c2 = CipherEncryptByte(0);
  EXPECT_EQ(record.volumeBytes[1], c1);
  EXPECT_EQ(record.volumeBytes[2], c2);
  EXPECT_EQ(PasswordMatches(&record), 1);
}

TEST_F(CipherTest, WrongPasswordFailsTheCheck) {
  ASSERT_EQ(SetPassword("right"), 0);
  MemberRecord record = EncryptedRecord(0xCAFEF00Du);
  // The record keeps the check bytes made under "right" while the held password changes. Two check
  // bytes let about one wrong password in 65,536 through by chance, so a changed value here could
  // match by accident.
  ASSERT_EQ(SetPassword("wrong"), 0);
  EXPECT_EQ(PasswordMatches(&record), 0);
  ASSERT_EQ(SetPassword(""), 0);  // an empty password is held and tried too
  EXPECT_EQ(PasswordMatches(&record), 0);
  ASSERT_EQ(SetPassword("right"), 0);
  EXPECT_EQ(PasswordMatches(&record), 1);
}

TEST_F(CipherTest, NoPasswordFailsTheCheckWithoutTouchingTheKeys) {
  MemberRecord record = FreshRecord();
  record.flags = kFlagEncrypted | kFlagText;
  // Marker values that keying would overwrite.
  Codec().key0 = 0xA1u;
  Codec().key1 = 0xB2u;
  Codec().key2 = 0xC3u;
  EXPECT_EQ(PasswordMatches(&record), 0);
  record.flags = kFlagText;  // not encrypted: passes whatever is held
  EXPECT_EQ(PasswordMatches(&record), 1);
  EXPECT_EQ(Codec().key0, 0xA1u);
  EXPECT_EQ(Codec().key1, 0xB2u);
  EXPECT_EQ(Codec().key2, 0xC3u);
}

TEST_F(CipherTest, NoOrEmptyPasswordWritesMembersPlain) {
  // The null round skips SetPassword, so it runs with no password held at all. The second holds an
  // empty one, and both must give a plain member.
  for (const char* password : {static_cast<const char*>(nullptr), ""}) {
    if (password != nullptr) {
      ASSERT_EQ(SetPassword(password), 0);
    }
    // Set beforehand, like the encrypted flag below, to show that CipherBeginMember clears both
    // and does not merely leave them unset.
    Engine().encryptionActive = true;
    MemberRecord record = FreshRecord();
    record.flags = kFlagEncrypted | kFlagBinary;
    record.checksum = 0x01020304u;
    CipherBeginMember(&record);
    EXPECT_EQ(record.flags, kFlagBinary);
    EXPECT_FALSE(Engine().encryptionActive);
    CipherMakeCheckBytes(&record);
    // The checksum is nonzero, so zeros here mean that no check bytes were made.
    EXPECT_EQ(record.volumeBytes[1], 0);
    EXPECT_EQ(record.volumeBytes[2], 0);
  }
}

TEST_F(CipherTest, SetPasswordNullIsRejectedAndKeepsTheHeldCopy) {
  ASSERT_EQ(SetPassword("kept"), 0);
  const char* held = Engine().password;
  EXPECT_EQ(SetPassword(nullptr), kErrBadArgument);
  // The same pointer, not just the same text: a rejected call must not release or replace the
  // copy.
  EXPECT_EQ(Engine().password, held);
  EXPECT_STREQ(Engine().password, "kept");
}

TEST_F(CipherTest, SetPasswordKeepsItsOwnCopy) {
  char text[] = "mutable";
  ASSERT_EQ(SetPassword(text), 0);
  text[0] = 'X';
  EXPECT_STREQ(Engine().password, "mutable");
  // Passing the held copy itself must not read it after releasing it.
  ASSERT_EQ(SetPassword(Engine().password), 0);
  EXPECT_STREQ(Engine().password, "mutable");
  ASSERT_EQ(SetPassword(""), 0);
  // An empty password is still a held string, distinct from the null that means none.
  ASSERT_NE(Engine().password, nullptr);
  EXPECT_STREQ(Engine().password, "");
}

TEST_F(CipherTest, SetPasswordOutOfMemoryHoldsNone) {
  ASSERT_EQ(SetPassword("old"), 0);
  host::FailAllocations(1);
  EXPECT_EQ(SetPassword("new"), kErrNoMemory);
  // The old password is not kept when the copy fails, so a member cannot be written or tested
  // under a password the caller meant to replace.
  EXPECT_EQ(Engine().password, nullptr);
  MemberRecord record = FreshRecord();
  record.flags = kFlagEncrypted;
  EXPECT_EQ(PasswordMatches(&record), 0);
}

TEST_F(CipherTest, KeyingWithoutCrcTableGivesTheSameStream) {
  std::vector<std::uint8_t> withTable(300, 0x20), withoutTable(300, 0x20);
  CipherReset("pw");
  CipherEncryptBlock(withTable.data(), 300);

  // Password mixing uses the CRC step, which has to give the same result without the table.
  CrcTableRelease();
  host::FailAllocations(1, 1000);  // the table cannot be built again
  CipherReset("pw");
  CipherEncryptBlock(withoutTable.data(), 300);
  host::FailAllocations(0, 0);
  // Confirms that the second stream was really made without a table and not after a quiet rebuild.
  EXPECT_FALSE(CrcTableBuilt());
  EXPECT_EQ(withoutTable, withTable);
}

// The independent writer's encrypted members: the right password passes the
// check, a wrong one does not, and the stored member deciphers to its file.
TEST_F(CipherTest, SampleEncryptedMembersOpenWithTheirPassword) {
  const std::vector<test::SampleMember> members =
      test::SampleMembers(test::ReadHostFile(test::VectorFile("crypt.arq")));
  ASSERT_EQ(members.size(), 4u);

  ASSERT_EQ(SetPassword("Lantern-2468"), 0);
  int encrypted = 0;
  // Taken by value because PasswordMatches needs a record it may modify, and the list is const.
  for (test::SampleMember m : members) {
    EXPECT_EQ(PasswordMatches(&m.record), 1) << m.record.name;
    if (m.record.flags & kFlagEncrypted) ++encrypted;
  }
  // The other two members are plain and pass under whichever password is held.
  EXPECT_EQ(encrypted, 2);

  ASSERT_EQ(SetPassword("Lantern-2469"), 0);
  for (test::SampleMember m : members) {
    if (m.record.flags & kFlagEncrypted) {
      EXPECT_EQ(PasswordMatches(&m.record), 0) << m.record.name;
    }
  }

  const test::SampleMember* keys = test::FindSample(members, "VAULT/KEYS.DAT");
  ASSERT_NE(keys, nullptr);
  // A stored member needs no unpacking, so its deciphered bytes can be compared directly with the
  // expected file.
  ASSERT_EQ(keys->record.method, kMethodStored);
  std::vector<std::uint8_t> data = keys->data;
  // The checksum covers the enciphered bytes.
  EXPECT_EQ(~CrcAddBlock(0xFFFFFFFFu, data.data(), static_cast<std::uint32_t>(data.size())),
            keys->record.checksum);
  // The data starts from freshly reset keys: the check bytes do not advance its keystream.
  CipherReset("Lantern-2468");
  CipherDecryptBlock(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(data, test::ReadHostFile(test::VectorPath("expect/crypt-password/VAULT/KEYS.DAT")));
}

}  // namespace
}  // namespace stub16
