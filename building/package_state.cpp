// The packaging side's process-wide state: the package record and the
// package file it names.
#include "building/package.h"
#include "building/package_internal.h"
#include "services/services.h"

namespace stub16 {

namespace {

MemberRecord ClosedRecord() {
  MemberRecord record = FreshRecord();
  record.inputHandle = record.outputHandle = -1;
  return record;
}

struct PackageState {
  MemberRecord record = ClosedRecord();
  bool open = false;  // the handles are a package file this side opened
};

PackageState g_package;

void Forget() {
  g_package.record = ClosedRecord();
  g_package.open = false;
}

}  // namespace

MemberRecord* PackageRecord() { return &g_package.record; }

std::int16_t OpenPackage(const char* path) {
  if (g_package.open) return kErrAlreadyOpen;
  if (path == nullptr || *path == '\0') return kErrBadArgument;
  // Reading and writing without append mode: every header is written where
  // the file stands, over the old end-of-archive record.
  const std::int16_t handle = FileOpen(path, kOpenRead | kOpenWrite);
  if (handle < 0) return kErrBadHandle;
  Forget();
  g_package.record.inputHandle = g_package.record.outputHandle = handle;
  g_package.open = true;
  return 0;
}

std::int16_t ClosePackage() {
  std::int16_t result = 0;
  if (g_package.open && FileClose(g_package.record.outputHandle) != 0) result = kErrFailed;
  Forget();
  return result;
}

void ResetPackageForTests() { Forget(); }

}  // namespace stub16
