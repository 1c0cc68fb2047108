// The file-system calls of arq's file side, one implementation per host
// (posix/host_files.cpp, windows/host_files.cpp). Host paths are UTF-8 in
// one generic form on every host: "/" between components, so the callers
// split and join them one way ("C:/dir/file" on Windows). A path the host
// layer or the system spells its own way goes through Generic() first;
// Native() gives the system's own spelling back where one is handed on.
//
// Failures return false (or -1) with errno set, so that callers report
// every host's failures with the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace stub16::arq::files {

// ---------------------------------------------------------------------------
// Path forms.

std::string Generic(const std::string& path);
std::string Native(const std::string& path);
// The root a path begins with ("/", "C:/", "//server/share/"); empty for a
// relative path.
std::string RootOf(const std::string& path);
// The directory of a path ("." when it has none; a root stays whole) and its
// last component.
std::string DirectoryOf(const std::string& path);
std::string BaseOf(const std::string& path);
std::string Join(const std::string& dir, const std::string& name);
// Whether two host paths name the same entry by their spelling (letter case
// ignored where the host's file systems ignore it).
bool SamePath(const std::string& a, const std::string& b);
// The DOS spelling of an absolute host directory reached through the host's
// own drives, without a trailing backslash ("Z:\home\x", "C:\dir"); for when
// no drive letter of our own is left.
std::string DosDirectory(const std::string& hostDir);
// For std::filesystem calls: a path object from a host path, and back.
std::filesystem::path FsPath(const std::string& path);
std::string FromFsPath(const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// Status and identity.

enum class Kind { Missing, File, Directory, Link, Other };

// What tells two names of one file apart from two files: on a POSIX host the
// device and inode, on Windows the volume serial number and file index.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileInfo {
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;
  FileId id;
  std::uint32_t permissions = 0;  // the POSIX permission bits (07777); a host without them reports its nearest
};

// The entry a path leads to, links followed. False (errno set) when there is none.
bool Status(const std::string& path, FileInfo* out);
// The entry itself: a symbolic link, or on Windows any link-like reparse
// point (a junction too), is Kind::Link and never followed.
bool LinkStatus(const std::string& path, FileInfo* out);
// The absolute path with every link resolved.
bool RealPath(const std::string& path, std::string* out);
// The working directory; "/" on a POSIX host when it cannot be read.
std::string CurrentDirectory();
// This program's own file.
bool SelfPath(std::string* out);
// Whether the file can be opened for reading (`nonBlocking`: without
// waiting for a writer, for what may be a FIFO).
bool Openable(const std::string& path, bool nonBlocking = false);
// Whether this user may read the file.
bool MayRead(const std::string& path);

// ---------------------------------------------------------------------------
// Changes.

// A directory only its owner may use.
bool MakeDirectory(const std::string& path);
// A second name for an existing file; fails (EEXIST) where `to` exists.
bool HardLink(const std::string& from, const std::string& to);
// A name through which `target` is read: a symbolic link, or where the
// host cannot make one a second name or, last, a copy.
bool ReadingLink(const std::string& target, const std::string& link);
// A name through which `target` is read and written: a symbolic link, or
// where the host cannot make one a second name; never a copy.
bool SharedLink(const std::string& target, const std::string& link);
// A short note made in one step: a crash leaves the whole text or no note.
bool WriteNote(const std::string& path, const std::string& text);
bool ReadNote(const std::string& path, std::string* text);
// Puts `from` in the place of `to`, which may exist.
bool RenameOver(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Copies a file's bytes to a new file.
bool CopyContents(const std::string& from, const std::string& to);
bool SetPermissions(const std::string& path, std::uint32_t permissions);
// What a program made now gets (0777 less the creation mask).
std::uint32_t ProgramPermissions();
// Writes a file's data through to the disk.
bool SyncData(const std::string& path);

// ---------------------------------------------------------------------------
// Directories.

struct DirEntry {
  std::string name;
  Kind kind = Kind::Other;    // the entry itself
  Kind target = Kind::Other;  // what a link leads to (Missing for a broken one); the entry's kind otherwise
  // The status of what the entry leads to, where the listing had it to hand
  // (`detailed`): a walk then needs no further look at each file.
  bool detailed = false;
  std::uint64_t size = 0;
  FileId id;
};
// Every entry of a directory but "." and "..", in no particular order.
bool ListDirectory(const std::string& dir, std::vector<DirEntry>* out);

// ---------------------------------------------------------------------------
// Plain file descriptors, for reading and writing files of any size in pieces.

int OpenForReading(const std::string& path);  // -1 on failure
// A new file `prefix` + a random tail, read-write; *made receives its path.
int CreateUnique(const std::string& prefix, std::string* made);
// Counts as read(2) and write(2): -1 on failure, with EINTR where a signal cut the call.
std::int64_t ReadSome(int fd, void* buffer, std::size_t count);
std::int64_t WriteSome(int fd, const void* buffer, std::size_t count);
bool SeekTo(int fd, std::uint64_t offset);
bool CloseFile(int fd);

}  // namespace stub16::arq::files
