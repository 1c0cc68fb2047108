/*
 * Turns host paths named by the user into short DOS paths for the engine, and turns the engine's
 * names back into text for messages. LocateArchive settles which file is meant and fills an
 * ArchiveFile; LinkArchive then puts a link to that file into a PrivateDir, which must have been
 * through Create first. PrepareDestination maps the output directory through a MappedDrive that
 * the caller owns. The objects must outlive the engine's use of their paths, because their
 * destructors unmap the letters and remove the private directory.
 */
#include "tools/arq/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/engine_base.h"
#include "platform/host.h"
#include "tools/arq/host_files.h"
#include "tools/arq/private_dirs.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only: "X.ArQ" matches, and so does a bare ".arq".
bool EndsWithArq(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".arq";
}

using files::RealPath;

// Reads errno, so it has to be called before anything else can change the value left by the failed
// call.
std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

// Whether the file begins with a member header (an end record included):
// what the first volume of a set holds at its start.
bool StartsLikeArchive(const std::string& file) {
  std::uint8_t signature[4];
  MemberSignature(signature);
  char head[4] = {};
  std::ifstream in(files::FsPath(file), std::ios::binary);
  // A file shorter than four bytes fails this read and so is no archive.
  if (!in.read(head, sizeof head)) return false;
  return std::memcmp(head, signature, sizeof head) == 0;
}

// Expects a resolved path: for "." or a link, the last component would not be the directory's real
// name.
bool IsFirstDiskDirectory(const std::string& realDir) {
  std::string last = files::BaseOf(realDir);
  for (char& c : last) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return last == "disk1";
}

// The set's first volume in a first disk's directory: the one archive file
// in it. False, with *error set, when there is none or more than one.
bool FirstVolumeIn(const std::string& shownDir, const std::string& realDir, std::string* file, std::string* error) {
  std::vector<std::string> found;
  std::vector<files::DirEntry> entries;
  if (!files::ListDirectory(realDir, &entries)) {
    *error = Printable(shownDir) + ": " + std::strerror(errno);
    return false;
  }
  for (const files::DirEntry& entry : entries) {
    // target is the kind behind a link, so a link to a regular file is examined too.
    if (entry.name.empty() || entry.name[0] == '.' || entry.target != files::Kind::File) continue;
    if (StartsLikeArchive(files::Join(realDir, entry.name))) found.push_back(entry.name);
  }
  if (found.empty()) {
    *error = Printable(shownDir) + ": is a directory, and holds no archive to read as the first disk of a set";
    return false;
  }
  if (found.size() > 1) {
    // Directory order is arbitrary; sorting keeps the message the same from run to run.
    std::sort(found.begin(), found.end());
    std::string names;
    for (const std::string& name : found) names += (names.empty() ? "" : ", ") + Printable(name);
    *error = Printable(shownDir) + ": holds several archives (" + names + "); name the one to read";
    return false;
  }
  *file = JoinShown(shownDir, found.front());
  return true;
}

}  // namespace

bool HasExtensionPart(const std::string& path) {
  const std::string base = files::BaseOf(files::Generic(path));
  const std::size_t dot = base.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".arq" has none, "a.b/GAME" has none,
  // and "GAME." counts as having one.
  return dot != std::string::npos && dot > 0;
}

MappedDrive::~MappedDrive() {
  if (letter_ != 0) host::UnmapDrive(letter_);
}

