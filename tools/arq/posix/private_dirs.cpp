#include "tools/arq/private_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace stub16::arq {

std::string TemporaryBase() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

bool MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string* dir) {
  const std::string pattern = parent + (parent.empty() || parent.back() == '/' ? "" : "/") + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes it with mode 0700 and never takes an existing name.
  if (mkdtemp(name.data()) == nullptr) return false;
  *dir = name.data();
  return true;
}

void RemoveTree(const std::string& path) {
  // remove_all removes a symbolic link itself, never what it points to.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace stub16::arq
