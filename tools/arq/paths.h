// Host paths in, DOS paths to the engine. The engine upper-cases every path
// it is given and the host layer resolves names without regard to case, so
// arq never hands it a user's path directly: the archive is reached through
// a link in a private directory and the destination through a drive letter
// of its own. Both keep the user's spelling exactly, and the engine's paths
// stay short however deep the user's directories are.
#pragma once

#include <cstdint>
#include <string>

namespace stub16::arq {

// A drive letter mapped to a host directory for the life of the object.
class MappedDrive {
 public:
  MappedDrive() = default;
  ~MappedDrive();
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  // Takes the highest letter that is not mapped yet. False when none is left.
  bool Map(const std::string& hostDir);
  // "X:\" followed by `relative` (DOS separators).
  std::string Dos(const std::string& relative = "") const;

 private:
  char letter_ = 0;
};

// A directory of our own below $TMPDIR (mkdtemp, owner-only), removed with
// everything in it when the object goes; mapped as a drive.
class PrivateDir {
 public:
  PrivateDir() = default;
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  bool Create(std::string* error);
  const std::string& Host() const { return host_; }
  std::string Dos(const std::string& relative = "") const { return drive_.Dos(relative); }

 private:
  std::string host_;
  MappedDrive drive_;
};

struct ArchiveFile {
  std::string shown;       // as the user gave it
  std::string host;        // the file itself (links resolved)
  std::uint64_t size = 0;
  bool arqName = false;    // named *.arq: the archive starts at offset 0
};

// Finds the archive the user named; a missing NAME without an extension is
// looked for as NAME.arq, as the engine's own default would. A directory
// named disk1 (the first disk of a set) stands for the one archive file in
// it, which `shown` then names. False, with *error set, when there is no
// readable file.
bool LocateArchive(const std::string& given, ArchiveFile* out, std::string* error);

// Whether the last component of a host path has an extension ("NAME.EXT").
bool HasExtensionPart(const std::string& path);

// The engine's path of the archive: a link in `dir` that keeps the ".arq"
// rule (no search for the start in an .arq file, a search in any other).
bool LinkArchive(const PrivateDir& dir, const ArchiveFile& archive, std::string* dosPath,
                 std::string* error);

// Creates the destination directory as the user spelt it (or takes the
// current directory for an empty one) and maps a drive to it.
bool PrepareDestination(const std::string& dir, MappedDrive* drive, std::string* error);

// The member's path in archive form ("/") from an output path the engine
// built below `dosRoot`; the whole name in archive form when it is not below.
std::string MemberPathBelow(const char* outputPath, const std::string& dosRoot);
// The stored name of a record in archive form.
std::string ArchiveForm(const char* localName);
// What the user sees for a member written below `dir` (as given, may be empty).
std::string JoinShown(const std::string& dir, const std::string& member);

}  // namespace stub16::arq
