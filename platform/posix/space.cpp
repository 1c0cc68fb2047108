// Free and total space. A drive with figures reports them (less what it holds
// now); any other drive asks the file system that holds the path, since Z:
// spans several of them.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/posix/internal.h"

namespace stub16::host {
namespace {

bool HostFigures(const std::string& hostPath, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  struct statvfs v;
  if (statvfs(hostPath.c_str(), &v) != 0) return false;
  std::int64_t unit = static_cast<std::int64_t>(v.f_frsize ? v.f_frsize : v.f_bsize);
  if (freeBytes) *freeBytes = static_cast<std::int64_t>(v.f_bavail) * unit;
  if (totalBytes) *totalBytes = static_cast<std::int64_t>(v.f_blocks) * unit;
  return true;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The budget brought up to date: files changed behind this layer's back count
// as well as its own writes.
bool BudgetFree(const std::string& root, posix::DiskBudget& budget, std::int64_t* freeBytes) {
  std::int64_t used = posix::MeasureTree(root);
  if (used < 0) return false;
  budget.used = used;
  *freeBytes = budget.Free();
  return true;
}

}  // namespace

bool DiskSpace(int drive, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  std::string root;
  DriveConfig config;
  if (!posix::DriveRoot(drive, &root) || !DriveInfo(drive, &config) || !IsDirectory(root)) return false;
  std::int64_t hostFree = 0, hostTotal = 0;
  auto budget = posix::BudgetOfDrive(drive);
  if (!budget) {
    if (!HostFigures(root, &hostFree, &hostTotal)) return false;
    if (freeBytes) *freeBytes = hostFree;
    if (totalBytes) *totalBytes = hostTotal;
    return true;
  }
  std::int64_t free = 0;
  if (!BudgetFree(root, *budget, &free)) return false;
  if (config.capacity < 0 && !HostFigures(root, nullptr, &hostTotal)) return false;
  if (freeBytes) *freeBytes = free;
  if (totalBytes) *totalBytes = config.capacity >= 0 ? config.capacity : hostTotal;
  return true;
}

bool PathFreeSpace(const char* dosPath, std::int64_t* freeBytes) {
  posix::Resolved r;
  if (!posix::Resolve(dosPath, &r)) return false;
  std::string root;
  if (!posix::DriveRoot(r.drive, &root)) return false;
  if (auto budget = posix::BudgetOfDrive(r.drive)) {
    std::int64_t free = 0;
    if (!IsDirectory(root) || !BudgetFree(root, *budget, &free)) return false;
    if (freeBytes) *freeBytes = free;
    return true;
  }
  // The nearest existing ancestor is where a new file would be put.
  std::string path = r.host;
  struct stat st;
  while (stat(path.c_str(), &st) != 0) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
      path.clear();
      path.push_back('.');
    } else {
      path.resize(slash == 0 ? 1 : slash);
    }
    if (path == "." || path == "/") break;
  }
  return HostFigures(path, freeBytes, nullptr);
}

}  // namespace stub16::host
