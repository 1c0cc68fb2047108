// The scratch directory of one fuzz process: made on first use under TMPDIR
// (or /tmp) as stub16-<target>-fuzz-<pid>, and removed with everything in it
// when the process ends normally, so neither a fuzzing run nor a corpus
// replay leaves anything behind.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace stub16::fuzz {

// Makes everything under `dir` writable again (extraction may restore
// read-only attributes), then removes what is in it; `dir` itself stays.
inline void EmptyDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  chmod(dir.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

namespace detail {
inline std::string& ScratchPath() {
  static std::string path;
  return path;
}
inline void RemoveScratch() {
  const std::string& dir = ScratchPath();
  if (dir.empty()) return;
  EmptyDirectory(dir);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
}  // namespace detail

// The process's scratch directory, made on the first call.
inline const std::string& ScratchDirectory(const char* target) {
  std::string& dir = detail::ScratchPath();
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/stub16-" + target + "-fuzz-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) std::abort();
    std::atexit(detail::RemoveScratch);
  }
  return dir;
}

// Writes one input to a file of the scratch directory; a write that fails
// stops the run, as the target would test nothing.
inline void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace stub16::fuzz
