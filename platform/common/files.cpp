// File status, attributes and directory operations with DOS rules: the
// read-only attribute is enforced by this layer itself (so it holds for root
// as well), a drive's root is never removed or renamed, and the refusals of
// our own carry the reason the system would give. The host folders make the
// calls themselves (native.h).
#include <algorithm>
#include <cerrno>

#include "platform/common/native.h"

namespace stub16::host {
namespace {

using common::Entry;
using common::Refuse;
using common::Resolved;

RemoveGuard g_removeGuard = nullptr;

}  // namespace

int StatPath(const char* dosPath, Stat* out) {
  Resolved r;
  Entry e;
  if (!out || !native::Resolve(dosPath, &r) || !native::StatOf(r, &e)) return -1;
  out->isDirectory = e.isDirectory;
  out->readOnly = e.readOnly;
  out->executable = !e.isDirectory && native::Executable(r, e);
  out->size = e.isDirectory ? 0 : e.size;
  std::int64_t mtime = 0;
  if (!common::DosFileTime(e.mtime, &mtime)) return -1;
  out->mtime = mtime;
  return 0;
}

bool Access(const char* dosPath, int mode) {
  Resolved r;
  Entry e;
  if (!native::Resolve(dosPath, &r) || !native::StatOf(r, &e)) return false;
  if ((mode & 2) != 0 && e.readOnly) return false;
  return native::AccessAllowed(r, mode);
}

int MakeDirectory(const char* dosPath) {
  Resolved r;
  if (!native::Resolve(dosPath, &r) || r.isRoot) return -1;
  if (common::InjectedFault(IoCall::MakeDir, r.host)) return -1;
  return native::MakeDir(r);
}

int RemoveDirectory(const char* dosPath) {
  Resolved r;
  // A drive's root is never removed, as on DOS.
  if (!native::Resolve(dosPath, &r) || r.isRoot) return -1;
  if (common::InjectedFault(IoCall::RemoveDir, r.host)) return -1;
  return native::RemoveDir(r);
}

void SetRemoveGuard(RemoveGuard guard) { g_removeGuard = guard; }

int RemoveFile(const char* dosPath) {
  Resolved r;
  Entry link, target;
  // A link to a directory is removed as the link itself; a directory never.
  if (!native::Resolve(dosPath, &r) || !native::LinkStatOf(r, &link) || (link.isDirectory && !link.isLink)) return -1;
  if (native::StatOf(r, &target) && target.readOnly) return Refuse(EACCES, r.host);
  if (g_removeGuard && g_removeGuard(r.host.c_str())) return Refuse(EBUSY, r.host);
  if (common::InjectedFault(IoCall::Remove, r.host)) return -1;
  if (native::RemoveEntry(r, link) != 0) return -1;
  common::Shrink(r.drive, link);
  return 0;
}

int Rename(const char* from, const char* to) {
  Resolved a, b;
  Entry ea, eb;
  if (!native::Resolve(from, &a) || !native::Resolve(to, &b) || a.drive != b.drive || a.isRoot || b.isRoot) return -1;
  if (!native::LinkStatOf(a, &ea)) return -1;
  if (!native::RenamesAsItself(ea)) return Refuse(EACCES, a.host);
  std::string target = b.host;
  bool caseOnly = false;
  if (native::LinkStatOf(b, &eb)) {
    // Only a change of case may rename onto the name's own entry.
    if (a.host != b.host || b.Leaf() == b.given || !native::SameEntry(a, ea, b, eb)) return Refuse(EEXIST, b.host);
    target = b.host.substr(0, b.leaf) + b.given;
    caseOnly = true;
  }
  if (common::InjectedFault(IoCall::Rename, a.host)) return -1;
  return native::RenameEntry(a, b, target, caseOnly);
}

namespace {

// Replace and ReplaceDurably: the same steps, the syncs only for the durable form.
int ReplaceFile(const char* from, const char* to, bool durable) {
  Resolved a, b;
  Entry ea, eb;
  if (!native::Resolve(from, &a) || !native::Resolve(to, &b) || a.drive != b.drive || b.isRoot) return -1;
  if (!native::LinkStatOf(a, &ea) || ea.isDirectory) return -1;
  const bool replacing = native::LinkStatOf(b, &eb);
  if (replacing) {
    Entry target;
    if (eb.isDirectory) return Refuse(EISDIR, b.host);
    if (native::StatOf(b, &target) && target.readOnly) return Refuse(EACCES, b.host);
    if (native::SameEntry(a, ea, b, eb)) return 0;
  }
  // Durably, the new file's data reaches the disk before its name replaces
  // the old one, and the directory after: a crash of the machine then leaves
  // the old file or the whole new one, never a new name over missing data.
  if (durable && !common::SyncHostPath(a.host, false)) return -1;
  if (common::InjectedFault(IoCall::Rename, a.host)) return -1;
  if (native::MoveOver(a, b, replacing, durable) != 0) return -1;
  if (replacing) common::Shrink(b.drive, eb);
  if (!durable) return 0;
  bool synced = common::SyncHostPath(b.Parent(), true);
  if (synced && a.Parent() != b.Parent()) synced = common::SyncHostPath(a.Parent(), true);
  return synced ? 0 : -1;
}

}  // namespace

int Replace(const char* from, const char* to) { return ReplaceFile(from, to, false); }

int ReplaceDurably(const char* from, const char* to) { return ReplaceFile(from, to, true); }

int SetFileTime(const char* dosPath, std::int64_t utc) {
  Resolved r;
  Entry e;
  if (!native::Resolve(dosPath, &r) || !native::StatOf(r, &e)) return -1;
  // DOS sets the time through a handle open for writing: no directories, no
  // read-only files.
  if (e.isDirectory || e.readOnly) return -1;
  std::int64_t dosTime = 0;
  if (!common::DosFileTime(utc, &dosTime)) return -1;
  return native::SetModified(r, dosTime);
}

int SetMode(const char* dosPath, std::uint16_t mode) {
  Resolved r;
  Entry e;
  if (!native::Resolve(dosPath, &r) || !native::StatOf(r, &e)) return -1;
  // A read-only or non-searchable directory would stop extraction into it,
  // which DOS never does: directories keep their host permissions.
  if (e.isDirectory) return 0;
  return native::SetDosMode(r, e, mode);
}

bool ListDirectory(const char* dosDir, std::vector<DirEntry>& out) {
  out.clear();
  Resolved r;
  if (!native::Resolve(dosDir, &r)) return false;
  if (common::InjectedFault(IoCall::Open, r.host)) return false;
  if (!native::ListEntries(r, out)) return false;
  std::sort(out.begin(), out.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
  return true;
}

}  // namespace stub16::host
