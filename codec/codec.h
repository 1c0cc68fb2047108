// The compression codec: checksums, bit input and decoder, the member cipher
// and (as they land) the encoder and the packing of one member.
#pragma once

#include "codec/cipher.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "codec/pack.h"
