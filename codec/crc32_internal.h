// Internals of the CRC-32: the carry-less-multiply folding used for long
// blocks on hosts that have the instruction.
#pragma once

#include <cstdint>

namespace stub16 {

// True when FoldBlocks can run on this machine.
bool CrcFoldAvailable();

// Folds `groups` 64-byte groups from `data` (the register XORed into the
// first four bytes) into one 16-byte block that leaves the same remainder:
// the CRC of the groups equals the plain update of register 0 over `out`.
// Preconditions: CrcFoldAvailable(), groups >= 1.
void CrcFoldGroups(std::uint32_t reg, const std::uint8_t* data, std::uint32_t groups, std::uint8_t out[16]);

}  // namespace stub16
