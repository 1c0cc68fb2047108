// The host layer: everything the engine asks of the operating system, behind
// one narrow interface. The engine speaks DOS (drive letters, backslashes,
// names without regard to case, local times with two-second resolution); this
// layer maps that onto the host. common/ holds what every host shares,
// posix/ and windows/ implement the rest, one folder per host, chosen by the
// build; nothing above this layer learns which host it runs on.
//
// Nothing here prints, raises engine events or knows about archives.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stub16::host {

// ---------------------------------------------------------------------------
// Drive table. Z: is the host root "/" and the current drive; its current
// directory is the host's working directory. Further drives can be mapped to
// host directories, fixed or removable, with optional capacity and free-space
// figures. A drive with figures refuses writes beyond them like a full disk.

enum class DriveKind : unsigned { Fixed = 3, Removable = 2 };  // GetDriveType values

struct DriveConfig {
  DriveKind kind = DriveKind::Fixed;
  std::string root;             // host directory; empty: no disk in the drive
  std::int64_t capacity = -1;   // total bytes; -1: the host file system's figure
  std::int64_t freeBytes = -1;  // free bytes when mapped; -1: capacity minus what the
                                // directory holds, or the host figure without capacity
};

constexpr int kDriveZ = 25;  // 0-based drive numbers: 0 = A:, 25 = Z:

// Maps (or remaps) a drive letter. Z: always stays the host root. Returns false
// for a letter outside A..Y.
bool MapDrive(char letter, const DriveConfig& config);
void UnmapDrive(char letter);
// Changes the disk in a mapped drive: points it at another host directory, or
// at none (hostDir null or empty: no disk). The free figure is measured anew.
bool InsertDisk(char letter, const char* hostDir);
// Forgets every mapping but Z:, then applies STUB16_DRIVES again.
void ResetDrives();
// Parses a STUB16_DRIVES value and applies it; false (and nothing applied) on a
// syntax error. Format: entries separated by ';', each
//   LETTER=HOSTDIR[,removable|fixed][,capacity=N][,free=N]
// N is a byte count with an optional K, M or G suffix (powers of 1024).
bool ApplyDriveSpec(const char* spec);
// The configuration of a drive, or false when it is not mapped.
bool DriveInfo(int drive, DriveConfig* out);
int CurrentDrive();  // 0-based; Z:

// Windows' GetDriveType for a 0-based drive number: 0 unknown / not mapped,
// 2 removable, 3 fixed.
unsigned GetDriveType(int drive);
// Windows' SetErrorMode: stores the mode, returns the previous one.
unsigned SetErrorMode(unsigned mode);

// ---------------------------------------------------------------------------
// Paths. A DOS path has an optional "X:" drive, "\" or "/" between components.
// Each component resolves to the existing host entry of that name, else to one
// whose name matches without regard to ASCII case, else to the name as given.

constexpr std::size_t kMaxHostPath = 4096;

// DOS path -> host path. False when the drive is not mapped, holds no disk,
// or the result would exceed kMaxHostPath.
bool ToHostPath(const char* dosPath, std::string& hostPath);
// Host path -> DOS path: absolute host paths become "Z:\...", relative ones
// keep their relative form with backslashes. Case is kept.
std::string FromHostPath(const char* hostPath);
// Current directory of a drive as a DOS path: "Z:\home\x"; "C:\" for a mapped
// drive (its current directory is always its root). False for an unmapped drive.
bool CurrentDirectory(int drive, std::string& dosDir);
// A hold on the current directory: while one lasts (holds nest), the caller
// promises that the process does not change its current directory. Its path
// is then asked of the system once, when the first hold begins, and the
// directories that relative paths were resolved through are trusted as those
// of absolute paths are (once looked at in the hold), instead of being looked
// at again for every path: for a span that names many files below the
// current directory, as an add of a tree does. Only the thread that
// resolves paths may take one.
void HoldCurrentDirectory();
void ReleaseCurrentDirectory();
class CurrentDirectoryHold {
 public:
  CurrentDirectoryHold() { HoldCurrentDirectory(); }
  ~CurrentDirectoryHold() { ReleaseCurrentDirectory(); }
  CurrentDirectoryHold(const CurrentDirectoryHold&) = delete;
  CurrentDirectoryHold& operator=(const CurrentDirectoryHold&) = delete;
};
// With this on, a component that exists in no letter case resolves with its
// ASCII letters in lower case, so what is made of it gets a lower-case name;
// existing entries are found as always. For names that come in upper case
// where it is foreign on the host. Off: such names are made as spelt.
void SetLowerCaseNewNames(bool on);

// ---------------------------------------------------------------------------
// File status, attributes, directories.

struct Stat {
  bool isDirectory = false;
  bool readOnly = false;    // no owner write permission
  bool executable = false;  // a regular file with owner execute permission
  std::uint64_t size = 0;
  std::int64_t mtime = 0;   // seconds since 1970 UTC, as DOS would report it:
                            // local time cut to two seconds, converted back
};

