// The archive engine's public API: prepare the engine, open one archive,
// describe the work as a selection list, process it, close, release.
//
//   EngineInit(); OpenArchive(path, flags); SetCallback(...);
//   AddSelection / AddFiles / DeleteMembers; ProcessArchive(); CloseArchive();
//   EngineTerm();
#pragma once

#include <cstdint>

#include "building/building.h"
#include "codec/codec.h"
#include "engine/engine_base.h"

namespace stub16 {

struct SelectionEntry;

// Open flags.
constexpr std::int16_t kOpenRecursive = 1;
constexpr std::int16_t kOpenFlag2 = 2;
constexpr std::int16_t kOpenTextConversion = 8;
constexpr std::int16_t kOpenReadOnly = 16;
// With kOpenReadOnly: extraction entries expand and check their members
// without writing anything (no directories, files or questions); the
// events are those of an extraction that puts every member in place.
constexpr std::int16_t kOpenTestOnly = 32;

std::int16_t EngineInit();
std::int16_t EngineTerm();
std::int16_t CheckArchive(const char* path);
std::int16_t SetWorkDirectory(const char* directory);
// How many members ProcessArchive may pack, expand or check at once, on
// worker threads (1 to kMaxJobs; 1, the start value, does all the work on
// the caller's thread). The engine stays the only writer of the archive and
// of every file, in member order: archives, files, events and answers are
// the same for every count. 0, or -14 for a count out of range.
constexpr std::int16_t kMaxJobs = 64;
std::int16_t SetJobs(std::int16_t jobs);
// Upper-cases the caller's path in place.
std::int16_t OpenArchive(char* path, std::int16_t flags);
std::int16_t AddSelection(const char* pattern, const char* destination);
std::int16_t AddFiles(const char* pattern);
std::int16_t DeleteMembers(const char* pattern);
std::int16_t ProcessArchive();
std::int16_t CloseArchive();

// Expansion of one member (record: name = output path, input = archive,
// output = temporary file).
std::int16_t ExtractMember(MemberRecord* record);

// How the member walk of the last ProcessArchive ended: the result of the
// header read that stopped it (-10 end-of-archive record, -6 no header: the
// end of the data or damage, -9 a member needing a newer engine), and in
// *position (when not null) the archive offset where that header was sought.
// 0 when the walk was stopped by the selection or a callback.
std::int16_t LastWalkEnd(std::int32_t* position);

// Where the archive of the open session starts in its file (behind a program
// image), or -1 without a session.
std::int32_t ArchiveStartOffset();

}  // namespace stub16
