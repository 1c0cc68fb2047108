/*
 * Finds the fake setup program's own file and temporary directory through the Windows API, in wide
 * characters.
 */
#include <windows.h>

#include <vector>

#include "tests/scenario/fake_setup.h"

namespace stub16::test {

std::filesystem::path SelfPath() {
  std::vector<wchar_t> self(32768);
  const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  // A path that does not fit returns the full buffer size, so that counts as failure, as 0 does.
  return n > 0 && n < self.size() ? std::filesystem::path(std::wstring(self.data(), n)) : std::filesystem::path();
}

// TMP, else TEMP, as every Windows program finds it.
std::filesystem::path TempDirectory() {
  std::vector<wchar_t> dir(32768);
  const DWORD n = GetTempPathW(static_cast<DWORD>(dir.size()), dir.data());
  return n > 0 && n < dir.size() ? std::filesystem::path(std::wstring(dir.data(), n)) : std::filesystem::path(L".");
}

}  // namespace stub16::test
