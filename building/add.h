// Adding members: writing one new member into the work file, the member
// look-up of the replace test, and the content test for text files.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Writes one new member (header and data) at the output's position. The
// record's input handle is the open file to add, its output handle the work
// file; name and header fields are set. 0, or a negative error after which
// the output stands at the member's start again and nothing of the member is
// left behind it.
std::int16_t AddMember(MemberRecord* record);

// Looks for a member of the given name (a leading drive, "." and "\" are
// ignored; letter case too) in the archive of the record's input handle. The
// archive's position is kept. 0 found, -1 not found, -3 no memory.
std::int16_t FindMember(const MemberRecord* record, const char* name);

// Decides from the content whether a file is text: -1 text, 0 binary, -8
// empty or unreadable, -12 cannot be opened, -3 no memory to open it.
std::int16_t TestTextFile(const char* path);

}  // namespace stub16
