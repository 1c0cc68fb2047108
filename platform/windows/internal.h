// What the Windows files of the host layer share among themselves: UTF-8 <->
// UTF-16 at the edge, the system's paths, what it reports about an entry, and
// its errors as errno values. Host paths are UTF-8 with backslashes
// ("C:\dir\file", or relative to the current directory); the system sees
// them in UTF-16, with the \\?\ prefix where they pass MAX_PATH.
//
// This header does not include <windows.h>: the files that need it include it
// themselves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/native.h"

namespace stub16::host::windows {

using common::Entry;
using common::FoldAscii;
using common::IsSeparator;
using common::LowerAscii;
using common::Resolved;

std::wstring Wide(const std::string& text);
std::string Utf8(const wchar_t* text, std::size_t length);
std::string Utf8(const std::wstring& text);
// The path as the W API takes it: UTF-16, absolute with \\?\ where it is
// long enough to pass MAX_PATH.
std::wstring ApiPath(const std::string& hostPath);

// The entry itself (`follow` false) or what a link leads to (true). Identity
// (volume, index) is left unknown.
bool Query(const std::string& hostPath, bool follow, Entry* out);

// Joins a name to a host path with one backslash.
void Join(std::string& path, const std::string& name);

// The errno value that stands for a Win32 error code.
int ErrnoOf(unsigned long win32Error);

}  // namespace stub16::host::windows
