// Starting the setup program, waiting for it, and removing the expanded tree.
//
// The setup program is watched only through the file system: it creates
// "_ISTMP0.DIR" in the temporary directory while it works and removes it at
// the end; "\DISK1\_ISDEL.EXE" of the package can be deleted once nothing
// runs it.
#pragma once

#include <cstdint>

#include "launcher/owned_string.h"

namespace stub16 {

// The command that starts the setup program: directory "\" program, and
// " " arguments when there are any; cut before the first double blank.
void BuildCommand(const char* directory, const char* program, const char* arguments, OwnedString& command);

// Ends the text before the first of two blanks in a row.
void CutAtDoubleBlank(char* text);

// Deletes what lies below `path`: -1 when the path does not exist, 0 when it
// is a file (after trying to delete it) or a symbolic link (the link itself
// is removed, its target never touched), -2 when it is a directory (its
// contents processed; the directory itself stays). Entries whose names begin
// with "." are left alone, and so is whatever cannot be deleted.
std::int32_t RemoveTree(const char* path);

// Removes `path` entirely, whatever it is: a directory with all it holds
// (read-only files and names beginning with "." included), a file, or a
// link (never what it leads to). 0 when nothing is left at `path`, -1 when
// something could not go.
std::int16_t ClearDirectory(const char* path);

// How long after the setup program has ended its working directory may still
// appear (created by a program it started) before the wait gives up on it.
constexpr std::uint32_t kAnnounceGraceMs = 2000;

}  // namespace stub16
