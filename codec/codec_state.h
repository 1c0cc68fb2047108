// The codec's process-wide state record: the running checksum and bytes-done
// counter, the bit input, the cipher keys and the decoder's tables. Internal
// to the codec (and to the engine parts that reset it per member).
#pragma once

#include <cstdint>

namespace stub16 {

struct DecoderTables;  // codec/decoder_internal.h

struct CodecState {
  std::uint32_t runningChecksum = 0xFFFFFFFFu;
  std::uint32_t bytesDone = 0;   // member bytes delivered (expanding) or read (packing)

  // Bit input.
  std::uint16_t bitWindow = 0;
  std::uint8_t spare = 0;
  std::uint8_t spareBits = 0;
  std::uint32_t bytesLeft = 0;   // packed bytes still to be taken from the archive
  // Zero bytes fed into the window once the packed bytes were all taken; with
  // bytesLeft it tells how many bits of the member's data were consumed.
  std::uint32_t bytesPast = 0;

  // Member cipher.
  std::uint32_t key0 = 0, key1 = 0, key2 = 0;

  // Decoder tables (taken with MemAlloc, released by EngineTerm).
  std::uint16_t* mainLookup = nullptr;
  DecoderTables* decoder = nullptr;  // the other code tables and the per-member decoding state
};

CodecState& Codec();

// Releases the decoder's and encoder's remaining tables (EngineTerm).
void CodecReleaseTables();

// Tests only: releases the tables and restores the start values.
void ResetCodecForTests();

}  // namespace stub16