int StatPath(const char* dosPath, Stat* out);  // 0, or -1 when missing
// access(): mode 0 existence, 2 write, 4 read, 6 read and write. A file
// without owner write permission is never writable here, also for root.
bool Access(const char* dosPath, int mode);
int MakeDirectory(const char* dosPath);     // 0 or -1
int RemoveDirectory(const char* dosPath);   // 0 or -1 (must be empty)
int RemoveFile(const char* dosPath);        // 0 or -1; a read-only file is refused as on DOS
// Consulted by RemoveFile before it removes a file: a guard answering true
// ("busy") refuses the removal, as Windows refuses to delete a file that a
// running program uses. Null removes the guard.
using RemoveGuard = bool (*)(const char* hostPath);
void SetRemoveGuard(RemoveGuard guard);
int Rename(const char* from, const char* to);   // 0 or -1; fails when `to` exists, as on DOS
// Puts `from` in place of `to` in one step (`to` may exist and is replaced;
// a read-only `to` is refused). 0 or -1. Nothing is synced: as tar and unzip
// leave extracted files, the system writes them out in its own time.
int Replace(const char* from, const char* to);
// Replace for a file that must survive a crash of the machine once it is in
// place (an archive replacing the old one): `from` is synced before the
// rename (when that fails nothing is replaced) and the directory after it;
// -1 after a completed rename means only that the directory could not be
// synced: `to` is the new file but may not survive a crash of the machine.
int ReplaceDurably(const char* from, const char* to);
// Sets the modification time from seconds since 1970 UTC: converted to local
// time, cut to two seconds, within the DOS date range (1980..2107); a
// read-only file is refused. 0 or -1.
int SetFileTime(const char* dosPath, std::int64_t utc);
// Sets a DOS mode: owner write (0x80) clear makes the file read-only, set makes
// it writable; owner execute (0x40) also sets or clears the host's execute bits.
int SetMode(const char* dosPath, std::uint16_t mode);

struct DirEntry {
  std::string name;
  bool isDirectory = false;
};
// Regular files and directories of a directory, sorted by name (bytewise), "."
// and ".." left out. Symbolic links are never followed into a directory: a
// link to a directory is not listed; a link to a regular file is listed as a
// file. False when the directory cannot be read.
bool ListDirectory(const char* dosDir, std::vector<DirEntry>& out);

// ---------------------------------------------------------------------------
// Space. Figures are in bytes; a drive with configured figures reports them.

// Free and total bytes of a drive's root file system. False when the drive is
// unmapped or holds no disk.
bool DiskSpace(int drive, std::int64_t* freeBytes, std::int64_t* totalBytes);
// Free bytes of the file system that holds (or will hold) a path: measured at
// the nearest existing ancestor. False when the drive is unmapped or empty.
bool PathFreeSpace(const char* dosPath, std::int64_t* freeBytes);

// ---------------------------------------------------------------------------
// Local time. Follows TZ through the C library; with TZ unset the zone is
// 8 hours west of UTC with daylight saving time (PST/PDT, US rules), the
// default of the runtime the launcher's packages were made for. A tool of
// this host calls UseHostTimeZone() first: TZ unset then means the host's
// own zone (/etc/localtime), as for every other program here.
void UseHostTimeZone(bool on = true);

struct LocalTime {
  int year = 1980;  // full year
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0, minute = 0, second = 0;
};
bool UtcToLocal(std::int64_t utc, LocalTime* out);
bool LocalToUtc(const LocalTime& local, std::int64_t* utc);

// ---------------------------------------------------------------------------
// Byte streams: buffered binary files, the stand-in for the C runtime's FILE.
// Modes as fopen: "rb", "wb", "ab", "r+b", "w+b", "a+b". Every failed or short
// write, flush or close is reported.

struct Stream;  // defined in host_stream.h, for callers that need inline byte access

// Null on failure; the stream and its buffer are one allocation from Alloc,
// so a fault plan can make Open fail as well.
Stream* Open(const char* dosPath, const char* mode);
std::size_t Read(Stream* s, void* buffer, std::size_t count);
std::size_t Write(Stream* s, const void* buffer, std::size_t count);
int GetByte(Stream* s);            // 0..255, or -1 at end or on error
int PutByte(Stream* s, int byte);  // the byte, or -1 on error
std::int64_t Tell(Stream* s);      // -1 on error
int Seek(Stream* s, std::int64_t offset, int origin);  // 0 or -1; origin 0/1/2
bool AtEnd(Stream* s);             // end-of-file indicator
bool HasError(Stream* s);          // error indicator
int Flush(Stream* s);              // 0 or -1
int Close(Stream* s);              // 0 or -1 (a failed flush or close); always frees s
// SetFileTime and SetMode for the file a stream writes, through the open
// file: its buffered bytes are written out first, so that the time is not
// moved by them, and a file finished this way can be put in place with its
// time and mode already on it. 0 or -1; SetStreamMode answers 1 where this
// host cannot give that mode to an open file, for the caller to set it by
// path (SetMode) once the file is closed.
int SetStreamTime(Stream* s, std::int64_t utc);
int SetStreamMode(Stream* s, std::uint16_t mode);
int FlushAll();                    // 0, or -1 when any open stream failed to flush
// Cuts the file at a DOS path to `length` bytes (a shorter file stays as it
// is). `expectedSize` is the size its writer knows the file to have; a file
// of another size is left alone. 0 or -1.
int TruncateFile(const char* dosPath, std::int64_t length, std::int64_t expectedSize);

