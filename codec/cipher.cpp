// The member cipher. Three 32-bit keys evolve with every plain byte; the
// keystream byte comes from the low half of key 2.
#include "codec/cipher.h"

#include <cstring>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::uint32_t kInitialKey0 = 0x12345678u;
constexpr std::uint32_t kInitialKey1 = 0x23456789u;
constexpr std::uint32_t kInitialKey2 = 0x34567890u;
constexpr std::uint32_t kKey1Multiplier = 0x08088405u;  // 134775813

}  // namespace

std::int16_t SetPassword(const char* password) {
  if (password == nullptr) return kErrBadArgument;
  EngineState& engine = Engine();
  // The new copy is made before the old one goes, so that passing the held
  // password itself is safe.
  const std::size_t length = std::strlen(password);
  char* copy = nullptr;
  if (length < 0xFFFFu) {
    copy = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(length + 1)));
    if (copy != nullptr) std::memcpy(copy, password, length + 1);
  }
  MemFree(engine.password);
  engine.password = copy;
  return copy != nullptr ? std::int16_t{0} : kErrNoMemory;
}

void CipherReset(const char* password) {
  // Without the table (out of memory) CrcAddByte still gives the same step.
  CrcTableBuild();
  CodecState& codec = Codec();
  codec.key0 = kInitialKey0;
  codec.key1 = kInitialKey1;
  codec.key2 = kInitialKey2;
  if (password == nullptr) return;
  for (const char* p = password; *p != '\0'; ++p) CipherMix(static_cast<std::uint8_t>(*p));
}

void CipherMix(std::uint8_t byte) {
  CodecState& codec = Codec();
  codec.key0 = CrcAddByte(codec.key0, byte);
  codec.key1 += codec.key0 & 0xFFu;
  // Key 1 keeps the plain sum; the product only feeds key 2, and the old key 2
  // does not enter.
  codec.key2 = CrcAddByte(codec.key1 * kKey1Multiplier + 1u, static_cast<std::uint8_t>(codec.key1 >> 24));
}

std::uint8_t CipherKeystreamByte() {
  // t is at most 0xFFFF, so the product fits 32 unsigned bits (it would not
  // fit a signed int).
  const std::uint32_t t = (Codec().key2 & 0xFFFFu) | 2u;
  return static_cast<std::uint8_t>((t * (t ^ 1u)) >> 8);
}

std::uint8_t CipherEncryptByte(std::uint8_t plain) {
  const std::uint8_t k = CipherKeystreamByte();
  CipherMix(plain);
  return static_cast<std::uint8_t>(plain ^ k);
}

std::uint8_t CipherDecryptByte(std::uint8_t cipher) {
  const std::uint8_t plain = static_cast<std::uint8_t>(cipher ^ CipherKeystreamByte());
  CipherMix(plain);
  return plain;
}

void CipherEncryptBlock(void* buffer, std::uint32_t length) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = CipherEncryptByte(bytes[i]);
}

void CipherDecryptBlock(void* buffer, std::uint32_t length) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = CipherDecryptByte(bytes[i]);
}

void CipherBeginMember(MemberRecord* record) {
  EngineState& engine = Engine();
  const bool encrypt = engine.password != nullptr && engine.password[0] != '\0';
  engine.encryptionActive = encrypt;
  if (!encrypt) {
    record->flags = static_cast<std::int16_t>(record->flags & ~kFlagEncrypted);
    return;
  }
  record->flags = static_cast<std::int16_t>(record->flags | kFlagEncrypted);
  CipherReset(engine.password);
}

void CipherMakeCheckBytes(MemberRecord* record) {
  const char* password = Engine().password;
  if ((record->flags & kFlagEncrypted) == 0 || password == nullptr) return;
  CipherReset(password);
  record->volumeBytes[1] = CipherEncryptByte(static_cast<std::uint8_t>(record->checksum));
  record->volumeBytes[2] = CipherEncryptByte(static_cast<std::uint8_t>(record->checksum >> 8));
}

std::int16_t PasswordMatches(MemberRecord* record) {
  if (record == nullptr) return 0;
  if ((record->flags & kFlagEncrypted) == 0) return 1;
  const char* password = Engine().password;
  if (password == nullptr) return 0;
  CipherReset(password);
  const std::uint8_t a = CipherDecryptByte(record->volumeBytes[1]);
  const std::uint8_t b = CipherDecryptByte(record->volumeBytes[2]);
  const bool fits = a == static_cast<std::uint8_t>(record->checksum) &&
                    b == static_cast<std::uint8_t>(record->checksum >> 8);
  return fits ? 1 : 0;
}

}  // namespace stub16
