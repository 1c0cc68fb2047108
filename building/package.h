// Package building: counting the bytes of a directory tree, appending its
// files to the archive of a package file under names relative to the tree's
// root, and plain file copies for putting a package together.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// The package record: the member record of the package being built. Its
// input and output handles are the open package file; the operations below
// fill the other fields per member.
MemberRecord* PackageRecord();

// Opens a package file for appending members (reading and writing, without
// append mode: headers are rewritten in place) and makes it the package
// record's input and output. 0, -11 when one is open, -8 when it cannot be
// opened.
std::int16_t OpenPackage(const char* path);
// Closes the package file. 0, or -1 when its last writes did not reach it.
std::int16_t ClosePackage();

// Sum of the sizes of all files below a directory (0 when nothing is found),
// entries whose names begin with "." left out.
std::uint32_t TreeFileBytes(const char* directory);

// Appends every file below `directory` to the package, named by its path
// without the first rootLength + 1 characters (the root directory and its
// separator). 0, or -1 at the first failure (a directory that cannot be
// listed included).
std::int16_t AppendTreeToPackage(const char* directory, std::int16_t rootLength);

// Appends one file to the package under the member name; the package then
// ends with an end-of-archive record again. 0, or -1 (the package is left as
// it was).
std::int16_t AppendFileToPackage(const char* path, const char* memberName);

// Copies a whole file to a new path. 0, -1, or -8 when either file cannot
// be opened.
std::int16_t CopyWholeFile(const char* source, const char* destination);
// Copies count bytes between two open files. 0 when exactly count bytes were
// copied, otherwise -1.
std::int16_t CopyFileBytes(std::int16_t source, std::int16_t destination, std::int32_t count);

}  // namespace stub16
