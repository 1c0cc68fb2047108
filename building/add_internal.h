// What the files of archive building share: paths measured the way the add
// phase and the package walk need them, and the seams between the fixed-disk
// and the removable writing of a member.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// The absolute form of a DOS path: drive, "\" and the components with "."
// and ".." resolved, upper-cased. A path without a drive is taken on the
// current drive, a relative one (also "D:NOTES.TXT") against the current
// directory of its drive. False when it does not fit `size` bytes.
bool AbsolutePath(const char* path, char* out, std::size_t size);

// True when two paths name the same file: equal absolute forms, or the same
// host file behind two drives.
bool SameFile(const char* first, const char* second);

// Case-insensitive (ASCII) equality of two strings.
bool EqualNoCase(const char* first, const char* second);

// The archive being rewritten and its work file: never added to it.
bool IsSessionFile(const char* found);

// Longest absolute path the building side works with.
constexpr std::size_t kBuildPathMax = 4100;

// The directory that recursive member names are relative to: the absolute
// form of the pattern's directory, cut back to the current directory when
// that holds it. Ends in "\". False when it cannot be formed.
bool AddBaseDirectory(const char* pattern, char* base, std::size_t size);

// The name a found file gets as a member: relative to `base` (recursive) or
// its last component, without a drive, leading "." or "\". `out` holds
// kBuildPathMax bytes.
void MemberNameFor(const char* found, const char* absolute, const char* base, bool recursive, char* out);

// The fixed header fields of every member this engine writes: versions,
// host code, reserved byte and clear volume and check bytes. The flags
// become `flags`.
void SetNewMemberFields(MemberRecord* record, std::int16_t flags);

// Text (1), binary (2) or neither (0) for a file, from TestTextFile; -3 when
// there was no memory to test it.
std::int16_t TextFlagsOf(const char* path);
// The same flags for the file open on `handle`, read from its start; the
// handle is left at the start again. -12 when it could not be put back there.
std::int16_t TextFlagsOfOpen(std::int16_t handle);
// The same flags for a file holding these bytes.
std::int16_t TextFlagsOfBytes(const std::uint8_t* bytes, std::size_t size);

// The status of the record's input file, the first step of packing it. 0,
// or -3 / -12 after the event of that code: a member that fails here must
// not go missing without a word.
std::int16_t StatInputFile(MemberRecord* record, FileStatus* status);

// AddMember for an output on a removable drive (members may be split across
// volumes there). Same contract as AddMember.
std::int16_t AddMemberRemovable(MemberRecord* record);

// Takes back a member that failed: the output is put back at `start` and
// everything behind it is dropped. 0, or -1 when the file could not be cut
// (then an end-of-archive record at `start` keeps the rest unreachable).
std::int16_t SettleFailedMember(std::int16_t output, std::int32_t start);

}  // namespace stub16
