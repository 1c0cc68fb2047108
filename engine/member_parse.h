// The member header read from bytes already in memory, for a reader that
// walks the archive ahead of the member loop on a stream of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// The longest header part a parse needs in memory: lead, longest name, fixed
// part (the extra data is only counted).
constexpr std::size_t kHeaderParseBytes = 8 + kMaxMemberName + kHeaderFixedPart;

// Reads the header at the start of `bytes` into the record as ReadMemberHeader
// does (the name in its local form) and sets *length to the whole header's
// size, extra data included: 0. Anything else - no signature, a newer
// engine's member, the end record, a name too long, or fewer bytes than the
// header needs - is nonzero, with nothing reported: the member loop reads
// that header itself.
std::int16_t ParseMemberHeader(const std::uint8_t* bytes, std::size_t count, MemberRecord* record,
                               std::size_t* length);

}  // namespace stub16
