#include "tools/arq/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/engine_base.h"
#include "platform/host.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace fs = std::filesystem;

namespace {

bool EndsWithArq(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".arq";
}

bool RealPath(const std::string& path, std::string* out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

}  // namespace

bool HasExtensionPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  return dot != std::string::npos && dot > 0;
}

MappedDrive::~MappedDrive() {
  if (letter_ != 0) host::UnmapDrive(letter_);
}

bool MappedDrive::Map(const std::string& hostDir) {
  // A, B and C are where drive settings of the user's own usually go.
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    host::DriveConfig existing;
    if (host::DriveInfo(letter - 'A', &existing)) continue;
    host::DriveConfig config;
    config.kind = host::DriveKind::Fixed;
    config.root = hostDir;
    if (!host::MapDrive(letter, config)) return false;
    letter_ = letter;
    return true;
  }
  return false;
}

std::string MappedDrive::Dos(const std::string& relative) const {
  std::string path{letter_, ':', '\\'};
  for (const char c : relative) path += c == '/' ? '\\' : c;
  return path;
}

PrivateDir::~PrivateDir() {
  if (host_.empty()) return;
  std::error_code ignored;
  fs::remove_all(host_, ignored);
}

bool PrivateDir::Create(std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/arq-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    *error = "cannot make a temporary directory: " + Reason(pattern);
    return false;
  }
  host_ = name.data();
  if (!drive_.Map(host_)) {
    *error = "no drive letter left to map the temporary directory";
    return false;
  }
  return true;
}

bool LocateArchive(const std::string& given, ArchiveFile* out, std::string* error) {
  std::vector<std::string> tries{given};
  if (!HasExtensionPart(given)) {
    tries.push_back(given + ".arq");
    tries.push_back(given + ".ARQ");
  }
  struct stat st {};
  const std::string* found = nullptr;
  for (const std::string& name : tries) {
    if (stat(name.c_str(), &st) == 0) {
      found = &name;
      break;
    }
  }
  if (found == nullptr) {
    errno = ENOENT;
    *error = Reason(given);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = Printable(*found) + ": is a directory";
    return false;
  }
  const int fd = open(found->c_str(), O_RDONLY);
  if (fd < 0) {
    *error = Reason(*found);
    return false;
  }
  close(fd);
  if (!RealPath(*found, &out->host)) {
    *error = Reason(*found);
    return false;
  }
  out->shown = given;
  out->size = static_cast<std::uint64_t>(st.st_size);
  out->arqName = EndsWithArq(*found);
  return true;
}

bool LinkArchive(const PrivateDir& dir, const ArchiveFile& archive, std::string* dosPath,
                 std::string* error) {
  const std::string name = archive.arqName ? "ARCHIVE.ARQ" : "ARCHIVE.BIN";
  const std::string link = dir.Host() + "/" + name;
  if (symlink(archive.host.c_str(), link.c_str()) != 0) {
    *error = "cannot link the archive into the temporary directory: " + Reason(link);
    return false;
  }
  *dosPath = dir.Dos(name);
  return true;
}

bool PrepareDestination(const std::string& dir, MappedDrive* drive, std::string* error) {
  std::string real;
  if (dir.empty()) {
    if (!RealPath(".", &real)) {
      *error = Reason(".");
      return false;
    }
  } else {
    std::error_code failed;
    fs::create_directories(dir, failed);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *error = "cannot create the destination " + Printable(dir) + ": " +
               (failed ? failed.message() : std::string("not a directory"));
      return false;
    }
    if (!RealPath(dir, &real)) {
      *error = Reason(dir);
      return false;
    }
  }
  if (!drive->Map(real)) {
    *error = "no drive letter left to map the destination";
    return false;
  }
  return true;
}

std::string ArchiveForm(const char* localName) {
  std::vector<char> copy(localName, localName + std::strlen(localName) + 1);
  ToArchiveName(copy.data());
  return copy.data();
}

std::string MemberPathBelow(const char* outputPath, const std::string& dosRoot) {
  if (std::strncmp(outputPath, dosRoot.c_str(), dosRoot.size()) == 0) {
    return ArchiveForm(outputPath + dosRoot.size());
  }
  return ArchiveForm(outputPath);
}

std::string JoinShown(const std::string& dir, const std::string& member) {
  if (dir.empty()) return member;
  std::string shown = dir;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  if (shown != "/") shown += '/';
  return shown + member;
}

}  // namespace stub16::arq
