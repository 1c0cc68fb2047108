// Temporary names: DIR\PREnnnnn.$$$ with a process-wide rising counter.
#include <algorithm>
#include <cstring>

#include "platform/host.h"
#include "services/services.h"
#include "services/services_state.h"

namespace stub16 {

namespace {

constexpr const char* kDefaultPrefix = "CX";
constexpr std::size_t kPrefixMax = 3;
constexpr std::size_t kNumberLength = 9;  // "nnnnn.$$$"
constexpr unsigned kCounterCycle = 0xFFFF;  // every value but 0

}  // namespace

char* PathTempName(const char* directory, const char* prefix) {
  if (directory == nullptr || prefix == nullptr) return nullptr;
  if (*prefix == '\0') prefix = kDefaultPrefix;
  const std::size_t prefixLength = std::min(std::strlen(prefix), kPrefixMax);
  const std::size_t dirLength = std::strlen(directory);
  const bool separator = dirLength > 0 && directory[dirLength - 1] != '\\';
  // A name that would not fit the result buffer is refused, never cut.
  const std::size_t stem = dirLength + (separator ? 1 : 0) + prefixLength;
  if (stem + kNumberLength + 1 > static_cast<std::size_t>(kTempNameBuffer)) return nullptr;

  char* name = static_cast<char*>(MemAlloc(kTempNameBuffer));
  if (name == nullptr) return nullptr;
  std::memcpy(name, directory, dirLength);
  if (separator) name[dirLength] = '\\';
  std::memcpy(name + stem - prefixLength, prefix, prefixLength);

  // The counter wraps (skipping 0, which the first name never uses) and the
  // search gives up only when every number is taken. Existence is asked
  // directly rather than by opening the candidate, so that a full file table
  // or a file that cannot be read never passes for a free name.
  for (unsigned tried = 0; tried < kCounterCycle; ++tried) {
    std::uint16_t& counter = Services().tempCounter;
    if (++counter == 0) counter = 1;
    host::FormatString(name + stem, "%05u.$$$", static_cast<unsigned>(counter));
    if (!host::Access(name, 0)) return name;
  }
  MemFree(name);
  return nullptr;
}

}  // namespace stub16
