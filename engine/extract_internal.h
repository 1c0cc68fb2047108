// Seams between the member loop and the extraction of one member.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace stub16 {

// ExtractMember's result for a member that was passed over without any
// output (no fitting password, no temporary file for a spread member): the
// caller leaves the old file in place.
constexpr std::int16_t kExtractSkipped = 1;

// What became of a member claimed by an extraction entry.
enum class ClaimOutcome {
  Passed,     // skipped or refused; its data has not been consumed
  Extracted,  // put in place (or its rename failed); data consumed
  Failed,     // expansion failed: ProcessArchive ends with -1
};

// Extracts the member whose header the record holds, claimed by `entry`; the
// archive stands at the member's first data byte.
ClaimOutcome ExtractClaimedMember(MemberRecord* record, SelectionEntry* entry);

// A walk starts without knowing any output directory to exist.
void ForgetOutputDirectory();

// A member name that must not become an output path: absolute, with a drive,
// or with a ".." component.
bool UnsafeMemberName(const char* name);

}  // namespace stub16
