// Free and total space. A drive with figures reports them (less what it holds
// now); any other drive asks the file system that holds the path, since one
// drive spans several of them (Z: is "/" on a POSIX host; on Windows a drive's
// directories may be mount points of further volumes).
#include "platform/common/native.h"

namespace stub16::host {
namespace {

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

bool PathFreeSpace(const char* dosPath, std::int64_t* freeBytes) {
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
  // The nearest existing ancestor is where a new file would be put.
  return native::VolumeFigures(native::ExistingAncestor(r.host), freeBytes, nullptr);
}

}  // namespace stub16::host
