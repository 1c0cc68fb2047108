// Free and total space. A drive with figures reports them (less what it holds
// now); any other drive asks the file system that holds the path, since one
// drive spans several of them (Z: is "/" on a POSIX host; on Windows a drive's
// directories may be mount points of further volumes).
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/common/native.h"

namespace stub16::host {
namespace {

// Bytes this process has written to files since it started.
std::atomic<std::int64_t> g_written{0};

// The last free-space figure asked of the file system for a directory named
// by an absolute DOS path, and the host directory it was asked for. A run
// that puts many files into one directory would otherwise resolve the path,
// look for its nearest existing directory and ask the file system once per
// file. For a second the figure less what was written since stands in while
// it is at least kAlwaysEnough: more than any member can need (its 32-bit
// size and its 32-bit packed size together), so every check it answers
// passes as it would have with the file system's own figure. A smaller one,
// where a check could go either way, is asked of the file system afresh each
// time, for the directory found before.
struct FreeMemo {
  bool valid = false;
  int drive = 0;
  std::string root;
  std::string directory;
  std::string ancestor;  // the host directory asked
  std::int64_t free = 0;
  std::int64_t writtenAt = 0;
  std::chrono::steady_clock::time_point at;
};

constexpr std::int64_t kAlwaysEnough = std::int64_t{8} << 30;
constexpr auto kMemoLife = std::chrono::seconds(1);

std::mutex g_memoLock;
FreeMemo g_memo;

// The directory part of an absolute DOS path (drive, root and all), or false
// for a relative path, whose meaning moves with the current directory.
bool AbsoluteDirectory(const char* dosPath, int* drive, std::string* directory) {
  const char* p = dosPath;
  if (!common::SplitDrive(p, CurrentDrive(), drive) || !common::IsSeparator(*p)) return false;
  const char* last = p;
  for (const char* c = p; *c; ++c) {
    if (common::IsSeparator(*c)) last = c;
  }
  directory->assign(dosPath, static_cast<std::size_t>(last - dosPath));
  return true;
}

// The budget brought up to date: files changed behind this layer's back count
// as well as its own writes.
bool BudgetFree(const std::string& root, common::DiskBudget& budget, std::int64_t* freeBytes) {
  std::int64_t used = native::MeasureTree(root);
  if (used < 0) return false;
  budget.used = used;
  *freeBytes = budget.Free();
  return true;
}

}  // namespace

bool DiskSpace(int drive, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  std::string root;
  DriveConfig config;
  if (!common::DriveRoot(drive, &root) || !DriveInfo(drive, &config) || !native::IsDirectory(root)) return false;
  std::int64_t hostFree = 0, hostTotal = 0;
  auto budget = common::BudgetOfDrive(drive);
  if (!budget) {
    if (!native::VolumeFigures(root, &hostFree, &hostTotal)) return false;
    if (freeBytes) *freeBytes = hostFree;
    if (totalBytes) *totalBytes = hostTotal;
    return true;
  }
  std::int64_t free = 0;
  if (!BudgetFree(root, *budget, &free)) return false;
  if (config.capacity < 0 && !native::VolumeFigures(root, nullptr, &hostTotal)) return false;
  if (freeBytes) *freeBytes = free;
  if (totalBytes) *totalBytes = config.capacity >= 0 ? config.capacity : hostTotal;
  return true;
}

namespace common {

void NoteBytesWritten(long long count) {
  if (count > 0) g_written.fetch_add(count, std::memory_order_relaxed);
}

}  // namespace common

bool PathFreeSpace(const char* dosPath, std::int64_t* freeBytes) {
  if (!dosPath) return false;
  int memoDrive = 0;
  std::string memoDir, memoRoot;
  const bool memoable = AbsoluteDirectory(dosPath, &memoDrive, &memoDir) && !common::BudgetOfDrive(memoDrive) &&
                        common::DriveRoot(memoDrive, &memoRoot);
  if (memoable) {
    std::lock_guard<std::mutex> lock(g_memoLock);
    if (g_memo.valid && g_memo.drive == memoDrive && g_memo.directory == memoDir && g_memo.root == memoRoot &&
        std::chrono::steady_clock::now() - g_memo.at < kMemoLife) {
      const std::int64_t written = g_written.load(std::memory_order_relaxed);
      const std::int64_t estimate = g_memo.free - (written - g_memo.writtenAt);
      std::int64_t free = 0;
      if (estimate >= kAlwaysEnough) {
        if (freeBytes) *freeBytes = estimate;
        return true;
      }
      if (native::VolumeFigures(g_memo.ancestor, &free, nullptr)) {
        g_memo.free = free;
        g_memo.writtenAt = written;
        if (freeBytes) *freeBytes = free;
        return true;
      }
      g_memo.valid = false;
    }
  }
  common::Resolved r;
  if (!native::Resolve(dosPath, &r)) return false;
  std::string root;
  if (!common::DriveRoot(r.drive, &root)) return false;
  if (auto budget = common::BudgetOfDrive(r.drive)) {
    std::int64_t free = 0;
    if (!native::IsDirectory(root) || !BudgetFree(root, *budget, &free)) return false;
    if (freeBytes) *freeBytes = free;
    return true;
  }
  // The nearest existing ancestor is where a new file would be put; a path
  // resolution found absent starts the search at its parent.
  const std::int64_t writtenBefore = g_written.load(std::memory_order_relaxed);
  std::int64_t free = 0;
  const std::string& from = r.known == common::Resolved::Known::Absent ? r.Parent() : r.host;
  std::string ancestor = native::ExistingAncestor(from);
  if (!native::VolumeFigures(ancestor, &free, nullptr)) return false;
  if (memoable) {
    std::lock_guard<std::mutex> lock(g_memoLock);
    g_memo = FreeMemo{true,          memoDrive, memoRoot, memoDir, std::move(ancestor), free, writtenBefore,
                      std::chrono::steady_clock::now()};
  }
  if (freeBytes) *freeBytes = free;
  return true;
}

}  // namespace stub16::host
