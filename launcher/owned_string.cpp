/*
 * Holds one heap text that comes from host::Alloc and goes back through host::Free. Release,
 * Assign, Append and ReserveReplace free the text they replace, while Clear and Reserve just
 * overwrite the pointer, so those two are for a holder that owns nothing.
 */
#include "launcher/owned_string.h"

#include <cstddef>
#include <cstring>

#include "platform/host.h"

namespace stub16 {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char* ZeroBlock(std::size_t bytes) {
  auto* block = static_cast<char*>(host::Alloc(bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

}  // namespace

OwnedString& OwnedString::Clear() {
  text_ = nullptr;
  return *this;
}

std::int16_t OwnedString::Release() {
  if (text_ != nullptr) {
    host::Free(text_);
    text_ = nullptr;
  }
  return 0;
}

char* OwnedString::Assign(const char* source) {
  // The old text goes before `source` is read, so `source` must not point into it. When memory
  // runs out the holder is left empty.
  Release();
  if (source == nullptr) return nullptr;
  const std::size_t length = std::strlen(source);
  auto* block = static_cast<char*>(host::Alloc(length + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, source, length + 1);
  text_ = block;
  return text_;
}

void OwnedString::Append(const char* source) {
  if (source == nullptr) return;
  const std::size_t have = text_ != nullptr ? std::strlen(text_) : 0;
  const std::size_t add = std::strlen(source);
  // The new block is filled before the old one is freed: on failure the text stays as it was, and
  // `source` may be the holder's own text.
  auto* block = static_cast<char*>(host::Alloc(have + add + 1));
  if (block == nullptr) return;
  if (have > 0) std::memcpy(block, text_, have);
  std::memcpy(block + have, source, add + 1);
  Release();
  text_ = block;
}

OwnedString& OwnedString::Reserve(std::uint16_t n) {
  // Widened before adding, so 65535 asks for 65536 bytes instead of wrapping to 0.
  text_ = ZeroBlock(static_cast<std::size_t>(n) + 1);
  return *this;
}

void OwnedString::ReserveReplace(std::uint32_t n) {
  Release();
  text_ = ZeroBlock(static_cast<std::size_t>(n) + 1);
}

std::uint16_t OwnedString::Size() const {
  if (Empty()) return 0;
  // Counts the terminator: "abc" gives 4.
  const std::size_t size = std::strlen(text_) + 1;
  return size > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(size);
}

void OwnedString::ToUpper() {
  if (text_ == nullptr) return;
  for (char* p = text_; *p != '\0'; ++p) *p = UpperAscii(*p);
}

std::int16_t OwnedString::ContainsNoCase(const char* needle) const {
  if (text_ == nullptr || needle == nullptr) return 0;
  // Compared in place rather than through upper-cased copies: the same
  // answer, and it cannot fail for want of memory.
  const std::size_t n = std::strlen(needle);
  for (const char* start = text_;; ++start) {
    std::size_t k = 0;
    while (k < n && start[k] != '\0' && UpperAscii(start[k]) == UpperAscii(needle[k])) ++k;
    // An empty needle is found at once, even in an empty text.
    if (k == n) return 1;
    if (start[k] == '\0') return 0;  // the rest of the text is shorter than the needle
  }
}

}  // namespace stub16