bool MappedDrive::Map(const std::string& hostDir) {
  // A, B and C are where drive settings of the user's own usually go.
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    host::DriveConfig existing;
    // The index is zero-based, so 'Y' is asked for as 24. Z is not tried; the POSIX DosDirectory
    // spells whole host paths with it.
    if (host::DriveInfo(letter - 'A', &existing)) continue;
    host::DriveConfig config;
    config.kind = host::DriveKind::Fixed;
    config.root = files::Native(hostDir);
    // A refused mapping ends the search; letter_ stays unset, so the destructor has nothing to
    // unmap.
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

// The tree goes while its letter is still mapped, since drive_ is destroyed after this body.
PrivateDir::~PrivateDir() {
  if (host_.empty()) return;
  RemoveTree(host_);
}

bool PrivateDir::Create(std::string* error) {
  const std::string base = files::Generic(TemporaryBase());
  if (!MakePrivateDirectory(base, "arq-", &host_)) {
    // An empty host_ tells the destructor that there is no directory to remove.
    host_.clear();
    *error = "cannot make a temporary directory: " + Reason(base + "/arq-XXXXXX");
    return false;
  }
  host_ = files::Generic(host_);
  // On failure host_ stays set, so the destructor still removes the directory just made.
  if (!drive_.Map(host_)) {
    *error = "no drive letter left to map the temporary directory";
    return false;
  }
  return true;
}

bool LocateArchive(const std::string& given, ArchiveFile* out, std::string* error) {
  std::vector<std::string> tries{given};
  // The name as given comes first, so an existing "GAME" wins over "GAME.arq".
  if (!HasExtensionPart(given)) {
    tries.push_back(given + ".arq");
    tries.push_back(given + ".ARQ");
  }
  files::FileInfo st;
  const std::string* found = nullptr;
  for (const std::string& name : tries) {
    if (files::Status(name, &st)) {
      found = &name;
      break;
    }
  }
  if (found == nullptr) {
    // The last try may have failed for another reason; the message speaks of the name as given,
    // simply as not found.
    errno = ENOENT;
    *error = Reason(given);
    return false;
  }
  // Declared outside the branch because found may point to it until the end.
  std::string volume;
  if (st.kind == files::Kind::Directory) {
    // A set of disk images is read from its first disk: its directory
    // stands for the volume file in it.
    std::string real;
    if (!RealPath(*found, &real) || !IsFirstDiskDirectory(real)) {
      *error = Printable(*found) + ": is a directory";
      return false;
    }
    if (!FirstVolumeIn(*found, real, &volume, error)) return false;
    // Refreshes st, which still describes the directory, so that size below is the volume's.
    if (!files::Status(volume, &st)) {
      *error = Reason(volume);
      return false;
    }
    found = &volume;
  }
  if (!files::Openable(*found)) {
    *error = Reason(*found);
    return false;
  }
  if (!RealPath(*found, &out->host)) {
    *error = Reason(*found);
    return false;
  }
  // A name found by adding ".arq" is still shown as typed, while arqName follows the file found:
  // "GAME" is shown, arqName is true.
  out->shown = volume.empty() ? given : volume;
  out->size = st.size;
  out->arqName = EndsWithArq(*found);
  return true;
}

bool LinkArchive(const PrivateDir& dir, const ArchiveFile& archive, std::string* dosPath,
                 std::string* error) {
  const std::string name = archive.arqName ? "ARCHIVE.ARQ" : "ARCHIVE.BIN";
  // The link target is the resolved path from LocateArchive; a relative one would be looked up
  // from the private directory.
  const std::string link = dir.Host() + "/" + name;
  if (!files::ReadingLink(archive.host, link)) {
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
    // The result is judged by the Status check below; failed only supplies the reason for the
    // message.
    fs::create_directories(files::FsPath(dir), failed);
    files::FileInfo st;
    if (!files::Status(dir, &st) || st.kind != files::Kind::Directory) {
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
  // ToArchiveName edits its argument in place, so it gets a writable copy, terminating zero
  // included.
  std::vector<char> copy(localName, localName + std::strlen(localName) + 1);
  ToArchiveName(copy.data());
  return copy.data();
}

std::string MemberPathBelow(const char* outputPath, const std::string& dosRoot) {
  // With dosRoot "Y:\", "Y:\DATA\A.TXT" loses three characters and "DATA\A.TXT" is converted.
  if (std::strncmp(outputPath, dosRoot.c_str(), dosRoot.size()) == 0) {
    return ArchiveForm(outputPath + dosRoot.size());
  }
  return ArchiveForm(outputPath);
}

std::string JoinShown(const std::string& dir, const std::string& member) {
  if (dir.empty()) return member;
  // Trailing slashes collapse to one: "out//" and "A" give "out/A", while "/" gives "/A".
  std::string shown = dir;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  if (shown != "/") shown += '/';
  return shown + member;
}

}  // namespace stub16::arq
