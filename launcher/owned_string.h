// OwnedString: the launcher's holder for every text of variable length. It
// owns one heap block with a NUL-terminated string, or nothing (null, read as
// the empty string). Every change allocates a block of exactly the size
// needed; there is no stored length or capacity.
#pragma once

#include <cstdint>

namespace stub16 {

class OwnedString {
 public:
  OwnedString() = default;
  ~OwnedString() { Release(); }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;

  // Forgets the block without releasing it (for holders that hold nothing yet).
  OwnedString& Clear();
  // Releases the block; the holder then holds nothing. Always 0.
  std::int16_t Release();
  // Replaces the text by a copy of `source` (null: the holder ends empty).
  // Returns the new block; null when `source` is null or memory ran out, and
  // the holder is then empty.
  char* Assign(const char* source);
  // Appends `source` through a fresh block. When memory runs out the holder
  // keeps its text unchanged.
  void Append(const char* source);
  // A block of n + 1 zero bytes (null when memory runs out). Does not release
  // what the holder held: meant for fresh holders.
  OwnedString& Reserve(std::uint16_t n);
  // As Reserve, after releasing the current block. The full count is used, so
  // a buffer for a 65535-byte text and its terminator can be had.
  void ReserveReplace(std::uint32_t n);

  // 0 for a null or empty text, otherwise the length with its terminator;
  // a text too long for 16 bits reports 65535, so it never reads as empty.
  std::uint16_t Size() const;
  bool Empty() const { return text_ == nullptr || text_[0] == '\0'; }
  // Upper-cases ASCII a-z in place; codes of 128 and more stay as they are.
  void ToUpper();
  // 1 when `needle` occurs in the text, ASCII letters compared without regard
  // to case; 0 for a null holder. An empty needle is found in every text.
  std::int16_t ContainsNoCase(const char* needle) const;

  char* Get() const { return text_; }
  // The text, or "" for a null holder.
  const char* Text() const { return text_ != nullptr ? text_ : ""; }

 private:
  char* text_ = nullptr;
};

}  // namespace stub16
