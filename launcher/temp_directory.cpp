/*
 * Asks the system for its temporary path, grows the buffer once if needed, adds a missing
 * backslash and lets PrivateTemporaryDirectory make the final choice.
 */
#include "launcher/temp_directory.h"

#include <cstring>

#include "launcher/launcher_host.h"
#include "launcher/win_include.h"

namespace stub16 {

int TemporaryDirectory(OwnedString& directory) {
  // Yields MAX_PATH + 1 bytes, the count GetTempPath is given; a larger result is therefore a
  // required size.
  directory.ReserveReplace(MAX_PATH);
  if (directory.Get() == nullptr) return -1;
  DWORD length = GetTempPath(MAX_PATH + 1, directory.Get());
  if (length > MAX_PATH) {  // too long for the first buffer: the size it needs
    directory.ReserveReplace(length);
    if (directory.Get() == nullptr) return -1;
    length = GetTempPath(length + 1, directory.Get());
  }
  if (length == 0 || directory.Empty()) {
    directory.Release();
    return -1;
  }
  const std::size_t n = std::strlen(directory.Get());
  if (directory.Get()[n - 1] != '\\') directory.Append("\\");
  return PrivateTemporaryDirectory(directory);
}

}  // namespace stub16
