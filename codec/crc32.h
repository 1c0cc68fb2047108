// CRC-32 (the ZIP/PNG polynomial, reflected) of member data, and the
// engine-wide running checksum.
#pragma once

#include <cstdint>

namespace stub16 {

// Builds the 256-entry table once; 0, or -3 when it cannot be had.
std::int16_t CrcTableBuild();
void CrcTableRelease();
bool CrcTableBuilt();
std::uint32_t CrcAddByte(std::uint32_t reg, std::uint8_t byte);
std::uint32_t CrcAddBlock(std::uint32_t reg, const void* buffer, std::uint32_t length);

// The running checksum of the member being processed.
std::uint32_t& RunningChecksum();

}  // namespace stub16
