// The drive table on Windows: the drives the system has (GetLogicalDrives),
// the current drive from the process's current directory, and A: .. Y: mapped
// to host directories from the API or from STUB16_DRIVES; a mapping hides the
// system's drive of that letter.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/internal.h"

namespace stub16::host {
namespace windows {
namespace {

struct DriveSlot {
  bool mapped = false;
  DriveConfig config;
  std::shared_ptr<DiskBudget> budget;  // null: unlimited or no disk
};

struct DriveTable {
  bool ready = false;
  DriveSlot slots[kDriveZ];
  unsigned errorMode = 0;
};

DriveTable& Table() {
  static DriveTable table;
  return table;
}

int DriveOfLetter(char letter) {
  char up = FoldAscii(letter);
  if (up < 'A' || up >= 'A' + kDriveZ) return -1;
  return up - 'A';
}

std::string NormalizeRoot(const std::string& dir) {
  if (dir.empty()) return dir;
  std::string root = dir;
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  const std::wstring wide = Wide(root);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length > 0 && length < size) root = Utf8(full.data(), length);
  }
  // "C:\" keeps its backslash: "C:" alone is the drive's current directory.
  while (root.size() > 3 && root.back() == '\\') root.pop_back();
  return root;
}

// A fresh budget for the disk now in the drive: what the directory holds is
// measured, the limit follows from the configured figures.
std::shared_ptr<DiskBudget> NewBudget(const DriveConfig& c) {
  if (c.root.empty() || (c.capacity < 0 && c.freeBytes < 0)) return nullptr;
  auto budget = std::make_shared<DiskBudget>();
  std::int64_t used = MeasureTree(c.root);
  budget->used = used < 0 ? 0 : used;
  if (c.freeBytes >= 0) {
    budget->limit = budget->used + c.freeBytes;
    if (c.capacity >= 0 && budget->limit > c.capacity) budget->limit = c.capacity;
  } else {
    budget->limit = c.capacity;
  }
  return budget;
}

std::int64_t MeasureIn(const std::string& dir) {
  std::string pattern = dir;
  Join(pattern, "*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(ApiPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  std::int64_t total = 0;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    // Links and junctions are not followed, as the POSIX host follows no link.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      std::string sub = dir;
      Join(sub, Utf8(data.cFileName, name.size()));
      std::int64_t part = MeasureIn(sub);
      if (part > 0) total += part;
    } else {
      total += static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return total;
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
    if (value > (kMax - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMax / scale) return false;
  *out = value * scale;
  return true;
}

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
  t.ready = true;
  // A malformed setting maps nothing rather than half of it.
  if (const char* env = std::getenv("STUB16_DRIVES")) ApplySpecNow(env);
}

unsigned SystemDriveType(int drive) {
  if (drive < 0 || drive > kDriveZ || (GetLogicalDrives() & (1u << drive)) == 0) return 0;
  const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(root);
  return type == DRIVE_NO_ROOT_DIR ? 0 : type;
}

bool IsMapped(int drive) {
  EnsureDrivesReady();
  return drive >= 0 && drive < kDriveZ && Table().slots[drive].mapped;
}

bool DriveRoot(int drive, std::string* root) {
  EnsureDrivesReady();
  if (drive < 0 || drive > kDriveZ) return false;
  if (drive < kDriveZ && Table().slots[drive].mapped) {
    const DriveSlot& slot = Table().slots[drive];
    if (slot.config.root.empty()) return false;
    *root = slot.config.root;
    return true;
  }
  if (SystemDriveType(drive) == 0) return false;
  *root = std::string{static_cast<char>('A' + drive), ':', '\\'};
  return true;
}

std::shared_ptr<DiskBudget> BudgetOfDrive(int drive) {
  EnsureDrivesReady();
  if (drive < 0 || drive >= kDriveZ) return nullptr;
  return Table().slots[drive].budget;
}

std::int64_t MeasureTree(const std::string& hostDir) {
  const DWORD attributes = GetFileAttributesW(ApiPath(hostDir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -1;
  return MeasureIn(hostDir);
}

}  // namespace windows

using namespace windows;

bool MapDrive(char letter, const DriveConfig& config) {
  EnsureDrivesReady();
  int drive = DriveOfLetter(letter);
  if (drive < 0) return false;
  DriveSlot& slot = Table().slots[drive];
  slot.mapped = true;
  slot.config = config;
  slot.config.root = NormalizeRoot(config.root);
  slot.budget = NewBudget(slot.config);
  return true;
}

void UnmapDrive(char letter) {
  EnsureDrivesReady();
  int drive = DriveOfLetter(letter);
  if (drive >= 0) Table().slots[drive] = DriveSlot{};
}

bool InsertDisk(char letter, const char* hostDir) {
  EnsureDrivesReady();
  int drive = DriveOfLetter(letter);
  if (drive < 0) return false;
  DriveSlot& slot = Table().slots[drive];
  if (!slot.mapped) return false;
  slot.config.root = NormalizeRoot(hostDir ? hostDir : "");
  slot.budget = NewBudget(slot.config);
  return true;
}

void ResetDrives() {
  DriveTable& t = Table();
  for (DriveSlot& slot : t.slots) slot = DriveSlot{};
  t.errorMode = 0;
  t.ready = false;
  EnsureDrivesReady();
}

bool ApplyDriveSpec(const char* spec) {
  EnsureDrivesReady();
  return ApplySpecNow(spec);
}

bool DriveInfo(int drive, DriveConfig* out) {
  EnsureDrivesReady();
  if (drive < 0 || drive > kDriveZ) return false;
  if (drive < kDriveZ && Table().slots[drive].mapped) {
    *out = Table().slots[drive].config;
    return true;
  }
  const unsigned type = SystemDriveType(drive);
  if (type == 0) return false;
  *out = DriveConfig{};
  out->kind = type == DRIVE_REMOVABLE ? DriveKind::Removable : DriveKind::Fixed;
  out->root = std::string{static_cast<char>('A' + drive), ':', '\\'};
  return true;
}

int CurrentDrive() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(size, L'\0');
  const DWORD length = size > 0 ? GetCurrentDirectoryW(size, cwd.data()) : 0;
  cwd.resize(length < size ? length : 0);
  if (cwd.rfind(L"\\\\?\\", 0) == 0) cwd.erase(0, 4);
  if (cwd.size() >= 2 && cwd[1] == L':') {
    const wchar_t up = (cwd[0] >= L'a' && cwd[0] <= L'z') ? static_cast<wchar_t>(cwd[0] - L'a' + L'A') : cwd[0];
    if (up >= L'A' && up <= L'Z') return static_cast<int>(up - L'A');
  }
  return kDriveZ;  // a share without a letter: the last letter stands for it
}

unsigned SetErrorMode(unsigned mode) {
  unsigned previous = Table().errorMode;
  Table().errorMode = mode;
  return previous;
}

}  // namespace stub16::host
