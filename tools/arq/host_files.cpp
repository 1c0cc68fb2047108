/*
 * Splits and joins paths purely as text, relying on RootOf so that a root such as "C:/" keeps its
 * slash and never gains a second one.
 */
#include "tools/arq/host_files.h"

// The path arithmetic every host shares once its root is known.

namespace stub16::arq::files {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  const std::string root = RootOf(path);
  // For "/a" the slash lies inside the root, so the result is "/", not "".
  return slash < root.size() ? root : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
  const bool isRoot = !dir.empty() && dir == RootOf(dir) && dir.back() == '/';
  return dir + (isRoot ? "" : "/") + name;
}

}  // namespace stub16::arq::files
