// The engine's base: the member record, callbacks and events, error codes,
// the member header reader and writer, copies, pattern matching and directory
// scanning. The codec and archive building include only this (and
// engine_state.h) from the engine.
#pragma once

#include <cstdint>

#include "services/services.h"

namespace stub16 {

// ---- Error codes --------------------------------------------------------------
constexpr std::int16_t kErrFailed = -1;
constexpr std::int16_t kErrRangeOpen = -2;
constexpr std::int16_t kErrNoMemory = -3;
constexpr std::int16_t kErrNoArchive = -4;     // the archive file does not exist
constexpr std::int16_t kErrNotArchive = -5;    // no session; or no signature / first header
constexpr std::int16_t kErrBadHeader = -6;
constexpr std::int16_t kErrChecksum = -7;
constexpr std::int16_t kErrBadHandle = -8;
constexpr std::int16_t kErrNewerEngine = -9;
constexpr std::int16_t kErrEndOfArchive = -10;
constexpr std::int16_t kErrAlreadyOpen = -11;
constexpr std::int16_t kErrRead = -12;
constexpr std::int16_t kErrWrite = -13;
constexpr std::int16_t kErrBadArgument = -14;
constexpr std::int16_t kErrCreate = -15;
constexpr std::int16_t kErrNoSlot = -17;
constexpr std::int16_t kErrVolumeTooSmall = -20;
constexpr std::int16_t kErrNoDisk = -24;
constexpr std::int16_t kErrPassword = -29;
constexpr std::int16_t kErrCancelled = -30;
constexpr std::int16_t kErrIncomplete = -31;
constexpr std::int16_t kErrVolume = -32;
constexpr std::int16_t kErrNoSpace = -33;
// A member whose name cannot become an output path below the destination: an
// absolute name, a drive, a ".." component (value 1), or a path longer than
// the name field holds (value 2). The member is skipped; raised as an event.
constexpr std::int16_t kErrUnusableName = -34;
// The archive being written would pass kMaxArchiveBytes (its end record
// included): raised as an event with the member that would not fit; the
// operation fails and the old archive stays (the work file is discarded).
constexpr std::int16_t kErrArchiveLimit = -35;
// A file larger than kMaxMemberBytes cannot become a member: raised as an
// event with the member's name before any of the file is read; the file is
// not added and an old member of that name stays.
constexpr std::int16_t kErrMemberTooLarge = -36;

// ---- Event codes -------------------------------------------------------------
constexpr std::int16_t kEvVolumeNotReady = 0;
constexpr std::int16_t kEvPacking = 1;
constexpr std::int16_t kEvDeleted = 2;
// Value: the member's bytes so far, as its 32 bits; members reach 4 GiB, so a
// caller reads it unsigned.
constexpr std::int16_t kEvExpandProgress = 3;
constexpr std::int16_t kEvReplacing = 4;
constexpr std::int16_t kEvStoredBegin = 5;
constexpr std::int16_t kEvPacked = 6;
constexpr std::int16_t kEvExpanded = 7;
constexpr std::int16_t kEvUnknownMethod = 8;
constexpr std::int16_t kEvScanDirectory = 11;
constexpr std::int16_t kEvScanListed = 12;
constexpr std::int16_t kEvWorkDirectory = 13;
constexpr std::int16_t kEvTextLineFeeds = 14;
constexpr std::int16_t kEvTextEbcdic = 16;
constexpr std::int16_t kEvCancelled = 30;
constexpr std::int16_t kEvStopped = 31;
constexpr std::int16_t kEvNewOutputVolume = 39;
constexpr std::int16_t kEvNextInputVolume = 40;
constexpr std::int16_t kEvFormatVolume = 41;
constexpr std::int16_t kEvPasswordWanted = 42;
constexpr std::int16_t kEvCopyProgress = 43;
constexpr std::int16_t kEvAboutToExpand = 44;
constexpr std::int16_t kEvTempFile = 45;
constexpr std::int16_t kEvProcessBegin = 46;
constexpr std::int16_t kEvProcessEnd = 47;
constexpr std::int16_t kEvNotWritable = 48;
constexpr std::int16_t kEvRenameFailed = 49;
constexpr std::int16_t kEvSearchProgress = 50;
constexpr std::int16_t kEvOpened = 51;
constexpr std::int16_t kEvClosed = 52;
constexpr std::int16_t kEvFilesAdded = 53;
// Negative events carry the error code of what went wrong (-3, -6, -7, -13, -15,
// -20, -29, -31, -33, -34, -35, -36).

// ---- Status word values --------------------------------------------------------
constexpr std::int16_t kStatusNormal = 0;
constexpr std::int16_t kStatusNotAdded = 1;
constexpr std::int16_t kStatusCancel = 30;
constexpr std::int16_t kStatusStopped = 31;

// ---- Member header constants -------------------------------------------------
constexpr std::uint8_t kEngineVersion = 0x31;
constexpr std::uint8_t kVersionNeededPlain = 0x12;
constexpr std::uint8_t kVersionNeededSpanned = 0x30;
constexpr int kMaxMemberName = 254;
constexpr int kNameField = 270;
constexpr int kMaxOutputPath = 268;
// Limits of what an archive can hold. Positions in the archive file are
// signed 32-bit numbers, so no archive (package prefix included) may reach
// 2 GiB; sizes in a member header are 32-bit, so no file of 4 GiB or more can
// become a member. Every command checks against these same two figures.
constexpr std::int64_t kMaxArchiveBytes = 0x7FFFFFFF;
constexpr std::int64_t kMaxMemberBytes = 0xFFFFFFFF;
constexpr int kHeaderFixedPart = 33;  // time through extra length
constexpr int kHeaderBase = 41;       // 8 + fixed part: a header with an empty name

constexpr std::int16_t kMethodStored = 1;
constexpr std::int16_t kMethodCompressed = 2;
constexpr std::int16_t kHostOwn = 10;

constexpr std::int16_t kFlagText = 1;
constexpr std::int16_t kFlagBinary = 2;
constexpr std::int16_t kFlagEncrypted = 4;
constexpr std::int16_t kFlagContinues = 8;

struct MemberRecord {
  std::int16_t inputHandle;
  std::int16_t outputHandle;
  std::int16_t versionMadeBy;
  std::int16_t versionNeeded;
  std::uint16_t nameLength;
  std::uint32_t time;
  std::uint16_t mode;
  std::int16_t user;
  std::int16_t group;
  std::uint32_t packedSize;
  std::uint32_t originalSize;
  std::uint32_t checksum;
  std::int16_t method;
  std::int16_t hostCode;
  std::int16_t flags;
  std::int16_t reserved;
  std::uint16_t extraLength;
  std::uint8_t volumeBytes[5];
  std::int16_t status;
  char name[kNameField];
};

// A zero-filled record, as every record of the engine starts.
MemberRecord FreshRecord();

using EngineCallback = std::int16_t (*)(MemberRecord* record, std::int16_t code, std::int32_t value);

// Per-byte conversion used while a member is expanded; its result is ignored.
using OutputHook = std::int16_t (*)(std::int16_t byte, std::int16_t handle);

constexpr std::int16_t kSlotEvent = 100;
constexpr std::int16_t kSlotQuery = 101;

// ---- Callbacks -------------------------------------------------------------------
std::int16_t SetCallback(std::int16_t slot, EngineCallback callback);
// Calls the event callback when one is set; the reply, or 0 without one.
std::int16_t RaiseEvent(MemberRecord* record, std::int16_t code, std::int32_t value);
// Raises an event with a fresh zero-filled record whose name is `name` (may be null).
std::int16_t RaiseFreshEvent(std::int16_t code, std::int32_t value, const char* name);
// Asks the query callback (record, 0, 0); without one the reply is `otherwise`.
std::int16_t AskQuery(MemberRecord* record, std::int16_t otherwise);
// Where every damaged-input report passes: one breakpoint catches them all.
// Returns `code` unchanged.
std::int16_t ReportDamage(std::int16_t code);

// ---- Member format -----------------------------------------------------------------
// The member and preamble signatures are put together at run time, so that the
// program's own image never holds them (the first occurrence in a package
// file must be its archive).
void MemberSignature(std::uint8_t out[4]);
void PreambleSignature(std::uint8_t out[4]);

std::int16_t ReadMemberHeader(MemberRecord* record);
std::int16_t WriteMemberHeader(MemberRecord* record);
// The offset of the first signature from the handle's position on, or -5
// (none), -3, -30, or -12 when the file could not be read to its end.
std::int32_t FindSignature(std::int16_t handle, const std::uint8_t* signature,
                           std::int16_t length, std::int32_t limit);
std::int32_t FindArchiveStart(const char* path, std::int16_t handle);
std::int16_t SkipMemberData(MemberRecord* record);
// Where a member's data ends, for a record whose input stands at the
// member's first data byte: within the file (kExtentFits), behind the end of
// the file (kExtentPastEnd: the archive was cut), or behind the archive
// limit (kExtentPastLimit: no walk can pass it). A member that runs on into
// the next volume only has to start within the limit. The values are those
// of event -6 for such a member.
constexpr std::int16_t kExtentFits = 0;
constexpr std::int16_t kExtentPastEnd = 1;
constexpr std::int16_t kExtentPastLimit = 2;
std::int16_t MemberDataExtent(const MemberRecord* record);
std::int16_t ReadFirstMember(MemberRecord* record);
std::int16_t ReadNextMember(MemberRecord* record);
void StoreLE(std::int16_t count, std::uint32_t value, std::uint8_t* destination);
std::uint32_t LoadLE(std::int16_t count, const std::uint8_t* source);
void ToArchiveName(char* name);
void ToLocalName(char* name);

// ---- Copies --------------------------------------------------------------------------
std::int16_t CopyMember(std::int16_t source, std::int16_t destination, MemberRecord* record);
std::int16_t CopyBytes(std::int16_t source, std::int16_t destination, std::int32_t count);
std::int16_t CopyFile(const char* source, const char* destination);

// ---- Patterns and scanning ------------------------------------------------------------
std::int16_t CheckPattern(const char* pattern);
std::int16_t MatchPattern(char* pattern, char* name);
std::int16_t MatchSet(const char* set, char c);
// The selection match of one entry's pattern against a member name in local
// form: 0 when the entry claims the member, -1 otherwise. Neither string changes.
std::int16_t MatchSelection(const char* pattern, const char* memberName, bool recursive);
// True when a pattern holds none of "*", "?", "[" (satisfied after one member).
bool IsLiteralPattern(const char* pattern);

std::int16_t ScanBegin(const char* pattern, std::int16_t recursive);
const char* ScanNext();  // null when every spec is exhausted
// The status of the file ScanNext returned last (mode, size, time, ...);
// null when it could not be measured (the file is handed out all the same:
// opening it tells whether it can be read).
const FileStatus* ScanStatus();
// True when the scan since ScanBegin met a directory that is there but could
// not be listed (each raised event -12, value 2, with the scan record naming
// it): the files found are not all the pattern stands for.
bool ScanIncomplete();
void ScanEnd();
// The current directory of the current drive, at most `size` characters. With
// a null buffer a new block of size + 1 bytes is taken (MemFree it). Null on failure.
char* CurrentDirectory(char* buffer, std::int16_t size);

}  // namespace stub16
