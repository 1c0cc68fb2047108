// Fuzz target for opening and walking an archive: each input is a whole file
// (any prefix, then members). It is opened as a package, its headers are
// walked, and every member is extracted into a scratch directory, which is
// emptied again. Aborts on any result outside the engine's contract, on a
// walk that does not advance, or on a file left outside the destination.
// The scratch directory goes when the process ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {

using namespace stub16;
namespace fs = std::filesystem;

const std::string& Scratch() {
  static const std::string dir = [] {
    const std::string d = fuzz::ScratchDirectory("archive");
    fs::create_directories(d + "/out");
    // A small disk: members that claim gigabytes are refused for want of room
    // instead of being expanded for minutes.
    host::DriveConfig c;
    c.root = d;
    c.capacity = 8 << 20;
    c.freeBytes = 8 << 20;
    if (!host::MapDrive('F', c)) std::abort();
    return d;
  }();
  return dir;
}

// Walks the headers from the archive's start; every step must move forward.
void Walk(std::int16_t handle) {
  MemberRecord record = FreshRecord();
  record.inputHandle = handle;
  std::int32_t last = -1;
  for (std::int16_t r = ReadFirstMember(&record); r == 0; r = ReadNextMember(&record)) {
    const std::int32_t at = FileTell(handle);
    if (at <= last) std::abort();
    last = at;
    if (record.name[kNameField - 1] != '\0') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = Scratch();
  fuzz::WriteInput(dir + "/PKG.EXE", data, size);

  if (EngineInit() != 0) std::abort();
  SetPassword("fuzz");
  char path[] = "F:\\PKG.EXE";
  std::int16_t opened = OpenArchive(path, kOpenRecursive | kOpenTextConversion | kOpenReadOnly);
  if (opened == 0) {
    Walk(Engine().archiveHandle);
    FileSeek(Engine().archiveHandle, 0, 0);
    if (AddSelection("*", "F:\\OUT") != 0) std::abort();
    const std::int16_t result = ProcessArchive();
    if (result != 0 && result != -1) std::abort();
    if (CloseArchive() != 0) std::abort();
  } else if (opened != kErrNotArchive && opened != kErrBadHandle) {
    std::abort();
  }
  EngineTerm();

  // Nothing may appear beside the package and the destination.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "PKG.EXE" && name != "out") std::abort();
  }
  fuzz::EmptyDirectory(dir + "/out");
  return 0;
}
