// The drive table: A: .. Y: mapped to host directories, from the API or from
// STUB16_DRIVES, beside the drives the system itself has (on a POSIX host only
// Z:, the root; on Windows its lettered drives, which a mapping hides).
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/native.h"

namespace stub16::host {
namespace common {
namespace {

// One letter's mapping. A mapped slot with an empty config.root is a drive without a disk: it
// still hides the system's drive of that letter, and DriveRoot fails for it.
struct DriveSlot {
  bool mapped = false;
  DriveConfig config;
  std::shared_ptr<DiskBudget> budget;  // null: unlimited or no disk
};

// The slots end before index kDriveZ, so Z: has none. Code that indexes them must check drive <
// kDriveZ first, even where Z: itself is a valid drive.
struct DriveTable {
  bool ready = false;
  DriveSlot slots[kDriveZ];
  unsigned errorMode = 0;
};

DriveTable& Table() {
  static DriveTable table;
  return table;
}

// Either case is taken, so 'b' and 'B' both give 1. Z and non-letters give -1, which is how
// mapping calls refuse them.
int DriveOfLetter(char letter) {
  char up = FoldAscii(letter);
  if (up < 'A' || up >= 'A' + kDriveZ) return -1;
  return up - 'A';
}

// A fresh budget for the disk now in the drive: what the directory holds is
// measured, the limit follows from the configured figures.
std::shared_ptr<DiskBudget> NewBudget(const DriveConfig& c) {
  // A negative figure counts as not configured; with neither figure set, the drive has no limit.
  if (c.root.empty() || (c.capacity < 0 && c.freeBytes < 0)) return nullptr;
  auto budget = std::make_shared<DiskBudget>();
  std::int64_t used = native::MeasureTree(c.root);
  budget->used = used < 0 ? 0 : used;
  // Free bytes count on top of what is already there, but capacity caps the sum: with 300 used,
  // 500 free and a capacity of 600, the limit is 800 cut to 600, leaving 300.
  if (c.freeBytes >= 0) {
    budget->limit = budget->used + c.freeBytes;
    if (c.capacity >= 0 && budget->limit > c.capacity) budget->limit = c.capacity;
  } else {
    budget->limit = c.capacity;
  }
  return budget;
}

// ---- STUB16_DRIVES ----------------------------------------------------------

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// Reads decimal digits with an optional K, M or G, so "720K" gives 737280. Signs, inner blanks and
// a bare suffix are refused, and *out is written only on success.
bool ParseBytes(std::string_view text, std::int64_t* out) {
  if (text.empty()) return false;
  std::int64_t scale = 1;
  switch (FoldAscii(text.back())) {
    case 'K': scale = std::int64_t{1} << 10; break;
    case 'M': scale = std::int64_t{1} << 20; break;
    case 'G': scale = std::int64_t{1} << 30; break;
    default: break;
  }
  if (scale != 1) text.remove_suffix(1);
  if (text.empty()) return false;
  constexpr std::int64_t kMax = INT64_MAX;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Tested before multiplying, so value never overflows: after 922337203685477580 a final 7
    // still fits INT64_MAX, while an 8 is refused.
    if (value > (kMax - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMax / scale) return false;
  *out = value * scale;
  return true;
}

// Parses one entry such as "B=/disk, removable, capacity=720K". Only the first '=' splits off the
// letter, so the directory may contain one, but a comma ends it. An empty directory is accepted
// and gives a drive without a disk. On failure the outputs may be half filled, so the caller must
// drop them.
bool ParseEntry(std::string_view entry, char* letter, DriveConfig* config) {
  std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view name = Trim(entry.substr(0, eq));
  if (name.size() != 1 || DriveOfLetter(name[0]) < 0) return false;
  *letter = name[0];
  std::string_view rest = entry.substr(eq + 1);
  std::size_t comma = rest.find(',');
  config->root = std::string(Trim(rest.substr(0, comma)));
  while (comma != std::string_view::npos) {
    rest = rest.substr(comma + 1);
    comma = rest.find(',');
    std::string_view option = Trim(rest.substr(0, comma));
    std::size_t oeq = option.find('=');
    std::string_view key = Trim(option.substr(0, oeq));
    if (oeq == std::string_view::npos) {
      if (SameWord(key, "removable")) {
        config->kind = DriveKind::Removable;
      } else if (SameWord(key, "fixed")) {
        config->kind = DriveKind::Fixed;
      } else {
        return false;
      }
      continue;
    }
    std::string_view value = Trim(option.substr(oeq + 1));
    std::int64_t bytes = 0;
    if (!ParseBytes(value, &bytes)) return false;
    if (SameWord(key, "capacity")) {
      config->capacity = bytes;
    } else if (SameWord(key, "free")) {
      config->freeBytes = bytes;
    } else {
      return false;
    }
  }
  return true;
}

// Parses every entry before mapping the first, so an error in the last leaves the table untouched.
// Empty entries are skipped, a letter given twice keeps its later mapping, and drives not named
// stay as they were.
bool ApplySpecNow(const char* spec) {
  if (!spec) return false;
  std::vector<std::pair<char, DriveConfig>> entries;
  std::string_view rest(spec);
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view entry = Trim(rest.substr(0, semi));
    if (!entry.empty()) {
      std::pair<char, DriveConfig> parsed;
      if (!ParseEntry(entry, &parsed.first, &parsed.second)) return false;
      entries.push_back(std::move(parsed));
    }
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  for (const auto& [letter, config] : entries) MapDrive(letter, config);
  return true;
}

}  // namespace

void EnsureDrivesReady() {
  DriveTable& t = Table();
  if (t.ready) return;
  // Must be set before the setting is applied: MapDrive calls back into this function and would
  // otherwise recurse without end.
  t.ready = true;
  // A malformed setting maps nothing rather than half of it.
  if (const char* env = std::getenv("STUB16_DRIVES")) ApplySpecNow(env);
}

bool IsMapped(int drive) {
  EnsureDrivesReady();
  return drive >= 0 && drive < kDriveZ && Table().slots[drive].mapped;
}

bool DriveRoot(int drive, std::string* root) {
  EnsureDrivesReady();
  // Z: passes this check, unlike in IsMapped, because the system may have it; the slot test below
  // keeps it out of the table.
  if (drive < 0 || drive > kDriveZ) return false;
  if (drive < kDriveZ && Table().slots[drive].mapped) {
    const DriveSlot& slot = Table().slots[drive];
    if (slot.config.root.empty()) return false;
    *root = slot.config.root;
    return true;
  }
  return native::SystemDriveRoot(drive, root);
}

std::shared_ptr<DiskBudget> BudgetOfDrive(int drive) {
  EnsureDrivesReady();
  if (drive < 0 || drive >= kDriveZ) return nullptr;
  return Table().slots[drive].budget;
}

// Gives a removed file's bytes back to the drive's budget. The subtraction is clamped, so removing
// 300 bytes with 100 on record leaves 0 and not a negative count.
void Shrink(int drive, const Entry& removed) {
  if (!removed.isRegular) return;
  if (auto budget = BudgetOfDrive(drive)) {
    budget->used -= std::min<std::int64_t>(budget->used, static_cast<std::int64_t>(removed.size));
  }
}

}  // namespace common

using namespace common;

bool MapDrive(char letter, const DriveConfig& config) {
  EnsureDrivesReady();
  int drive = DriveOfLetter(letter);
  if (drive < 0) return false;
  DriveSlot& slot = Table().slots[drive];
  slot.mapped = true;
  slot.config = config;
  slot.config.root = native::NormalizeRoot(config.root);
  // Comes after the root is normalized, since the budget is measured from the directory stored in
  // the slot.
  slot.budget = NewBudget(slot.config);
  return true;
}

void UnmapDrive(char letter) {
  EnsureDrivesReady();
  int drive = DriveOfLetter(letter);
  // An empty slot is unmapped, so the system's own drive of that letter shows through again.
  if (drive >= 0) Table().slots[drive] = DriveSlot{};
}

// Changes the disk but keeps the drive's kind and configured figures; the budget is measured anew
// for the new directory. A null or empty hostDir takes the disk out, and an unmapped letter is
// refused.
bool InsertDisk(char letter, const char* hostDir) {
  EnsureDrivesReady();
  int drive = DriveOfLetter(letter);
  if (drive < 0) return false;
  DriveSlot& slot = Table().slots[drive];
  if (!slot.mapped) return false;
  slot.config.root = native::NormalizeRoot(hostDir ? hostDir : "");
  slot.budget = NewBudget(slot.config);
  native::DisksChanged();
  return true;
}

void ResetDrives() {
  DriveTable& t = Table();
  for (DriveSlot& slot : t.slots) slot = DriveSlot{};
  t.errorMode = 0;
  // Clearing ready makes the call below read STUB16_DRIVES again, so a reset returns to the
  // environment's mappings.
  t.ready = false;
  native::DisksChanged();
  EnsureDrivesReady();
}

bool ApplyDriveSpec(const char* spec) {
  EnsureDrivesReady();
  return ApplySpecNow(spec);
}

// A mapped drive succeeds even without a disk, with an empty root. For a system drive, every type
// but Removable is reported as Fixed; GetDriveType returns the system's type unchanged.
bool DriveInfo(int drive, DriveConfig* out) {
  EnsureDrivesReady();
  if (drive < 0 || drive > kDriveZ) return false;
  if (drive < kDriveZ && Table().slots[drive].mapped) {
    *out = Table().slots[drive].config;
    return true;
  }
  const unsigned type = native::SystemDriveType(drive);
  if (type == 0) return false;
  *out = DriveConfig{};
  out->kind = type == static_cast<unsigned>(DriveKind::Removable) ? DriveKind::Removable : DriveKind::Fixed;
  return native::SystemDriveRoot(drive, &out->root);
}

unsigned GetDriveType(int drive) {
  if (IsMapped(drive)) {
    DriveConfig config;
    return DriveInfo(drive, &config) ? static_cast<unsigned>(config.kind) : 0;
  }
  return native::SystemDriveType(drive);
}

unsigned SetErrorMode(unsigned mode) {
  unsigned previous = Table().errorMode;
  Table().errorMode = mode;
  return previous;
}

namespace {

// The hold on the current directory: its depth, its number, and the current
// drive's directory as the hold's start found it (drive -1: none found).
struct DirectoryHold {
  int holds = 0;
  std::uint64_t number = 0;
  // Survives the end of a hold, so each new hold gets a number different from earlier ones.
  std::uint64_t last = 0;
  int drive = -1;
  std::string dos;
} g_hold;

}  // namespace

void HoldCurrentDirectory() {
  // Nested holds share the outermost one's number and directory; only the first call takes them.
  if (g_hold.holds++ > 0) return;
  g_hold.number = ++g_hold.last;
  // Taken at once, so that every path of the hold is measured from one
  // directory; one that cannot be had is asked for each time, as without a hold.
  const int drive = CurrentDrive();
  g_hold.drive = -1;
  if (!IsMapped(drive) && native::SystemCurrentDirectory(drive, &g_hold.dos)) g_hold.drive = drive;
}

void ReleaseCurrentDirectory() {
  // A release without a hold is ignored, and only the outermost release drops the stored
  // directory.
  if (g_hold.holds == 0 || --g_hold.holds > 0) return;
  g_hold.number = 0;
  g_hold.drive = -1;
  g_hold.dos.clear();
}

// Zero means no hold, as the first hold is numbered 1.
std::uint64_t common::CurrentDirectoryHeld() { return g_hold.number; }

bool CurrentDirectory(int drive, std::string& dosDir) {
  DriveConfig config;
  if (!DriveInfo(drive, &config)) return false;
  // A mapped drive's current directory is always its root.
  if (IsMapped(drive)) {
    dosDir = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    return true;
  }
  // Only the drive that was current when the hold began is answered from the stored copy; others
  // still ask the system.
  if (g_hold.holds > 0 && g_hold.drive == drive) {
    dosDir = g_hold.dos;
    return true;
  }
  return native::SystemCurrentDirectory(drive, &dosDir);
}

}  // namespace stub16::host
