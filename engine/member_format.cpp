// The member header: its reader and writer, passing over member data, the
// walk from the first member, little-endian fields and the two name forms.
//
// Header layout: signature (4), version made by (1), version needed (1),
// name length N (2), name (N), then a fixed part of 33 bytes - time (4),
// mode (2), user (2), group (2), packed size (4), original size (4),
// checksum (4), method, host code, flags, reserved (1 each), volume and check
// bytes (5), extra length E (2) - and E bytes of extra data. All little-endian.
#include <cstring>

#include "engine/engine_state.h"
#include "engine/base_internal.h"
#include "engine/member_parse.h"

namespace stub16 {

namespace {

constexpr int kLeadPart = 8;  // signature, versions, name length

// Offsets inside the fixed part.
constexpr int kAtTime = 0;
constexpr int kAtMode = 4;
constexpr int kAtUser = 6;
constexpr int kAtGroup = 8;
constexpr int kAtPacked = 10;
constexpr int kAtOriginal = 14;
constexpr int kAtChecksum = 18;
constexpr int kAtMethod = 22;
constexpr int kAtHost = 23;
constexpr int kAtFlags = 24;
constexpr int kAtReserved = 25;
constexpr int kAtVolume = 26;
constexpr int kAtExtra = 31;

constexpr std::int16_t kHostKeepsCase = 3;

bool ValidHandle(std::int16_t handle) { return handle >= 0 && handle < kFileSlots; }

// Version bytes are major * 16 + minor; a member needing more than this
// engine's version cannot be read.
bool NeedsNewerEngine(std::uint8_t needed) {
  const int major = needed >> 4;
  const int minor = needed & 0x0F;
  const int ownMajor = kEngineVersion >> 4;
  const int ownMinor = kEngineVersion & 0x0F;
  return major > ownMajor || (major == ownMajor && minor > ownMinor);
}

void TakeFixedPart(MemberRecord* record, const std::uint8_t* fixed) {
  record->time = LoadLE(4, fixed + kAtTime);
  record->mode = static_cast<std::uint16_t>(LoadLE(2, fixed + kAtMode));
  record->user = static_cast<std::int16_t>(LoadLE(2, fixed + kAtUser));
  record->group = static_cast<std::int16_t>(LoadLE(2, fixed + kAtGroup));
  record->packedSize = LoadLE(4, fixed + kAtPacked);
  record->originalSize = LoadLE(4, fixed + kAtOriginal);
  record->checksum = LoadLE(4, fixed + kAtChecksum);
  record->method = fixed[kAtMethod];
  record->hostCode = fixed[kAtHost];
  record->flags = fixed[kAtFlags];
  record->reserved = fixed[kAtReserved];
  std::memcpy(record->volumeBytes, fixed + kAtVolume, sizeof record->volumeBytes);
  record->extraLength = static_cast<std::uint16_t>(LoadLE(2, fixed + kAtExtra));
}

void MakeFixedPart(const MemberRecord* record, std::uint8_t* fixed) {
  StoreLE(4, record->time, fixed + kAtTime);
  StoreLE(2, record->mode, fixed + kAtMode);
  StoreLE(2, static_cast<std::uint16_t>(record->user), fixed + kAtUser);
  StoreLE(2, static_cast<std::uint16_t>(record->group), fixed + kAtGroup);
  StoreLE(4, record->packedSize, fixed + kAtPacked);
  StoreLE(4, record->originalSize, fixed + kAtOriginal);
  StoreLE(4, record->checksum, fixed + kAtChecksum);
  fixed[kAtMethod] = static_cast<std::uint8_t>(record->method);
  fixed[kAtHost] = static_cast<std::uint8_t>(record->hostCode);
  fixed[kAtFlags] = static_cast<std::uint8_t>(record->flags);
  fixed[kAtReserved] = static_cast<std::uint8_t>(record->reserved);
  std::memcpy(fixed + kAtVolume, record->volumeBytes, sizeof record->volumeBytes);
  StoreLE(2, 0, fixed + kAtExtra);
}

// Names written on a host of code 3 keep their letter case.
void NameToLocalForm(MemberRecord* record) {
  if (!Engine().convertNames) return;
  if (record->hostCode != kHostKeepsCase) {
    ToLocalName(record->name);
    return;
  }
  const bool upper = UpperCaseSwitch();
  SetUpperCaseSwitch(false);
  ToLocalName(record->name);
  SetUpperCaseSwitch(upper);
}

// Drops the extra data one byte at a time; false when the input ends first.
bool SkipExtra(std::int16_t handle, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i)
    if (FileGetByte(handle) < 0) return false;
  return true;
}

// True when the member's data (for a member running on into the next
// volume: its start) lies behind the archive limit; the input stands at its
// first data byte.
bool DataPassesLimit(const MemberRecord* record) {
  const std::int64_t limit = Engine().archiveLimit;
  const std::int64_t start = FileTellWide(record->inputHandle);
  if (start < 0 || start > limit) return true;
  if ((record->flags & kFlagContinues) != 0) return false;
  return start + static_cast<std::int64_t>(record->packedSize) > limit;
}

}  // namespace

