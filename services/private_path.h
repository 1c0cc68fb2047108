// A private copy of a caller's path for one path operation, taken from engine
// memory so that memory shortage reaches these operations as it would on the
// original system.
#pragma once

#include <cstring>

#include "services/services.h"

namespace stub16 {

class PrivatePath {
 public:
  explicit PrivatePath(const char* path) {
    if (path == nullptr) return;
    const std::size_t length = std::strlen(path);
    // Blocks hold at most 65535 bytes; a longer path is refused, never cut.
    if (length >= 0xFFFF) {
      tooLong_ = true;
      return;
    }
    text_ = static_cast<char*>(MemAlloc(static_cast<std::uint16_t>(length + 1)));
    if (text_ != nullptr) std::memcpy(text_, path, length + 1);
  }
  ~PrivatePath() { MemFree(text_); }
  PrivatePath(const PrivatePath&) = delete;
  PrivatePath& operator=(const PrivatePath&) = delete;

  const char* get() const { return text_; }
  // The copy is missing for want of memory (not for a null or overlong path).
  bool outOfMemory(const char* original) const { return text_ == nullptr && original != nullptr && !tooLong_; }

 private:
  char* text_ = nullptr;
  bool tooLong_ = false;
};

}  // namespace stub16
