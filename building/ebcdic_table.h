// The EBCDIC-to-ASCII table of the text conversion. Internal to building/.
#pragma once

#include <cstdint>

namespace stub16 {

// Entry e is the character written for EBCDIC byte e; every byte value occurs
// exactly once.
extern const std::uint8_t kEbcdicToAscii[256];

}  // namespace stub16