std::int16_t ReadMemberHeader(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  const std::int16_t in = record->inputHandle;
  if (!ValidHandle(in)) return kErrBadHandle;

  std::uint8_t lead[kLeadPart] = {};
  const std::uint16_t leadGot = FileRead(in, lead, kLeadPart);
  std::uint8_t signature[4];
  MemberSignature(signature);
  if (leadGot < kLeadPart || std::memcmp(lead, signature, 4) != 0) {
    const std::int32_t at = FileTell(in);
    if (at < 0) return kErrBadHandle;
    if (at == 0) return kErrNotArchive;  // nothing there at all: an empty input
    return ReportDamage(kErrBadHeader);  // also the end of data behind the last member
  }

  record->versionMadeBy = lead[4];
  record->versionNeeded = lead[5];
  if (NeedsNewerEngine(lead[5])) return kErrNewerEngine;

  const std::uint16_t nameLength = static_cast<std::uint16_t>(LoadLE(2, lead + 6));
  if (nameLength > kMaxMemberName) {
    record->nameLength = 0;
    return ReportDamage(kErrBadHeader);
  }
  record->nameLength = nameLength;
  const std::uint16_t nameGot = nameLength > 0 ? FileRead(in, record->name, nameLength) : 0;
  record->name[nameGot] = '\0';

  // A fixed part cut short is read as zeros; what was there is still taken.
  std::uint8_t fixed[kHeaderFixedPart] = {};
  const std::uint16_t fixedGot = FileRead(in, fixed, kHeaderFixedPart);
  TakeFixedPart(record, fixed);
  const bool complete = fixedGot == kHeaderFixedPart && SkipExtra(in, record->extraLength);

  NameToLocalForm(record);

  if (nameLength == 0) return kErrEndOfArchive;  // its other fields mean nothing
  if (!complete) return ReportDamage(kErrBadHeader);
  return 0;
}

std::int16_t ParseMemberHeader(const std::uint8_t* bytes, std::size_t count, MemberRecord* record,
                               std::size_t* length) {
  if (count < kLeadPart) return kErrBadHeader;
  std::uint8_t signature[4];
  MemberSignature(signature);
  if (std::memcmp(bytes, signature, 4) != 0) return kErrBadHeader;
  if (NeedsNewerEngine(bytes[5])) return kErrNewerEngine;
  const std::uint16_t nameLength = static_cast<std::uint16_t>(LoadLE(2, bytes + 6));
  if (nameLength == 0) return kErrEndOfArchive;
  if (nameLength > kMaxMemberName) return kErrBadHeader;
  if (count < static_cast<std::size_t>(kLeadPart) + nameLength + kHeaderFixedPart) return kErrBadHeader;
  record->versionMadeBy = bytes[4];
  record->versionNeeded = bytes[5];
  record->nameLength = nameLength;
  std::memcpy(record->name, bytes + kLeadPart, nameLength);
  record->name[nameLength] = '\0';
  TakeFixedPart(record, bytes + kLeadPart + nameLength);
  NameToLocalForm(record);
  *length = static_cast<std::size_t>(kLeadPart) + nameLength + kHeaderFixedPart + record->extraLength;
  return 0;
}

