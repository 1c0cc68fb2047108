// Small string helpers of the engine's top, all memory through MemAlloc.
#pragma once

#include <cstddef>

namespace stub16 {

// A MemAlloc copy of text with room for `extra` more characters; null when
// no memory (or the copy would not fit one block).
char* DupString(const char* text, std::size_t extra);
// ASCII a-z to A-Z in place.
void UpperAscii(char* text);
bool EndsWithNoCase(const char* text, const char* suffix);
// True when text begins with prefix, compared without regard to ASCII case.
bool StartsWithNoCase(const char* text, const char* prefix);

}  // namespace stub16
