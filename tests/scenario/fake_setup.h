// What the fake setup program asks of the host it runs on.
#pragma once

#include <filesystem>

namespace stub16::test {

// The running program's own file.
std::filesystem::path SelfPath();
// The temporary directory the launcher gave the program, where the wait
// protocol's directory belongs.
std::filesystem::path TempDirectory();

}  // namespace stub16::test
