// The engine's process-wide state record. Internal to the engine, the codec
// and archive building; callers use the operations of engine.h.
#pragma once

#include <cstdint>

#include "engine/engine_base.h"

namespace stub16 {

// Kinds of selection entries.
constexpr std::int16_t kEntrySatisfied = 0;
constexpr std::int16_t kEntryAdd = 1;
constexpr std::int16_t kEntryDelete = 2;
constexpr std::int16_t kEntryExtract = 3;

struct SelectionEntry {
  char* pattern;        // upper-cased
  char* destination;    // kind 3 only: upper-cased, ends in "\" or ":" unless empty
  std::int16_t kind;
  SelectionEntry* next;
};

struct EngineState {
  std::int16_t versionMajor = 3;
  std::int16_t versionMinor = 1;
  char* workDirectory = nullptr;
  bool sessionOpen = false;
  bool modified = false;
  bool convertNames = true;
  bool recursive = false;
  bool openFlag2 = false;
  bool textConversion = false;
  bool readOnly = false;
  bool testOnly = false;  // kOpenTestOnly
  bool replacing = false;
  OutputHook outputHook = nullptr;
  EngineCallback eventCallback = nullptr;
  EngineCallback queryCallback = nullptr;
  std::int16_t codecInput = -1;
  std::int16_t codecOutput = -1;
  std::int16_t archiveHandle = -1;
  std::int16_t workHandle = -1;
  std::int32_t archiveStart = 0;   // where the first member begins in the archive file
  // How the last member walk of ProcessArchive ended: the header read's
  // result and the archive position where that header began.
  std::int16_t walkEnd = 0;
  std::int32_t walkEndPosition = -1;
  char* archiveName = nullptr;
  char* workName = nullptr;
  SelectionEntry* selection = nullptr;
  // The entry appended last, so that a list of many entries is not walked
  // for each new one; null when the list is empty.
  SelectionEntry* selectionLast = nullptr;
  // Counts the changes of the list, for the member loop's index of it.
  std::uint32_t selectionGeneration = 0;
  char* password = nullptr;
  bool encryptionActive = false;
  std::int16_t volumeNumber = 0;
  std::int32_t volumeBudget = 0;
  // The largest archive the engine reads or writes: kMaxArchiveBytes. Tests
  // lower it to show the limit at work without files of 2 GiB.
  std::int64_t archiveLimit = kMaxArchiveBytes;
  // How many members may be packed or expanded at once (SetJobs); 1 keeps
  // all the work on the engine's thread.
  std::int16_t jobs = 1;
};

EngineState& Engine();

// Releases every selection entry with its strings; the list becomes empty.
void ReleaseSelectionList();

// To be called by whatever changes the selection list (an entry added,
// removed or given another pattern): an index of it is then built anew.
inline void SelectionListChanged() { ++Engine().selectionGeneration; }

// Tests only: back to the start values (releasing what the state owns).
void ResetEngineForTests();

}  // namespace stub16