std::int16_t WriteMemberHeader(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  const std::int16_t out = record->outputHandle;
  if (!ValidHandle(out)) return kErrBadHandle;
  const void* nul = std::memchr(record->name, '\0', kNameField);
  const std::size_t nameLength =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - record->name) : kNameField;
  // The reader refuses longer names: never write a member nobody can read.
  if (nameLength > static_cast<std::size_t>(kMaxMemberName)) return kErrBadArgument;

  if (record->versionMadeBy == 0) record->versionMadeBy = kEngineVersion;
  if (record->versionNeeded == 0) record->versionNeeded = kEngineVersion;

  ToArchiveName(record->name);
  record->nameLength = static_cast<std::uint16_t>(nameLength);
  std::uint8_t lead[kLeadPart];
  MemberSignature(lead);
  lead[4] = kEngineVersion;
  lead[5] = static_cast<std::uint8_t>(record->versionNeeded);
  StoreLE(2, record->nameLength, lead + 6);
  bool written = FileWrite(out, lead, kLeadPart) == kLeadPart;
  if (written && nameLength > 0) written = FileWrite(out, record->name, record->nameLength) == nameLength;
  if (Engine().convertNames) ToLocalName(record->name);

  std::uint8_t fixed[kHeaderFixedPart];
  MakeFixedPart(record, fixed);
  record->extraLength = 0;
  if (written) written = FileWrite(out, fixed, kHeaderFixedPart) == kHeaderFixedPart;
  return written ? 0 : kErrWrite;
}

std::int16_t SkipMemberData(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  if ((record->flags & kFlagContinues) != 0) return SkipContinuedMember(record);
  // Data that would end behind the archive limit cannot be passed (and a
  // size beyond the 32-bit signed range would seek backwards, back to a
  // header already read): the walk ends here, where it stands.
  if (DataPassesLimit(record)) return kErrFailed;
  if (FileSeek(record->inputHandle, static_cast<std::int32_t>(record->packedSize), 1) < 0) return kErrFailed;
  return 0;
}

std::int16_t MemberDataExtent(const MemberRecord* record) {
  if (DataPassesLimit(record)) return kExtentPastLimit;
  if ((record->flags & kFlagContinues) != 0) return kExtentFits;
  const std::int64_t end = FileTellWide(record->inputHandle) + static_cast<std::int64_t>(record->packedSize);
  const std::int64_t size = FileSizeWide(record->inputHandle);
  if (size >= 0 && end > size) return kExtentPastEnd;
  return kExtentFits;
}

std::int16_t ReadFirstMember(MemberRecord* record) {
  if (record == nullptr) return kErrBadArgument;
  std::int32_t start = FindArchiveStart(nullptr, record->inputHandle);
  if (start == kErrCancelled) return kErrCancelled;
  if (start < 0) start = 0;
  FileSeek(record->inputHandle, start, 0);
  return ReadMemberHeader(record);
}

std::int16_t ReadNextMember(MemberRecord* record) {
  const std::int16_t skipped = SkipMemberData(record);
  if (skipped < 0) return skipped;
  return ReadMemberHeader(record);
}

void StoreLE(std::int16_t count, std::uint32_t value, std::uint8_t* destination) {
  for (std::int16_t i = 0; i < count && i < 4; ++i) {
    destination[i] = static_cast<std::uint8_t>(value & 0xFFu);
    value >>= 8;
  }
}

std::uint32_t LoadLE(std::int16_t count, const std::uint8_t* source) {
  std::uint32_t value = 0;
  for (std::int16_t i = (count < 4 ? count : 4); i > 0; --i) value = (value << 8) | source[i - 1];
  return value;
}

void ToArchiveName(char* name) {
  if (name == nullptr) return;
  for (char* p = name; *p != '\0'; ++p)
    if (*p == '\\') *p = '/';
}

void ToLocalName(char* name) {
  if (name == nullptr) return;
  const bool upper = UpperCaseSwitch();
  for (char* p = name; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
    else if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

}  // namespace stub16
