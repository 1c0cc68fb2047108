// Code construction: Huffman trees from symbol counts with a binary heap
// whose tie rules fix the exact lengths, a repair that brings every code
// within 16 bits, and canonical codes from the lengths.
#include <cstring>

#include "codec/encoder.h"

namespace stub16 {

namespace {

constexpr unsigned kLongest = 16;

// A heap entry holds its node's count in the high half and the node in the
// low half, so that comparing two entries reads no other table. An entry
// compared with another whose low half is filled with ones compares their
// counts alone: the ties fall exactly as they would on the counts.
constexpr std::uint32_t kNodeMask = 0xFFFFu;
// Stands behind the last entry: no count exceeds it, so a node with a
// single child needs no test of the heap's end.
constexpr std::uint32_t kBeyond = 0xFFFFFFFFu;

inline std::uint32_t Entry(unsigned count, unsigned node) { return (count << 16) | node; }

// Sifts heap entry i down. On equal counts the left child is taken and the
// sift stops: these ties decide which of equally frequent symbols ends up
// deeper.
inline void SiftDown(std::uint32_t* heap, unsigned size, unsigned i) {
  const std::uint32_t k = heap[i];
  for (unsigned j = 2 * i; j <= size; j = 2 * i) {
    j += heap[j] > (heap[j + 1] | kNodeMask) ? 1u : 0u;
    const std::uint32_t child = heap[j];
    if (k <= (child | kNodeMask)) break;
    heap[i] = child;
    i = j;
  }
  heap[i] = k;
}

}  // namespace

std::uint16_t BuildHuffmanCode(HuffmanWork& w, unsigned n, std::uint16_t* counts, std::uint8_t* lengths,
                               std::uint16_t* codes) {
  std::memset(lengths, 0, n);
  std::uint32_t* const heap = w.heap;
  unsigned size = 0;
  heap[1] = 0;
  for (unsigned s = 0; s < n; ++s)
    if (counts[s] != 0) heap[++size] = Entry(counts[s], s);
  if (size < 2) {
    const unsigned only = heap[1] & kNodeMask;
    codes[only] = 0;
    return static_cast<std::uint16_t>(only);
  }
  heap[size + 1] = kBeyond;
  for (unsigned i = size / 2; i >= 1; --i) SiftDown(heap, size, i);

  // Join the two rarest nodes until one is left; leaves are recorded in the
  // order they leave the heap, rarest first. A node's count is kept in 16
  // bits, in the heap as in `counts`.
  unsigned leaves = 0;
  unsigned next = n;
  unsigned root = 0;
  while (size > 1) {
    const std::uint32_t a = heap[1];
    const unsigned i = a & kNodeMask;
    if (i < n) w.order[leaves++] = static_cast<std::uint16_t>(i);
    heap[1] = heap[size];
    heap[size--] = kBeyond;
    SiftDown(heap, size, 1);
    const std::uint32_t b = heap[1];
    const unsigned j = b & kNodeMask;
    if (j < n) w.order[leaves++] = static_cast<std::uint16_t>(j);
    const unsigned k = next++;
    const std::uint16_t sum = static_cast<std::uint16_t>((a >> 16) + (b >> 16));
    counts[k] = sum;
    heap[1] = Entry(sum, k);
    SiftDown(heap, size, 1);
    w.zero[k] = static_cast<std::uint16_t>(i);
    w.one[k] = static_cast<std::uint16_t>(j);
    root = k;
  }

  // Leaves per depth; a node's children were made before it, so one pass
  // from the root down gives every depth. Leaves below 16 count as 16.
  std::uint16_t* const count = w.lengthCount;
  std::memset(count, 0, sizeof w.lengthCount);
  w.depth[root] = 0;
  for (unsigned k = root; k >= n; --k) {
    const std::uint16_t d = static_cast<std::uint16_t>(w.depth[k] + 1);
    const unsigned children[2] = {w.zero[k], w.one[k]};
    for (const unsigned child : children) {
      if (child < n) {
        ++count[d < kLongest ? d : kLongest];
      } else {
        w.depth[child] = d;
      }
    }
  }

  // The capped lengths overfill the code by the excess of their sum over
  // 2^16, which the 16-bit sum shows directly (it wraps). Each step takes
  // one leaf from length 16 and moves one leaf of the longest shorter length
  // down a level beside it, lowering the sum by one.
  std::uint16_t sum = 0;
  for (unsigned l = kLongest; l >= 1; --l)
    sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(count[l] << (kLongest - l)));
  for (; sum != 0; --sum) {
    --count[kLongest];
    for (unsigned l = kLongest - 1; l >= 1; --l) {
      if (count[l] != 0) {
        --count[l];
        count[l + 1] = static_cast<std::uint16_t>(count[l + 1] + 2);
        break;
      }
    }
  }

  // The rarest leaves get the longest codes.
  unsigned index = 0;
  for (unsigned l = kLongest; l >= 1; --l)
    for (unsigned c = count[l]; c > 0; --c) lengths[w.order[index++]] = static_cast<std::uint8_t>(l);

  std::uint16_t first[kLongest + 2];
  first[1] = 0;
  for (unsigned l = 1; l <= kLongest; ++l) first[l + 1] = static_cast<std::uint16_t>((first[l] + count[l]) << 1);
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s] != 0) codes[s] = first[lengths[s]]++;
  return static_cast<std::uint16_t>(root);
}

}  // namespace stub16
