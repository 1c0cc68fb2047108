/*
 * Turns byte counts for the current member and the whole run into one status line on standard
 * error. BeginMember, Advance and EndMember update the counters and then call Draw, which drops
 * the call if the bar is off or was redrawn too recently; otherwise Line composes the text. Clear
 * erases that text, and the destructor calls it so that no bar is left behind.
 */
#include "tools/arq/progress.h"

#include <cstdio>

#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;

}  // namespace

std::string HumanBytes(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

Progress::Progress(bool wanted)
    : enabled_(wanted && IsTerminal(kStderrFd)), start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::BeginMember(const std::string& shown, std::uint32_t size) {
  member_ = shown;
  memberSize_ = size;
  memberDone_ = 0;
  Draw();
}

void Progress::Advance(std::uint32_t memberBytes) {
  // The count is cumulative, not an increment, and is capped so that a member never exceeds its
  // announced size.
  memberDone_ = memberBytes < memberSize_ ? memberBytes : memberSize_;
  Draw();
}

void Progress::EndMember() {
  // Adds the full size even if the last Advance fell short; zeroing memberDone_ then keeps Line
  // from counting the member twice.
  finished_ += memberSize_;
  memberDone_ = memberSize_ = 0;
  Draw();
}

void Progress::Clear() {
  if (!visible_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

std::string Progress::Line(int columns) const {
  const std::uint64_t done = finished_ + memberDone_;
  std::uint64_t whole = total_ > 0 ? total_ : memberSize_;
  std::uint64_t part = total_ > 0 ? done : memberDone_;
  // Keeps percent at 100 or below, so the count of dots cannot go negative.
  if (part > whole) whole = part;
  const int percent = whole > 0 ? static_cast<int>(part * 100 / whole) : 100;
  const int filled = percent * kBarWidth / 100;

  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const auto rate = seconds > 0.05 ? static_cast<std::uint64_t>(static_cast<double>(done) / seconds) : 0;

  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  char head[64];
  std::snprintf(head, sizeof head, "] %3d%%  ", percent);
  line += head;
  line += HumanBytes(done);
  if (total_ > 0) line += " / " + HumanBytes(total_);
  line += "  " + HumanBytes(rate) + "/s  ";

  // The member's name gets what is left of the line; a long one loses its
  // beginning, as the end says more.
  const std::string name = Printable(member_);
  // One column stays free so the line does not wrap, which would leave "\r" on the wrong row. With
  // 80 columns and 61 characters so far, room is 18: a 30-byte name becomes "..." and its last 15
  // bytes.
  const int room = columns - 1 - static_cast<int>(line.size());
  if (room >= static_cast<int>(name.size())) {
    line += name;
  } else if (room > 3) {
    line += "..." + name.substr(name.size() - static_cast<std::size_t>(room - 3));
  }
  return line;
}

void Progress::Draw() {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // A skipped draw is not made up later; the next call past the interval shows the current
  // counters.
  if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  drawn_ = true;
  const std::string line = Line(TerminalColumns(kStderrFd));
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  visible_ = true;
}

}  // namespace stub16::arq
