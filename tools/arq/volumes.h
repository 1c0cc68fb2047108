// Spanned archives as sets of disk images: one directory per disk
// (DIR/disk1, DIR/disk2, ...), each standing in for a removable disk of a
// fixed capacity. Writing takes the next directory as the next disk without
// asking; reading looks for the sibling directory of the disk wanted and
// asks on a terminal only when it is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_base.h"
#include "tools/arq/add.h"
#include "tools/arq/exit_codes.h"

namespace stub16::arq {

// The smallest disk the engine writes a volume to.
inline constexpr std::int64_t kSmallestVolume = 362000;

// "362496", "400K", "1M" (units of 1024), or a floppy size by name (360K,
// 720K, 1.2M, 1.44M: their real byte counts). False for anything else.
bool ParseVolumeSize(const std::string& text, std::int64_t* bytes);

// `arq add` with --volume-size and --volumes: a new spanned archive.
ExitCode RunSpannedAdd(const AddOptions& options);

// Whether a host file lies in the first directory of a disk set ("disk1").
bool IsFirstDisk(const std::string& hostFile);

// The directory of disk `disk` of a set: the sibling diskN holding the
// archive, else one the user names on a terminal. False: given up.
bool FindDisk(const std::string& setDir, const std::string& name, int disk, std::string* dir);

// Reads a disk set through a removable drive of its own; answers the
// engine's request for the next disk and passes every other event on.
class VolumeReader {
 public:
  using Forward = std::function<std::int16_t(MemberRecord*, std::int16_t, std::int32_t)>;

  VolumeReader() = default;
  ~VolumeReader();
  VolumeReader(const VolumeReader&) = delete;
  VolumeReader& operator=(const VolumeReader&) = delete;

  // Maps the drive to the archive's directory; *dosPath is the archive's
  // path on it.
  bool Map(const std::string& hostFile, std::string* dosPath, std::string* error);
  // Takes the event callback over (after the run attached its own).
  void Attach(Forward forward);
  void Detach();
  // A disk the set needed and did not get: the run was given up.
  bool GaveUp() const { return gaveUp_; }
  int MissingDisk() const { return missing_; }
  // The size of the archive file on the disk in the drive.
  std::uint64_t CurrentSize() const;
  std::int16_t OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value);

 private:
  bool Insert(int disk);

  char letter_ = 0;
  std::string setDir_;  // the directory holding disk1, disk2, ...
  std::string name_;    // the archive's file name on every disk
  std::string current_; // the archive file on the disk in the drive
  Forward forward_;
  bool gaveUp_ = false;
  int missing_ = 0;
};

}  // namespace stub16::arq
