/*
 * Writes a new archive split over the directories disk1, disk2 and so on, and lets a reader go
 * through such a set. A directory is mapped as a removable drive, and when the engine asks for
 * another volume, a callback puts the next directory into that drive letter. RunSpannedAdd drives
 * the writing, with WriteThunk making the directories; VolumeReader serves the reading, with
 * FindDisk locating them. The thunks are plain functions that find their object through g_write
 * and g_reader, so there is one write and one attached reader at a time.
 */
#include "tools/arq/volumes.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/engine.h"
#include "platform/host.h"
#include "tools/arq/add_plan.h"
#include "tools/arq/add_run.h"
#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/paths.h"
#include "tools/arq/progress.h"
#include "tools/arq/rewrite.h"
#include "tools/arq/session.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace fs = std::filesystem;

namespace {

std::string DiskDir(const std::string& setDir, int disk) { return setDir + "/disk" + std::to_string(disk); }

bool IsDirectory(const std::string& path) {
  files::FileInfo st;
  return files::Status(path, &st) && st.kind == files::Kind::Directory;
}

// The highest drive letter nobody has mapped yet, as a removable drive.
char MapRemovable(const std::string& root, std::int64_t capacity) {
  // DriveInfo succeeding means the letter is taken. Only the first free one is tried: when mapping
  // it fails the result is 0, as when none is free.
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    host::DriveConfig existing;
    if (host::DriveInfo(letter - 'A', &existing)) continue;
    host::DriveConfig config;
    config.kind = host::DriveKind::Removable;
    config.root = files::Native(root);
    config.capacity = capacity;
    return host::MapDrive(letter, config) ? letter : 0;
  }
  return 0;
}

// The one spanned write of a run; the engine takes plain functions.
struct SpannedWrite {
  AddRun* run = nullptr;
  std::string setDir;
  char letter = 0;
  // The disk now in the drive. It starts at 1 because RunSpannedAdd maps disk1 itself, and at the
  // end it is the number of disks used.
  int disk = 1;
  bool tooSmall = false;
  bool noDisk = false;
};
SpannedWrite* g_write = nullptr;

std::int16_t WriteThunk(MemberRecord* record, std::int16_t code, std::int32_t value) {
  SpannedWrite& w = *g_write;
  switch (code) {
    case kEvNewOutputVolume: {
      const std::string next = DiskDir(w.setDir, w.disk + 1);
      std::error_code failed;
      fs::create_directories(files::FsPath(next), failed);
      if (failed || !host::InsertDisk(w.letter, files::Native(next).c_str())) {
        // The disk number is not advanced yet, so RunSpannedAdd names the missing one as disk + 1.
        // The cancel status on the record carries the failure; the return value is 0 either way.
        w.noDisk = true;
        record->status = kStatusCancel;
        return 0;
      }
      ++w.disk;
      return 0;
    }
    case kEvFormatVolume:
      return 0;  // a directory needs no formatting
    case kErrVolumeTooSmall:
      w.tooSmall = true;
      return 0;
    default:
      return w.run->OnEvent(record, code, value);
  }
}

VolumeReader* g_reader = nullptr;

std::int16_t ReadThunk(MemberRecord* record, std::int16_t code, std::int32_t value) {
  return g_reader != nullptr ? g_reader->OnEvent(record, code, value) : 0;
}

}  // namespace

bool FindDisk(const std::string& setDir, const std::string& name, int disk, std::string* dir) {
  *dir = DiskDir(setDir, disk);
  files::FileInfo st;
  // Taken without asking only when it also holds something under the archive's name; an empty
  // disk2 directory leads to the question.
  if (IsDirectory(*dir) && files::Status(*dir + "/" + name, &st)) return true;
  if (!CanAsk()) return false;
  const std::string question = "directory of disk " + std::to_string(disk) + " (Enter to give up): ";
  for (;;) {
    std::string answer;
    if (!AskLine(question, &answer, true) || answer.empty()) return false;
    if (IsDirectory(answer)) {
      *dir = answer;
      return true;
    }
    std::fprintf(stderr, "arq: %s: not a directory\n", Printable(answer).c_str());
  }
}

bool ParseVolumeSize(const std::string& text, std::int64_t* bytes) {
  static const struct {
    const char* name;
    std::int64_t bytes;
  } kFloppies[] = {{"360K", 362496}, {"720K", 730112}, {"1.2M", 1213952}, {"1.44M", 1457664}};
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // The table goes before the general rule, which would make 360K 368640 bytes and not 362496, and
  // would refuse 1.2M for its point.
  for (const auto& floppy : kFloppies) {
    if (upper == floppy.name) {
      *bytes = floppy.bytes;
      return true;
    }
  }
  // Other sizes in bytes, or in K or M of 1024.
  std::int64_t unit = 1;
  if (!upper.empty() && (upper.back() == 'K' || upper.back() == 'M')) {
    unit = upper.back() == 'K' ? 1024 : 1024 * 1024;
    upper.pop_back();
  }
  // At most nine digits: 999999999 with M is about 1.05e15, far inside 64 bits. A lone "K" is
  // empty by now and refused.
  if (upper.empty() || upper.size() > 9) return false;
  std::int64_t value = 0;
  for (char c : upper) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *bytes = value * unit;
  return true;
}

