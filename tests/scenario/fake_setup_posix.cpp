/*
 * Finds the fake setup program's own file and temporary directory on Linux, through /proc and the
 * environment.
 */
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tests/scenario/fake_setup.h"

namespace stub16::test {

std::filesystem::path SelfPath() {
  std::vector<char> self(4096);
  // readlink adds no terminating NUL, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  return n > 0 ? std::filesystem::path(std::string(self.data(), static_cast<std::size_t>(n))) : std::filesystem::path();
}

std::filesystem::path TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

}  // namespace stub16::test
