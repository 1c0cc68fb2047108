// The member cipher: a byte-wise stream cipher keyed by the engine's password,
// applied to member data after compression.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Keeps a copy of the password (an empty one too); -14 for null.
std::int16_t SetPassword(const char* password);
// 1 when the member is not encrypted or the engine's password fits its check bytes.
std::int16_t PasswordMatches(MemberRecord* record);

void CipherReset(const char* password);
void CipherMix(std::uint8_t byte);
std::uint8_t CipherKeystreamByte();
std::uint8_t CipherEncryptByte(std::uint8_t plain);
std::uint8_t CipherDecryptByte(std::uint8_t cipher);
void CipherEncryptBlock(void* buffer, std::uint32_t length);
void CipherDecryptBlock(void* buffer, std::uint32_t length);

// Packing: before a member's first data byte, sets (non-empty password held)
// or clears the member's encrypted flag and the encryption-active flag, and
// keys the cipher when set.
void CipherBeginMember(MemberRecord* record);
// Packing: once the member's checksum is in the record, fills its two check
// bytes from it (encrypted members only).
void CipherMakeCheckBytes(MemberRecord* record);

}  // namespace stub16