ExitCode RunSpannedAdd(const AddOptions& options) {
  std::int64_t capacity = 0;
  if (!ParseVolumeSize(options.volumeSize, &capacity)) {
    std::fprintf(stderr, "arq: --volume-size %s: give bytes (K or M of 1024 allowed), or 360K, 720K, 1.2M or 1.44M\n",
                 Printable(options.volumeSize).c_str());
    return kExitUsage;
  }
  if (capacity < kSmallestVolume) {
    std::fprintf(stderr, "arq: --volume-size %s: smaller than the smallest disk (%lld bytes)\n",
                 Printable(options.volumeSize).c_str(), static_cast<long long>(kSmallestVolume));
    return kExitUsage;
  }
  if (options.encrypt) {
    std::fprintf(stderr, "arq: --encrypt cannot be used with --volumes\n");
    return kExitUsage;
  }
  std::string name = files::FromFsPath(files::FsPath(options.archive).filename());
  if (name.empty()) {
    std::fprintf(stderr, "arq: %s: no archive name\n", Printable(options.archive).c_str());
    return kExitUsage;
  }
  if (!HasExtensionPart(name)) name += ".arq";
  const std::string first = DiskDir(options.volumesDir, 1);
  // The engine names the file in capitals; the host finds either spelling.
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  files::FileInfo st;
  // Both spellings matter on a host that tells case apart: for Back.arq, an older BACK.ARQ is the
  // file the engine would name.
  if (files::Status(first + "/" + name, &st) || files::Status(first + "/" + upper, &st)) {
    std::fprintf(stderr, "arq: %s/%s: exists; a spanned archive is only written new, never added to\n",
                 Printable(first).c_str(), Printable(name).c_str());
    return kExitCannotOpen;
  }
  std::error_code failed;
  fs::create_directories(files::FsPath(first), failed);
  if (failed || !IsDirectory(first)) {
    std::fprintf(stderr, "arq: cannot create %s\n", Printable(first).c_str());
    return kExitCannotOpen;
  }

  // The plan needs a target of its own; the files go to the disks.
  PrivateDir scratch;
  std::string error;
  if (!scratch.Create(&error)) {
    std::fprintf(stderr, "arq: %s\n", error.c_str());
    return kExitCannotOpen;
  }
  ArchiveTarget target;
  // The archive prepared here never becomes the result: it gives plan.Scan() a target, and
  // Restore() drops it later. The scratch directory is declared first and so outlives the target
  // made inside it.
  if (const ExitCode bad = target.Prepare(scratch.Host() + "/" + name, true); bad != kExitOk) return bad;
  AddPlan plan(options.recursive);
  plan.Translate(options.paths);
  if (const ExitCode bad = plan.Scan(target); bad != kExitOk) return bad;

  SpannedWrite write;
  write.setDir = options.volumesDir;
  // Once a letter is mapped, nothing may return before UnmapDrive, or the letter stays taken;
  // failures on the way are kept in variables and judged afterwards.
  write.letter = MapRemovable(first, capacity);
  if (write.letter == 0) {
    std::fprintf(stderr, "arq: no drive letter left for the disks\n");
    return kExitCannotOpen;
  }
  Progress progress(!options.quiet);
  progress.SetTotal(plan.TotalBytes());
  AddRun run(plan, progress);
  write.run = &run;

  std::int16_t processed = -1, closed = 0, walkEnd = 0;
  bool opened = false;
  if (EngineInit() >= 0) {
    std::string path = std::string(1, write.letter) + ":\\" + name;
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    opened = OpenArchive(buffer.data(), options.recursive ? kOpenRecursive : 0) == 0;
    if (opened) {
      std::vector<std::size_t> entries;
      for (std::size_t i = 0; i < plan.Sources().size(); ++i) {
        for (const std::string& entry : plan.Sources()[i].entries) {
          // One source index for each entry the engine accepted, in the order given: two entries
          // of source 0 and one of source 1 make {0, 0, 1}. A refused entry gets no place, which
          // keeps the list in step with the accepted ones.
          if (AddFiles(entry.c_str()) == 0) entries.push_back(i);
        }
      }
      run.ExpectEntries(std::move(entries));
      run.Attach();
      // WriteThunk uses g_write unchecked, so it is set before the callback. SetCallback comes
      // after run.Attach() so that the slot ends up with WriteThunk, which passes the events it
      // does not handle on to the run.
      g_write = &write;
      SetCallback(kSlotEvent, WriteThunk);
      processed = ProcessArchive();
      walkEnd = LastWalkEnd(nullptr);
      closed = CloseArchive();
      run.Detach();
      g_write = nullptr;
    }
    EngineTerm();
  }
  host::UnmapDrive(write.letter);
  progress.Clear();
  target.Restore();
  if (!opened) {
    std::fprintf(stderr, "arq: %s/%s: cannot be created\n", Printable(first).c_str(), Printable(name).c_str());
    return kExitCannotOpen;
  }
  if (write.tooSmall) std::fprintf(stderr, "arq: a disk is too small for a volume\n");
  if (write.noDisk) std::fprintf(stderr, "arq: cannot create the directory for disk %d\n", write.disk + 1);
  run.Finish(processed, walkEnd, closed);
  // Disks already written stay where they are; the message and kExitDamaged tell the user that the
  // set is not whole.
  if (run.Failed() || write.tooSmall || write.noDisk || Interrupted()) {
    std::fprintf(stderr, "arq: the spanned archive in %s is incomplete\n", Printable(options.volumesDir).c_str());
    return kExitDamaged;
  }
  Outcome outcome;
  outcome.Raise(run.Code());
  std::vector<bool> told(plan.Sources().size(), false);  // a file of the source was reported
  for (const PlannedFile& file : plan.Files()) {
    // A refused file is reported by itself here; "told" then spares its source the more general
    // "nothing added" below.
    if (!ReportRefusedFile(file)) continue;
    told[file.source] = true;
    outcome.Raise(kExitSkipped);
  }
  for (std::size_t i = 0; i < plan.Sources().size(); ++i) {
    const AddSource& source = plan.Sources()[i];
    if (!source.problem.empty()) {
      std::fprintf(stderr, "arq: %s: %s; nothing added\n", Printable(source.given).c_str(), source.problem.c_str());
      outcome.Raise(kExitSkipped);
    } else if (run.AddedPerSource()[i] <= 0 && !told[i]) {
      std::fprintf(stderr, "arq: %s: nothing added\n", Printable(source.given).c_str());
      outcome.Raise(kExitSkipped);
    }
  }
  if (!options.quiet) {
    for (const std::string& line : run.Lines()) std::printf("%s\n", line.c_str());
    const AddTally& tally = run.Tally();
    std::printf("%d added: %s, on %d disk%s\n", tally.added, PackedSizes(tally.original, tally.packed).c_str(),
                write.disk, write.disk == 1 ? "" : "s");
  }
  return outcome.Code();
}

