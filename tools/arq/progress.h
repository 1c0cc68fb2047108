// The progress bar: one line on standard error, redrawn at most ten times a
// second from the engine's expansion events. It turns itself off when
// standard error is not a terminal, so pipes and files only get results.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace stub16::arq {

class Progress {
 public:
  explicit Progress(bool wanted);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool Enabled() const { return enabled_; }
  // Bytes the whole run will expand (0: unknown; the bar then follows the member).
  void SetTotal(std::uint64_t bytes) { total_ = bytes; }
  void BeginMember(const std::string& shown, std::uint32_t size);
  void Advance(std::uint32_t memberBytes);  // bytes of the current member so far
  void EndMember();
  // Takes the bar off the screen; call before printing anything else.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();
  std::string Line(int columns) const;

  bool enabled_;
  bool visible_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t finished_ = 0;      // bytes of members already done
  std::uint64_t memberDone_ = 0;
  std::uint64_t memberSize_ = 0;
  std::string member_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
};

// "1.5 MiB": sizes for people, in powers of 1024.
std::string HumanBytes(std::uint64_t bytes);

}  // namespace stub16::arq
