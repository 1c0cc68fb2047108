/*
 * Concatenates texts into the caller's buffer, skipping null parts and keeping one byte for the
 * terminator.
 */
#include "launcher/text_join.h"

namespace stub16 {

void JoinText(char* out, std::size_t size, std::initializer_list<const char*> parts) {
  std::size_t at = 0;
  for (const char* part : parts) {
    for (const char* p = part; p != nullptr && *p != '\0' && at + 1 < size; ++p) out[at++] = *p;
  }
  out[at] = '\0';
}

}  // namespace stub16
