// Text conversion: per-byte output hooks for text members written on systems
// with bare line feeds (host code 3) or EBCDIC characters (host codes 12, 13).
#include "building/text_convert.h"

#include "building/ebcdic_table.h"
#include "services/services.h"

namespace stub16 {

namespace {
constexpr std::int16_t kHostLineFeeds = 3;
constexpr std::int16_t kHostEbcdic = 12;
constexpr std::int16_t kHostEbcdicOther = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
}  // namespace

std::int16_t LineFeedToCrLf(std::int16_t byte, std::int16_t handle) {
  const auto b = static_cast<std::uint8_t>(byte);
  if (b == kLineFeed && FilePutByte(kCarriageReturn, handle) != kCarriageReturn) return -1;
  return FilePutByte(b, handle) == b ? 0 : -1;
}

std::int16_t EbcdicToAscii(std::int16_t byte, std::int16_t handle) {
  // Only the low 8 bits index the table, so no argument reads outside it.
  const std::uint8_t t = kEbcdicToAscii[static_cast<std::uint8_t>(byte)];
  return FilePutByte(t, handle) == t ? 0 : -1;
}

OutputHook SelectTextFilter(MemberRecord* record) {
  if (record == nullptr) return nullptr;
  switch (record->hostCode) {
    case kHostLineFeeds:
      RaiseEvent(record, kEvTextLineFeeds, 0);
      return LineFeedToCrLf;
    case kHostEbcdic:
    case kHostEbcdicOther:
      RaiseEvent(record, kEvTextEbcdic, 0);
      return EbcdicToAscii;
    default:
      return nullptr;
  }
}

}  // namespace stub16
