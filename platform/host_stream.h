// The layout of a host stream, for callers whose hot loops take or put one
// byte at a time (the codec): the buffered cases stay inline, everything else
// (refill, flush, errors, end of file) goes through host.h.
#pragma once

#include "platform/host.h"

namespace stub16::host {

// Invariants kept by the implementation:
//  - bytes [readPos, readEnd) are buffered input not yet delivered; while the
//    stream is writing, readPos == readEnd;
//  - [writePos, writeEnd) is free room in the output buffer; while the stream
//    is reading (or cannot write), writePos == writeEnd.
// Fields behind these four belong to the implementation.
struct StreamCursor {
  unsigned char* readPos = nullptr;
  unsigned char* readEnd = nullptr;
  unsigned char* writePos = nullptr;
  unsigned char* writeEnd = nullptr;
};

struct Stream : StreamCursor {
  // defined in the implementation; Stream objects are made only by Open.
  struct Impl;
  Impl* impl = nullptr;
};

inline int GetByteInline(Stream* s) {
  if (s->readPos < s->readEnd) return *s->readPos++;
  return GetByte(s);
}

inline int PutByteInline(Stream* s, int byte) {
  if (s->writePos < s->writeEnd) {
    *s->writePos++ = static_cast<unsigned char>(byte);
    return byte & 0xFF;
  }
  return PutByte(s, byte);
}

}  // namespace stub16::host
