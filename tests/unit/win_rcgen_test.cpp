// The build-time generator that turns the resource script's dialogs into the
// stand-in's table: the resource compiler's default styles, NOT, symbols from
// the included headers, and other resources passed over.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

// Runs the built generator as a separate process on small scripts, then searches the C++ it writes
// for expected table rows, or its error output for the reason it refused. Generate writes the
// inputs into the test's host directory and Text reads results back. Every run overwrites the same
// error file, so a test has to read it before generating again.
const std::string kGenerator = std::string(STUB16_BIN_DIR) + "/../platform/win/stub16_rcgen";
const std::string kWindowsH = std::string(STUB16_SOURCE_DIR) + "/platform/win/windows.h";

class WinRcgenTest : public WinTest {
 protected:
  // Runs the generator on a script; its output, or "" when it failed.
  std::string Generate(const std::string& script) {
    // The ids cover a value with a trailing comment and an expression on another symbol: IDC_ALL
    // is 40 + 2 = 42.
    WriteHostFile(Host("rc/ids.h"), "#define IDD_ASK 300\n#define IDC_GO 40 // go\n#define IDC_ALL (IDC_GO + 2)\n");
    WriteHostFile(Host("rc/test.rc"), script);
    std::string command = kGenerator + " " + Host("rc/out.cpp") + " " + Host("rc/test.rc") + " " + kWindowsH +
                          " 2> " + Host("rc/errors.txt");
    // A nonzero status becomes an empty string, so a test cannot mistake leftover output for a
    // result.
    if (std::system(command.c_str()) != 0) return "";
    return Text("rc/out.cpp");
  }

  // A file that cannot be opened reads as empty.
  std::string Text(const std::string& relative) const {
    std::ifstream in(Host(relative));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(WinRcgenTest, ControlsGetTheResourceCompilersDefaultStylesAndSymbolsResolve) {
  std::string out = Generate(
      "#include <windows.h>\n#include \"ids.h\"\n"
      "1 ICON \"x.ico\"\nSTRINGTABLE\nBEGIN\n  1, \"a, \"\"b\"\"\"\nEND\n"
      "IDD_ASK DIALOG 1, 2, 100, 50\nSTYLE WS_POPUP | DS_MODALFRAME\nCAPTION \"Say \"\"hi\"\"\"\n"
      "BEGIN\n"
      "  DEFPUSHBUTTON \"&Go\", IDC_GO, 5, 6, 40, 14, NOT WS_TABSTOP\n"
      "  LTEXT \"a\\tb\", IDC_ALL, 1, 1, 2, 2\n"
      "  CONTROL \"\", 7, BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0, 9, 9, WS_EX_TRANSPARENT\n"
      "END\n");
  ASSERT_FALSE(out.empty()) << Text("rc/errors.txt");
  // 0x50000001 is WS_CHILD, WS_VISIBLE and BS_DEFPUSHBUTTON; NOT has removed the default
  // WS_TABSTOP, 0x00010000.
  EXPECT_NE(out.find(R"({40, "BUTTON", "&Go", 0x50000001u, 0x00000000u, 5, 6, 40, 14})"), std::string::npos) << out;
  // The tab becomes a three-digit octal escape, which the following b cannot extend as it would a
  // hexadecimal one. LTEXT brings WS_GROUP, 0x00020000.
  EXPECT_NE(out.find(R"({42, "STATIC", "a\011b", 0x50020000u, 0x00000000u, 1, 1, 2, 2})"), std::string::npos);
  EXPECT_NE(out.find(R"({7, "BUTTON", "", 0x50010003u, 0x00000020u, 0, 0, 9, 9})"), std::string::npos);
  // 0x80C00080 joins WS_POPUP, WS_CAPTION (0x00C00000) and DS_MODALFRAME (0x80).
  EXPECT_NE(out.find(R"({300, nullptr, 0x80C00080u, 0x00000000u, 1, 2, 100, 50, "Say \"hi\"", 0, "", nullptr)"),
            std::string::npos)
      << "CAPTION adds WS_CAPTION";
  EXPECT_NE(out.find("kDialogTemplateCount = 1;"), std::string::npos);
}

TEST_F(WinRcgenTest, UnknownStatementsAndSymbolsStopTheBuild) {
  EXPECT_EQ(Generate("1 DIALOG 0, 0, 10, 10\nBEGIN\n  LISTBOX 5, 0, 0, 9, 9\nEND\n"), "");
  // The message names the line in the script: LISTBOX stands on the third.
  EXPECT_NE(Text("rc/errors.txt").find("test.rc:3: unsupported control statement LISTBOX"), std::string::npos)
      << Text("rc/errors.txt");
  EXPECT_EQ(Generate("1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"\", IDC_NONE, 0, 0, 9, 9\nEND\n"), "");
  EXPECT_NE(Text("rc/errors.txt").find("unknown symbol IDC_NONE"), std::string::npos);
}

}  // namespace
}  // namespace stub16::test
