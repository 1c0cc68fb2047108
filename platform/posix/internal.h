// What the POSIX files of the host layer share among themselves: the status
// of an entry in the layer's own terms, and the case-folded directory index
// that keeps resolution linear.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/native.h"

namespace stub16::host::posix {

using common::Entry;
using common::FoldAscii;
using common::LowerAscii;
using common::Resolved;

// An entry's status in the layer's terms; `st` from stat (links followed) or lstat.
Entry EntryOf(const struct stat& st);

// ---------------------------------------------------------------------------
// Directory index upkeep for this layer's own changes. Take a DirChange before
// changing a directory; Commit after the change succeeded keeps a cached index
// in step when it was current before the change, and drops it otherwise.
class DirChange {
 public:
  explicit DirChange(std::string hostDir);
  void Added(const std::string& name);
  void Removed(const std::string& name);
  // A rename within the directory: `from` removed and `to` (when given)
  // added, with one look at the directory.
  void Moved(const std::string& from, const std::string* to);

 private:
  std::string dir_;
  bool current_;
};

// The entry of `dir` named `name`, else the one whose name matches it without
// regard to case (the bytewise smallest of several). `dirStat`,
// when given, is a status of `dir` just taken (it spares asking again).
// `unlisted`, when given, tells a directory that could not be listed (false
// then says nothing about the name) from one without the name.
bool LookupFolded(const std::string& dir, std::string_view name, std::string* actual,
                  const struct stat* dirStat = nullptr, bool* unlisted = nullptr);

// Whether the index of `dir` last built lacks `name` (letter case ignored);
// false when there is none. Not checked against the directory: a guess of
// where a look-up will end, for ordering its calls.
bool IndexLacks(const std::string& dir, std::string_view name);

// Every resolution starts with this: what a look-up found current is trusted
// only by the operation that made the look-up.
void ForgetLastChecked();

// Forgets a cached index (a directory that was removed), or every index.
void ForgetDirIndex(const std::string& hostDir);
void ForgetAllDirIndexes();
// Forgets the directories resolution remembers: after this layer removed or
// renamed a directory or a link, or the drives changed.
void ForgetKnownDirs();

// ---------------------------------------------------------------------------
// The process's file creation mask, read once.
mode_t CreationMask();

// Nanosecond modification time of a status record.
inline std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace stub16::host::posix
