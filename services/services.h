// File and volume services: the engine's file table and byte streams, path and
// drive operations, temporary names and memory. Every file the engine touches
// goes through here; failures are negative results, never messages.
#pragma once

#include <cstdint>

namespace stub16 {

// Results shared with the engine's error table.
constexpr std::int16_t kSvcFailed = -1;
constexpr std::int16_t kSvcNoMemory = -3;
constexpr std::int16_t kSvcBadHandle = -8;
constexpr std::int16_t kSvcBadArgument = -14;
constexpr std::int16_t kSvcNoSlot = -17;

constexpr int kFileSlots = 20;

// Access flags of FileOpen.
constexpr std::int16_t kOpenRead = 1;
constexpr std::int16_t kOpenWrite = 2;
constexpr std::int16_t kOpenAppend = 4;
constexpr std::int16_t kOpenCreate = 8;

// Fixed buffer sizes the engine's paths must fit in. Every output path the
// engine accepts (up to 268 characters) gets its directories, and the
// temporary name beside it fits: the longest directory of such a path is
// 267 characters with its backslash, then up to three prefix characters,
// "nnnnn.$$$" and the NUL.
constexpr int kMakeParentsMax = 268;  // characters PathMakeParents works on
constexpr int kTempNameBuffer = 280;  // bytes of PathTempName's result buffer

struct FileStatus {
  std::uint16_t mode = 0;   // type and permission bits, DOS rules (0x81B6, 0x81FF, 0x8124, 0x41FF)
  std::int16_t user = 0;
  std::int16_t group = 0;
  std::uint32_t size = 0;   // 0 for a directory
  std::uint32_t mtime = 0;  // seconds since 1970 UTC, two-second resolution
  std::int16_t device = 0;  // drive number
  std::int16_t links = 1;
  std::uint32_t atime = 0;  // equal to mtime
  std::uint32_t ctime = 0;  // equal to mtime
};

// ---- Handle operations ----------------------------------------------------
std::int16_t FileOpen(const char* path, std::int16_t flags);
// A handle that takes every byte written to it and keeps none, for checking
// members without writing them anywhere: FileWrite and FilePutByte accept
// everything, FileClose frees it, every other operation refuses it as a
// handle that is not open. -17 when no slot is free.
std::int16_t FileOpenSink();
// Whether the handle is one FileOpenSink gave.
bool FileIsSink(std::int16_t handle);
// 0, -8, or -1 when the flush or close failed (the slot is freed either way).
std::int16_t FileClose(std::int16_t handle);
std::uint16_t FileRead(std::int16_t handle, void* buffer, std::uint16_t count);
std::uint16_t FileWrite(std::int16_t handle, const void* buffer, std::uint16_t count);
std::int16_t FileGetByte(std::int16_t handle);
std::int16_t FilePutByte(std::int16_t byte, std::int16_t handle);
std::int32_t FileTell(std::int16_t handle);
std::int32_t FileSeek(std::int16_t handle, std::int32_t offset, std::int16_t origin);
// The position and the length of an open file without the 32-bit limit of
// FileTell and FileSeek (an archive past it is refused by size, not misread
// through a position that cannot be told). -1 on failure.
std::int64_t FileTellWide(std::int16_t handle);
std::int64_t FileSizeWide(std::int16_t handle);
std::int16_t FileAtEnd(std::int16_t handle);
std::int16_t FileStatOpen(std::int16_t handle, FileStatus* status);
const char* FileNameOf(std::int16_t handle);
std::int16_t FileReserveSlot(std::int16_t handle);
std::int16_t FileReleaseSlot(std::int16_t handle);
std::int16_t FileSwapSlots(std::int16_t* first, std::int16_t* second);
// 0, or -1 when any open stream failed to flush.
std::int16_t FileFlushAll();
// Drops every byte behind the handle's current position (buffered output is
// written first; a shorter file is not lengthened). 0, -8, or -1.
std::int16_t FileTruncate(std::int16_t handle);
// Writes out what is buffered and cuts the file behind `length` bytes by its
// path, without setting the handle's position: for putting a file back when
// seeking fails. The handle's position is left where it was. 0, -8, or -1.
std::int16_t FileCutAt(std::int16_t handle, std::int64_t length);

// ---- Path operations ------------------------------------------------------
std::int16_t PathStat(const char* path, FileStatus* status);
std::int16_t PathExists(const char* path);
std::int16_t PathIsReadWrite(const char* path);
std::int16_t PathIsDirectory(const char* path);
void PathMakeParents(const char* path);
std::int16_t PathRemove(const char* path);
std::int16_t PathRename(const char* oldPath, const char* newPath);
std::int16_t PathSetTime(const char* path, std::uint32_t time);
std::int16_t PathSetMode(const char* path, std::uint16_t mode);
// Caller releases the result with MemFree.
char* PathTempName(const char* directory, const char* prefix);

// Puts a finished file in place of an existing one in one step, so the old
// file survives until the new one is there. 0 or -1 (a read-only target, a
// missing source, another drive).
std::int16_t PathReplace(const char* newFile, const char* finalPath);
// PathReplace that also makes the result survive a crash of the machine:
// the new file is synced before it is put in place and its directory after.
// For an archive replacing the old one; extracted files need no such care.
std::int16_t PathReplaceDurably(const char* newFile, const char* finalPath);
// Removes an empty directory. 0 or -1.
std::int16_t PathRemoveDirectory(const char* path);

// Telling a path that is not there from one that is there but cannot be
// read: forget the last failure's cause before the call, then ask whether
// the call failed because the path (or a directory on it) does not exist.
// A failure that reached no file system (an unmapped drive) counts as not
// there.
void PathForgetFailure();
bool PathFailedAsMissing();
// Free bytes of the file system that will hold the path (on DOS the drive's
// figure); above 2 GiB the largest positive 32-bit value. -1 on failure.
std::int32_t PathFreeBytes(const char* path);
// The same figure uncapped, for members whose size does not fit 31 bits.
std::int64_t PathFreeBytesWide(const char* path);

// ---- Path string helpers (obey the upper-case switch) ----------------------
std::int16_t HasExtension(const char* path);
char* PathFilePart(char* path);
char* PathStripFile(char* path);
char* TrimTrailingBlanks(char* text);

// The process-wide upper-case switch: on from the start; the member reader
// turns it off for one name conversion.
bool UpperCaseSwitch();
void SetUpperCaseSwitch(bool on);

// ---- Drive operations (0-based drive numbers) -------------------------------
std::int16_t DriveOfPath(const char* path);
std::int16_t DriveIsRemovable(std::int16_t drive);
// Above 2 GiB the largest positive 32-bit value, never a wrapped negative one.
std::int32_t DriveFreeBytes(std::int16_t drive);
std::int32_t DriveTotalBytes(std::int16_t drive);
std::int16_t DriveHasDisk(std::int16_t drive);

// ---- Memory -----------------------------------------------------------------
void* MemAlloc(std::uint16_t size);
void MemFree(void* block);

}  // namespace stub16
