// A setup program for the launcher's scenario tests, packaged as the program
// the launcher starts. By default it follows the wait protocol: it creates
// "_ISTMP0.DIR" in the temporary directory, works a while and removes it.
//
//   --hold MS       time with the directory in place (default 200)
//   --no-busy       never create the directory
//   --after MS      keep running this long after the directory is gone
//   --report FILE   write what it saw: its arguments, the marker entry,
//                   whether the package's DISK1\_ISDEL.EXE was there, and
//                   whether the marker file (its tree) still existed when it
//                   was done and when it ended
//   --list          also report every file of its tree ("file=PATH TEXT",
//                   the path relative to the tree, in name order; a file of
//                   256 bytes or more as "N bytes")
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string FindEntry(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (Lower(e->d_name) == Lower(name)) found = dir + "/" + e->d_name;
  }
  closedir(d);
  return found;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
  int hold = 200;
  int after = 0;
  bool busy = true;
  bool list = false;
  std::string report;
  std::string args;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) args += ' ';
    args += argv[i];
  }
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--hold") == 0 && more) {
      hold = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--after") == 0 && more) {
      after = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
    } else if (std::strcmp(argv[i], "--no-busy") == 0) {
      busy = false;
    } else if (std::strcmp(argv[i], "--report") == 0 && more) {
      report = argv[++i];
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  const std::string busyDir = std::string(tmp != nullptr ? tmp : "/tmp") + "/_ISTMP0.DIR";
  if (busy) mkdir(busyDir.c_str(), 0700);

  // The program lies in DISK1 of the expanded package.
  std::vector<char> self(4096);
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string disk1 = n > 0 ? std::string(self.data(), static_cast<std::size_t>(n)) : std::string(argv[0]);
  disk1 = disk1.substr(0, disk1.find_last_of('/'));
  const std::string ini = FindEntry(disk1, "viviviz.ini");
  const bool leftover = !FindEntry(disk1, "_isdel.exe").empty();

  if (!report.empty()) {
    std::ofstream out(report, std::ios::trunc);
    out << "args=" << args << "\n";
    out << "ini=" << (ini.empty() ? "(none)" : ReadAll(ini)) << "\n";
    out << "isdel=" << (leftover ? "yes" : "no") << "\n";
    if (list) {
      namespace fs = std::filesystem;
      const fs::path tree = fs::path(disk1).parent_path();
      std::set<std::string> files;
      for (const auto& e : fs::recursive_directory_iterator(tree)) {
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), tree).generic_string());
      }
      for (const std::string& f : files) {
        const std::string text = ReadAll((tree / f).string());
        out << "file=" << f << " " << (text.size() < 256 ? text : std::to_string(text.size()) + " bytes") << "\n";
      }
    }
  }

  // Whether the launcher has kept the tree while this program worked: it
  // must not clean up before the program is done.
  auto noteTree = [&](const char* when) {
    if (report.empty()) return;
    std::ofstream out(report, std::ios::app);
    const char* state = ini.empty() ? "unknown" : (access(ini.c_str(), F_OK) == 0 ? "tree" : "gone");
    out << when << "=" << state << "\n";
  };
  Pause(hold);
  noteTree("before-done");
  if (busy) rmdir(busyDir.c_str());
  Pause(after);
  noteTree("at-exit");
  return 0;
}
