// Free and total space. A drive with figures reports them (less what it holds
// now); any other drive asks the volume that holds the path
// (GetDiskFreeSpaceEx), since one drive's directories may be mount points of
// further volumes.
#include <windows.h>

#include "platform/windows/internal.h"

namespace stub16::host {
namespace {

bool HostFigures(const std::string& hostPath, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  std::string dir = hostPath;
  // The call wants a directory; a trailing backslash is what it documents.
  if (!dir.empty() && !windows::IsSeparator(dir.back())) dir += '\\';
  ULARGE_INTEGER available, total;
  if (!GetDiskFreeSpaceExW(windows::ApiPath(dir).c_str(), &available, &total, nullptr)) {
    windows::Failed(hostPath);
    return false;
  }
  if (freeBytes) *freeBytes = static_cast<std::int64_t>(available.QuadPart);
  if (totalBytes) *totalBytes = static_cast<std::int64_t>(total.QuadPart);
  return true;
}

bool IsDirectory(const std::string& hostPath) {
  windows::Entry e;
  return windows::Query(hostPath, true, &e) && e.isDirectory;
}

// The budget brought up to date: files changed behind this layer's back count
// as well as its own writes.
bool BudgetFree(const std::string& root, windows::DiskBudget& budget, std::int64_t* freeBytes) {
  std::int64_t used = windows::MeasureTree(root);
  if (used < 0) return false;
  budget.used = used;
  *freeBytes = budget.Free();
  return true;
}

}  // namespace

bool DiskSpace(int drive, std::int64_t* freeBytes, std::int64_t* totalBytes) {
  std::string root;
  DriveConfig config;
  if (!windows::DriveRoot(drive, &root) || !DriveInfo(drive, &config) || !IsDirectory(root)) return false;
  std::int64_t hostFree = 0, hostTotal = 0;
  auto budget = windows::BudgetOfDrive(drive);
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
  windows::Resolved r;
  if (!windows::Resolve(dosPath, &r)) return false;
  std::string root;
  if (!windows::DriveRoot(r.drive, &root)) return false;
  if (auto budget = windows::BudgetOfDrive(r.drive)) {
    std::int64_t free = 0;
    if (!IsDirectory(root) || !BudgetFree(root, *budget, &free)) return false;
    if (freeBytes) *freeBytes = free;
    return true;
  }
  // The nearest existing directory is where a new file would be put.
  std::string path = r.host;
  while (!IsDirectory(path)) {
    const std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string::npos) {
      path.assign(1, '.');  // not `= "."`: g++ 12 at -O2 reports a false overlap (-Wrestrict)
      break;
    }
    // "C:\x" -> "C:\", "\x" -> "\": a root keeps its separator.
    const bool atRoot = sep == 0 || (sep == 2 && path[1] == ':');
    path.resize(atRoot ? sep + 1 : sep);
    if (atRoot) break;
  }
  return HostFigures(path, freeBytes, nullptr);
}

}  // namespace stub16::host
