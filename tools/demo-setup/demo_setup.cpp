// The demo's setup program. It plays a setup program's part in the wait
// protocol of the launcher: while it works, the directory "_ISTMP0.DIR"
// exists in the temporary directory; when it is done, the directory is gone.
//
// It "installs" by showing what the package holds, and the marker entry the
// launcher wrote into disk1\viviviz.ini (section INSTALL, key ViViviz).
//
//   setup [--pace MS]    MS: pause per file shown (default 100)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string DirName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OwnPath(const char* argv0) {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
  return argv0;
}

// The temporary directory the launcher watches, chosen as the launcher's
// host layer chooses it: $TMPDIR, else the user's private /tmp/stub16-<uid>.
std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp/stub16-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

// The entry of `dir` named `name` without regard to case, as DOS names are.
std::string FindEntry(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (Lower(e->d_name) == Lower(name)) {
      found = dir + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The value of `key` in `section` of an INI file, or "" when it has none.
std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[') {
      inSection = Lower(line) == "[" + Lower(section) + "]";
    } else if (inSection) {
      std::size_t eq = line.find('=');
      if (eq != std::string::npos && Lower(Trim(line.substr(0, eq))) == Lower(key)) return Trim(line.substr(eq + 1));
    }
  }
  return "";
}

struct Item {
  std::string name;  // relative, with backslashes
  long long size;
};

void Collect(const std::string& dir, const std::string& prefix, std::vector<Item>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Collect(path, prefix + n + "\\", out);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({prefix + n, static_cast<long long>(st.st_size)});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int paceMs = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pace") == 0 && i + 1 < argc) paceMs = std::atoi(argv[++i]);
  }

  // The program lies in the package's first disk directory; the package is
  // the directory above it.
  const std::string self = OwnPath(argv[0]);
  std::string package = DirName(self);
  if (Lower(BaseName(package)) == "disk1") package = DirName(package);

  const std::string busy = TempDirectory() + "/_ISTMP0.DIR";
  // One left over from an earlier run is taken over and removed at the end.
  mkdir(busy.c_str(), 0700);

  std::printf("Kyrrel demo setup\n");
  std::printf("  package: %s\n", package.c_str());
  const std::string disk1 = FindEntry(package, "disk1");
  const std::string ini = disk1.empty() ? "" : FindEntry(disk1, "viviviz.ini");
  const std::string marker = ini.empty() ? "" : IniValue(ini, "INSTALL", "ViViviz");
  std::printf("  marker: %s\n", marker.empty() ? "(none)" : ("ViViviz=" + marker).c_str());

  std::vector<Item> items;
  Collect(package, "", items);
  long long total = 0;
  for (const Item& item : items) {
    std::printf("  installing %s (%lld bytes)\n", item.name.c_str(), item.size);
    std::fflush(stdout);
    total += item.size;
    if (paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
  }
  std::printf("  done: %zu files, %lld bytes\n", items.size(), total);
  std::fflush(stdout);

  rmdir(busy.c_str());
  return 0;
}
