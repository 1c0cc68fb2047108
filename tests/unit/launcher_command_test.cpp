// The setup command: directory, program and arguments, ended before the
// first double blank, and never limited by a fixed buffer.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launch.h"
#include "launcher/owned_string.h"

namespace stub16 {
namespace {

TEST(LauncherCommand, ArgumentsJoinWithOneBlankAndTheCommandEndsAtADoubleBlank) {
  struct Case {
    const char* arguments;
    const char* command;
  };
  const std::string blanks127(127, ' ');
  const Case cases[] = {
      {"/S", "C:\\TEMP\\ViViviz\\Disk1\\setup.exe /S"},
      {blanks127.c_str(), "C:\\TEMP\\ViViviz\\Disk1\\setup.exe"},
      {"a  b", "C:\\TEMP\\ViViviz\\Disk1\\setup.exe a"},
      {"a ", "C:\\TEMP\\ViViviz\\Disk1\\setup.exe a "},  // a single blank at the end stays
      {"", "C:\\TEMP\\ViViviz\\Disk1\\setup.exe"},
      {nullptr, "C:\\TEMP\\ViViviz\\Disk1\\setup.exe"},
      {" x", "C:\\TEMP\\ViViviz\\Disk1\\setup.exe"},  // the joining blank and this one make two
  };
  for (const Case& c : cases) {
    OwnedString command;
    BuildCommand("C:\\TEMP\\ViViviz", "Disk1\\setup.exe", c.arguments, command);
    EXPECT_STREQ(command.Text(), c.command) << (c.arguments ? c.arguments : "(null)");
  }
}

// The command once went through a 384-character buffer.
TEST(LauncherCommand, CommandLongerThanTheOldBufferIsKeptWhole) {
  const std::string directory = "C:\\" + std::string(300, 'D');
  const std::string arguments(200, 'a');
  OwnedString command;
  BuildCommand(directory.c_str(), "Disk1\\setup.exe", arguments.c_str(), command);
  EXPECT_EQ(std::string(command.Text()), directory + "\\Disk1\\setup.exe " + arguments);
}

}  // namespace
}  // namespace stub16
