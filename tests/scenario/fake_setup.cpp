// A setup program for the launcher's scenario tests, packaged as the program
// the launcher starts. By default it follows the wait protocol: it creates
// "_ISTMP0.DIR" in the temporary directory, works a while and removes it.
//
// It also keeps DISK1\_ISDEL.EXE of its tree open until it ends.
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
//   --wait-for FILE after the report, wait until FILE exists (at most a
//                   minute) before working on: a test changes the tree
//                   while the launcher waits
//
// The same source is built for each host the launcher runs on.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "tests/scenario/fake_setup.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

fs::path FindEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) == Lower(name)) found = it->path();
  }
  return found;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

int main(int argc, char** argv) {
  int hold = 200;
  int after = 0;
  bool busy = true;
  bool list = false;
  std::string report;
  std::string waitFor;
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
    } else if (std::strcmp(argv[i], "--wait-for") == 0 && more) {
      waitFor = argv[++i];
    }
  }

  std::error_code ec;
  const fs::path busyDir = stub16::test::TempDirectory() / "_ISTMP0.DIR";
  if (busy) fs::create_directory(busyDir, ec);

  // The program lies in DISK1 of the expanded package.
  fs::path self = stub16::test::SelfPath();
  if (self.empty()) self = argv[0];
  const fs::path disk1 = self.parent_path();
  const fs::path ini = FindEntry(disk1, "viviviz.ini");
  const fs::path isdel = FindEntry(disk1, "_isdel.exe");
  const bool leftover = !isdel.empty();
  // Held open while this program runs, as a program running from it would:
  // the launcher's wait ends once nothing holds it.
  std::ifstream running;
  if (leftover) running.open(isdel, std::ios::binary);

  if (!report.empty()) {
    std::ofstream out(report, std::ios::binary | std::ios::trunc);
    out << "args=" << args << "\n";
    out << "ini=" << (ini.empty() ? "(none)" : ReadAll(ini)) << "\n";
    out << "isdel=" << (leftover ? "yes" : "no") << "\n";
    if (list) {
      const fs::path tree = disk1.parent_path();
      std::set<std::string> files;
      for (const auto& e : fs::recursive_directory_iterator(tree)) {
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), tree).generic_string());
      }
      for (const std::string& f : files) {
        const std::string text = ReadAll(tree / f);
        out << "file=" << f << " " << (text.size() < 256 ? text : std::to_string(text.size()) + " bytes") << "\n";
      }
    }
  }
  for (int i = 0; !waitFor.empty() && i < 3000 && !Exists(waitFor); ++i) Pause(20);

  // Whether the launcher has kept the tree while this program worked: it
  // must not clean up before the program is done.
  auto noteTree = [&](const char* when) {
    if (report.empty()) return;
    std::ofstream out(report, std::ios::binary | std::ios::app);
    const char* state = ini.empty() ? "unknown" : (Exists(ini) ? "tree" : "gone");
    out << when << "=" << state << "\n";
  };
  Pause(hold);
  noteTree("before-done");
  if (busy) fs::remove(busyDir, ec);
  Pause(after);
  noteTree("at-exit");
  return 0;
}
