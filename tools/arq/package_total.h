// The total size in a package's preamble is where the launcher's gauge
// reaches 100 %: the sum of the members' expanded sizes, as `arq package`
// counts a tree. A rewrite that adds or deletes members sets it anew.
#pragma once

#include <cstdint>

namespace stub16::arq {

// For the write session about to be closed: when it changed the archive
// and a package preamble stands in front of the members, writes the new
// members' total into the work file's preamble, so that CloseArchive puts
// the package in place with the right figure in one step. 0 when done or
// when there is nothing to do (no change, no preamble); negative when the
// work file could not be read or patched: it must not replace the archive.
std::int16_t RefreshPackageTotal();

// The sum of the original sizes of the members from `archiveStart` in the
// file under `handle`, to the end-of-archive record, in 32 bits as the
// preamble holds it. False when the walk does not end at that record.
bool SumMemberSizes(std::int16_t handle, std::int32_t archiveStart, std::uint32_t* total);

}  // namespace stub16::arq
