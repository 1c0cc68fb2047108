// Internal to the extraction phase and its tests.
#pragma once

#include <cstdint>

namespace stub16 {

// The total the percentages are computed against (the preamble's).
void SetExtractionTotal(std::uint32_t total);

// Tests only: the extraction state back to its start (no window, no totals,
// no latch, no cancel request).
void ResetExtractionForTests();

}  // namespace stub16
