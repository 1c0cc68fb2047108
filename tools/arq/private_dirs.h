// Private temporary directories, by host (tools/arq/posix/private_dirs.cpp,
// tools/arq/windows/private_dirs.cpp).
#pragma once

#include <string>

namespace stub16::arq {

// Where temporary directories go: $TMPDIR, else /tmp; on Windows the
// directory GetTempPath names (from TMP or TEMP), without its last separator.
std::string TemporaryBase();

// Makes parent/PREFIX followed by six random characters, readable only by
// its owner, failing rather than taking a directory that exists already;
// *dir receives its path. False (errno set) when that fails.
bool MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string* dir);

// Removes a file or a tree, never following a link: a symbolic link,
// junction or other reparse point inside goes as a name, what it points to
// stays. Whatever cannot be removed is left.
void RemoveTree(const std::string& path);

}  // namespace stub16::arq