// Files written ahead: bytes put on disk, by any thread, before the file
// they belong in has been made. An unnamed file lies on the file system of
// a directory and vanishes with the process (or when dropped) unless a
// stream adopts it. CreateUnnamedFile and AdoptUnnamedFile on the thread of
// the streams; WriteUnnamedFile from any one thread at a time.
struct UnnamedFile;
// Null where the host cannot make one in that directory (none there, no
// support, a drive with a size budget, an I/O hook set: the hook and the
// budget see every byte written, which these writes would pass by).
UnnamedFile* CreateUnnamedFile(const char* dosDirectory);
// Appends; the count written, less than asked on a failure, which records
// no cause: the file is of no more use and the bytes are written the usual
// way.
std::size_t WriteUnnamedFile(UnnamedFile* f, const void* bytes, std::size_t count);
// A stream opened to write a new file, nothing written to it yet, takes the
// unnamed file's bytes: the file at the stream's path is replaced by it and
// the stream goes on behind them, as if it had written them. False when that
// cannot be done (another file system, say), with nothing changed.
bool AdoptUnnamedFile(Stream* s, UnnamedFile* f);
void DropUnnamedFile(UnnamedFile* f);  // null allowed

// ---------------------------------------------------------------------------
// wsprintf: %d %i %u %x %X (with h and l sizes) %s %c %%, flags "-" "0" "#",
// width and precision; at most 1024 bytes are written, the NUL included.
// Returns the length. The stand-in's wsprintf is this formatter too.
int FormatString(char* out, const char* format, ...);
// How %l conversions take their argument: as C's long, or as Windows' 32-bit
// LONG (the stand-in's wsprintf).
enum class LongArgs { Native, Win32 };
int FormatStringV(char* out, const char* format, std::va_list args, LongArgs longs = LongArgs::Native);

// ---------------------------------------------------------------------------
// Causes and injected faults.

// The system's reason for the last failed host call of this process and the
// host path it concerned, so that a caller reporting a failure can name both
// ("/x/a.arq: No space left on device"). Every failing call that reaches the
// operating system records it; code 0 means none was recorded since the last
// ClearLastError.
struct HostError {
  int code = 0;      // an errno value
  std::string path;  // host path; may be empty
};
HostError LastError();
void ClearLastError();

// Makes the data of a file durable: fsync of the file, then of the directory
// that holds it. 0 or -1. ReplaceDurably does this for `from` before it puts
// it in place and for the directory afterwards, so an archive that replaced
// another survives a crash of the machine.
int SyncFile(const char* dosPath);

// I/O fault injection, the way tests reach every failure path of the system
// calls below. The hook is consulted before each such call; returning a
// non-zero errno value makes the call fail with it (without doing it).
// For Write, the hook may instead lower *count (leaving 0 returned) to make
// the call write only that many bytes: a short write. *count is the number of
// bytes asked for Read and Write, 0 for the others. A failed Close still
// releases the file, as a close that fails does. Null removes the hook.
enum class IoCall { Open, Read, Write, Seek, Close, Sync, Rename, Remove, MakeDir, RemoveDir };
using IoHook = int (*)(IoCall call, const char* hostPath, std::size_t* count);
void SetIoHook(IoHook hook);

// ---------------------------------------------------------------------------
// Memory: one allocator for the whole engine, with fault injection.

void* Alloc(std::size_t size);  // null on failure
void Free(void* p);             // null allowed

// Makes allocations fail: the ones numbered first .. first + count - 1,
// counted from this call (first = 1 is the very next allocation). count 0
// turns the plan off.
void FailAllocations(std::uint64_t first, std::uint64_t count = 1);
// A hook consulted for every allocation (size, its number since the process
// started); returning true makes it fail. Null removes it.
using AllocHook = bool (*)(std::size_t size, std::uint64_t index);
void SetAllocHook(AllocHook hook);
std::uint64_t AllocationCount();  // allocations attempted since the process started
// Blocks Alloc handed out that Free has not taken back: a run that ends where
// it started has leaked nothing through this allocator.
std::uint64_t LiveAllocations();

// ---------------------------------------------------------------------------
// Threads: the engine's jobs run on worker threads that must never take a
// signal meant for the engine's thread (a Ctrl-C at a question has to
// interrupt the read that waits for the answer).

// Blocks every signal in the calling thread until the guard ends, so that
// threads started meanwhile take none; then the caller's mask is back.
class WorkerSignalGuard {
 public:
  WorkerSignalGuard();
  ~WorkerSignalGuard();
  WorkerSignalGuard(const WorkerSignalGuard&) = delete;
  WorkerSignalGuard& operator=(const WorkerSignalGuard&) = delete;

 private:
  alignas(8) unsigned char saved_[128];  // the host's saved mask
  bool held_ = false;
};

}  // namespace stub16::host
