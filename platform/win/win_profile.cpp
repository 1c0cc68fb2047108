// Private profile (INI) files: sections in brackets, key=value lines.
// Section and key names are matched without regard to case. Writing keeps
// every other line of the file as it was, its comments and line ends
// included, and creates the file when it is missing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win/win_internal.h"

namespace stub16::win {
namespace {

struct IniFile {
  std::vector<std::string> lines;  // without their line ends
  bool crlf = true;  // the file's line ends; new files get Windows' own
};

std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
    char y = (b[i] >= 'a' && b[i] <= 'z') ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The name of a "[section]" line, or false.
bool SectionName(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t[0] != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line (and its value), or false.
bool KeyOf(const std::string& line, std::string* key, std::string* value = nullptr) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  if (value) *value = Trim(t.substr(eq + 1));
  return true;
}

bool ResolveFile(LPCSTR dosPath, std::string* host) {
  return dosPath && *dosPath && stub16::host::ToHostPath(dosPath, *host);
}

// False only when the file exists and cannot be read.
bool Load(const std::string& host, IniFile* ini) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) return false;
  std::size_t firstEnd = text.find('\n');
  if (firstEnd != std::string::npos && (firstEnd == 0 || text[firstEnd - 1] != '\r')) ini->crlf = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ini->lines.push_back(line);
    start = end + 1;
  }
  return true;
}

bool Save(const std::string& host, const IniFile& ini) {
  struct stat st;
  // A file without owner write permission stays as it is, also for root.
  if (stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) return false;
  std::string text;
  for (const std::string& line : ini.lines) text += line + (ini.crlf ? "\r\n" : "\n");
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && ok;
}

// Lines [begin, end) of a section's body; begin is the header's index.
bool FindSection(const IniFile& ini, const std::string& section, std::size_t* begin, std::size_t* end) {
  std::string name;
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    if (!SectionName(ini.lines[i], &name) || !SameName(name, section)) continue;
    *begin = i;
    std::size_t j = i + 1;
    while (j < ini.lines.size() && !SectionName(ini.lines[j], &name)) ++j;
    *end = j;
    return true;
  }
  return false;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// Copies a list of names, each terminated, the list ended by one more NUL;
// a list that does not fit is cut and the count is size - 2, as on Windows.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  if (size < 2) {
    if (size == 1) out[0] = '\0';
    return 0;
  }
  std::size_t at = 0;
  for (const std::string& n : names) {
    for (char c : n) {
      if (at + 2 >= size) {
        out[at] = '\0';
        out[at + 1] = '\0';
        return size - 2;
      }
      out[at++] = c;
    }
    if (at + 2 >= size) {
      out[at] = '\0';
      out[at + 1] = '\0';
      return size - 2;
    }
    out[at++] = '\0';
  }
  out[at] = '\0';
  return static_cast<DWORD>(at);
}

DWORD CopyValue(const std::string& v, LPSTR out, DWORD size) {
  std::size_t n = std::min<std::size_t>(v.size(), size - 1);
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace
}  // namespace stub16::win

using namespace stub16::win;

BOOL WINAPI WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  State& s = GetState();
  if (!section && !key && !value) return TRUE;  // "flush the cache": nothing is cached here
  std::string host;
  if (!section || !ResolveFile(file, &host)) {
    s.lastError = section ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  IniFile ini;
  if (!Load(host, &ini)) {
    s.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  std::size_t begin = 0, end = 0;
  bool found = FindSection(ini, section, &begin, &end);
  if (!key || !value) {
    if (!found) return TRUE;  // nothing to delete; the file stays as it is
  }
  if (!key) {  // the whole section goes
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(begin),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (!value) {  // the key goes
    std::string k;
    std::size_t before = ini.lines.size();
    for (std::size_t i = end; i-- > begin + 1;) {
      if (KeyOf(ini.lines[i], &k) && SameName(k, key)) ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (ini.lines.size() == before) return TRUE;
  } else if (!found) {
    if (!ini.lines.empty() && !Trim(ini.lines.back()).empty()) ini.lines.push_back("");
    ini.lines.push_back(std::string("[") + section + "]");
    ini.lines.push_back(std::string(key) + "=" + value);
  } else {
    std::string k;
    bool replaced = false;
    for (std::size_t i = begin + 1; i < end && !replaced; ++i) {
      if (KeyOf(ini.lines[i], &k) && SameName(k, key)) {
        ini.lines[i] = k + "=" + value;  // the file's spelling of the key stays
        replaced = true;
      }
    }
    if (!replaced) {
      std::size_t at = end;  // after the section's last line that is not blank
      while (at > begin + 1 && Trim(ini.lines[at - 1]).empty()) --at;
      ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + value);
    }
  }
  if (!Save(host, ini)) {
    s.lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out, DWORD size,
                                     LPCSTR file) {
  if (!out || size == 0) return 0;
  IniFile ini;
  std::string host;
  if (ResolveFile(file, &host)) Load(host, &ini);
  std::string name;
  if (!section) {
    std::vector<std::string> sections;
    for (const std::string& line : ini.lines) {
      if (SectionName(line, &name)) sections.push_back(name);
    }
    return CopyList(sections, out, size);
  }
  std::size_t begin = 0, end = 0;
  bool found = FindSection(ini, section, &begin, &end);
  std::string k, v;
  if (!key) {
    std::vector<std::string> keys;
    for (std::size_t i = begin + 1; found && i < end; ++i) {
      if (KeyOf(ini.lines[i], &k)) keys.push_back(k);
    }
    return CopyList(keys, out, size);
  }
  for (std::size_t i = begin + 1; found && i < end; ++i) {
    if (KeyOf(ini.lines[i], &k, &v) && SameName(k, key)) return CopyValue(Unquote(v), out, size);
  }
  std::string def = fallback ? fallback : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();  // Windows drops the default's trailing blanks
  return CopyValue(def, out, size);
}

UINT WINAPI GetPrivateProfileInt(LPCSTR section, LPCSTR key, int fallback, LPCSTR file) {
  char buffer[64];
  if (GetPrivateProfileString(section, key, "", buffer, sizeof buffer, file) == 0 || !key)
    return static_cast<UINT>(fallback);
  const char* p = buffer;
  bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return static_cast<UINT>(fallback);
  UINT v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<UINT>(*p++ - '0');
  return negative ? 0u - v : v;
}
