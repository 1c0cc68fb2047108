// File status of a path, with the mode word built by the DOS rules so that
// archives come out the same on every host; the one host trait it keeps is
// a regular file's owner execute permission.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/host.h"
#include "services/private_path.h"
#include "services/services.h"

namespace stub16 {

namespace {

constexpr std::uint16_t kTypeDirectory = 0x4000;
constexpr std::uint16_t kTypeRegular = 0x8000;
constexpr std::uint16_t kOwnerRead = 0x0100;
constexpr std::uint16_t kOwnerWrite = 0x0080;
constexpr std::uint16_t kOwnerExecute = 0x0040;
constexpr std::uint16_t kOwnerBits = 0x01C0;

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

bool IsProgramName(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot != nullptr && (EqualsNoCase(dot, ".exe") || EqualsNoCase(dot, ".bat") || EqualsNoCase(dot, ".com"));
}

std::uint16_t BuildMode(const char* path, const host::Stat& st) {
  std::uint16_t owner = kOwnerRead;
  if (!st.readOnly) owner |= kOwnerWrite;
  // A program of the host (a file its owner may run) is stored as a DOS
  // program name is, so that it can run again once extracted.
  if (st.isDirectory || st.executable || IsProgramName(path)) owner |= kOwnerExecute;
  const std::uint16_t type = st.isDirectory ? kTypeDirectory : kTypeRegular;
  return static_cast<std::uint16_t>(type | owner | ((owner & kOwnerBits) >> 3) | ((owner & kOwnerBits) >> 6));
}

std::uint32_t ClampU32(std::int64_t value) {
  if (value < 0) return 0;
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::int16_t PathStat(const char* path, FileStatus* status) {
  if (path == nullptr || status == nullptr) return kSvcBadArgument;
  if (std::strpbrk(path, "?*") != nullptr) return kSvcFailed;
  PrivatePath copy(path);
  if (copy.get() == nullptr) return copy.outOfMemory(path) ? kSvcNoMemory : kSvcFailed;

  // An empty name stands for the current directory.
  host::Stat st;
  if (host::StatPath(copy.get()[0] ? copy.get() : ".", &st) != 0) return kSvcFailed;

  FileStatus out;
  out.mode = BuildMode(copy.get(), st);
  // A member header holds 32 bits of size; a larger file reads as the
  // largest size rather than a wrapped small one.
  out.size = st.isDirectory ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(st.size, 0xFFFFFFFFu));
  out.mtime = ClampU32(st.mtime);
  out.atime = out.mtime;
  out.ctime = out.mtime;
  out.device = DriveOfPath(copy.get());
  *status = out;
  return 0;
}

std::int16_t PathIsDirectory(const char* path) {
  if (path == nullptr) return 0;
  // A bare drive counts as a directory without asking the drive, which may
  // be an empty floppy drive.
  const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  if (letter && path[1] == ':' && path[2] == '\0') return 1;
  FileStatus st;
  return PathStat(path, &st) == 0 && (st.mode & kTypeDirectory) ? 1 : 0;
}

}  // namespace stub16