bool IsFirstDisk(const std::string& hostFile) {
  // Judged by the directory's name alone, in either case: set/DISK1/A.ARQ passes, while a bare
  // A.ARQ has no directory and does not.
  const fs::path dir = files::FsPath(hostFile).parent_path();
  std::string last = files::FromFsPath(dir.filename());
  for (char& c : last) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return last == "disk1";
}

VolumeReader::~VolumeReader() {
  Detach();
  if (letter_ != 0) host::UnmapDrive(letter_);
}

bool VolumeReader::Map(const std::string& hostFile, std::string* dosPath, std::string* error) {
  const fs::path file = files::FsPath(hostFile);
  name_ = files::FromFsPath(file.filename());
  // The set is the directory above the disk's: set/disk1/A.ARQ gives "set", where FindDisk looks
  // for set/disk2. With disk1/A.ARQ nothing is left, and the current directory stands in.
  setDir_ = files::FromFsPath(file.parent_path().parent_path());
  if (setDir_.empty()) setDir_.assign(1, '.');  // not `= "."`: a false -Wrestrict in g++ 12
  letter_ = MapRemovable(files::FromFsPath(file.parent_path()), -1);
  if (letter_ == 0) {
    *error = "no drive letter left for the disks";
    return false;
  }
  current_ = hostFile;
  *dosPath = std::string(1, letter_) + ":\\" + name_;
  return true;
}

void VolumeReader::Attach(Forward forward) {
  forward_ = std::move(forward);
  g_reader = this;
  SetCallback(kSlotEvent, ReadThunk);
}

void VolumeReader::Detach() {
  // A reader that is not the attached one leaves the callback alone, as it may belong to another
  // reader.
  if (g_reader != this) return;
  SetCallback(kSlotEvent, nullptr);
  g_reader = nullptr;
}

bool VolumeReader::Insert(int disk) {
  std::string dir;
  // A directory the user types serves this disk only; the next is looked for under setDir_ again.
  // current_ moves only after the insert worked, so until then CurrentSize() goes on measuring the
  // disk before.
  if (!FindDisk(setDir_, name_, disk, &dir) || !host::InsertDisk(letter_, files::Native(dir).c_str())) return false;
  current_ = dir + "/" + name_;
  return true;
}

std::uint64_t VolumeReader::CurrentSize() const {
  files::FileInfo st;
  return files::Status(current_, &st) ? st.size : 0;
}

std::int16_t VolumeReader::OnEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  if (code == kEvNextInputVolume) {
    // The value is the number of the disk wanted. A failure is kept in gaveUp_ and missing_ and
    // cancels through the record's status; this event is not forwarded.
    if (!Insert(static_cast<int>(value))) {
      gaveUp_ = true;
      missing_ = static_cast<int>(value);
      record->status = kStatusCancel;
    }
    return 0;
  }
  return forward_ ? forward_(record, code, value) : 0;
}

}  // namespace stub16::arq
