// The presenter: scripted answers, the transcript, terminal prompts.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/unit/win_fixture.h"
#include "tests/unit/win_gauge_fixture.h"

namespace stub16::test {
namespace {

using Lines = std::vector<std::string>;

// Each box uses up one entry of the list, even when the entry is empty or matches no button. The
// six entries serve the first six boxes: "maybe" is spent on the fourth, which is why "retry"
// still meets the sixth. The last two boxes find nothing left.
TEST_F(WinTest, MessageBoxesTakeTheAnswersInOrderThenTheirDefaultButtons) {
  Answers("no,ok,Yes,maybe,,retry");
  EXPECT_EQ(MessageBox(nullptr, "Go on?", "Kyrrel Setup", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "Line 1\nLine \"2\"", "Error", MB_OK | MB_ICONSTOP), IDOK);
  EXPECT_EQ(MessageBox(nullptr, "a", "c", MB_YESNOCANCEL), IDYES) << "answers ignore case";
  // With the second button as default, the expected No cannot come from simply taking the first
  // button.
  EXPECT_EQ(MessageBox(nullptr, "b", "c", MB_YESNO | MB_DEFBUTTON2), IDNO) << "a word no button has: default";
  EXPECT_EQ(MessageBox(nullptr, "e", "c", MB_OKCANCEL), IDOK) << "an empty answer: default";
  EXPECT_EQ(MessageBox(nullptr, "f", "c", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(MessageBox(nullptr, "g", "c", MB_YESNO | MB_DEFBUTTON2), IDNO) << "answers used up: default";
  // A null caption appears as "Error" in the transcript.
  EXPECT_EQ(MessageBox(nullptr, "h", nullptr, MB_OK), IDOK);
  EXPECT_EQ(Transcript(), (Lines{
                              R"(messagebox caption="Kyrrel Setup" text="Go on?" buttons=yes,no answer=no)",
                              R"(messagebox caption="Error" text="Line 1\nLine \"2\"" icon=stop buttons=ok answer=ok)",
                              R"(messagebox caption="c" text="a" buttons=yes,no,cancel answer=yes)",
                              R"(messagebox caption="c" text="b" buttons=yes,no answer=no unmatched="maybe")",
                              R"(messagebox caption="c" text="e" buttons=ok,cancel answer=ok)",
                              R"(messagebox caption="c" text="f" buttons=retry,cancel answer=retry)",
                              R"(messagebox caption="c" text="g" buttons=yes,no answer=no)",
                              R"(messagebox caption="Error" text="h" buttons=ok answer=ok)",
                          }));
}

// The launcher's extraction, in small: dialog 101 does its work from a posted
// command, moves the gauge, asks "File Exists" once and ends itself.
INT_PTR CALLBACK FileExists(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetDlgItemText(dlg, 1001, "C:\\TEMP\\X already exists.  Overwrite?");
    return TRUE;
  }
  // The dialog's result is the id of the button: 1002 is all, 1003 yes and 1004 no. wParam is
  // compared whole, so a command with a notification code in its high word does not match.
  if (msg == WM_COMMAND && (wParam == IDCANCEL || wParam == 1002 || wParam == 1003 || wParam == 1004)) {
    EndDialog(dlg, static_cast<INT_PTR>(wParam));
    return TRUE;
  }
  return FALSE;
}

// The dialog procedure has no other link to the test: g_values goes in as the gauge positions to
// show, and g_answer comes out as the result of the nested dialog.
INT_PTR g_answer = 0;
std::vector<int> g_values;

// Called from inside a command handler, so messages are dispatched while that handler is still
// running, as a long job with a live window does.
void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

INT_PTR CALLBACK Extraction(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetDlgItemText(dlg, 1001, "Preparing to run Disk1\\setup.exe");
    // Posted, not sent, so that WM_INITDIALOG returns before the work begins.
    PostMessage(dlg, WM_COMMAND, 1011, 0);
    return FALSE;
  }
  if (msg != WM_COMMAND) return FALSE;
  if (wParam == 1011) {
    for (int v : g_values) {
      SendDlgItemMessage(dlg, 1000, WM_COMMAND, 1111, v);
      // Pumping after each value lets a pending paint through before the next value replaces it.
      Pump();
    }
    // Runs a second modal loop owned by this dialog and returns only when FileExists calls
    // EndDialog.
    g_answer = DialogBox(nullptr, MAKEINTRESOURCE(102), dlg, FileExists);
    SendDlgItemMessage(dlg, 1000, WM_COMMAND, 1111, 100);
    Pump();
    // The end is posted too, so command 1011 has returned before 1015 closes the dialog.
    PostMessage(dlg, WM_COMMAND, 1015, 0);
    return TRUE;
  }
  if (wParam == 1015) {
    EndDialog(dlg, 1);
    return TRUE;
  }
  return FALSE;
}

TEST_F(WinTest, ExtractionDialogTranscriptShowsTextGaugeFromPixelsAndTheQuestion) {
  ASSERT_TRUE(RegisterTestGauge());
  // The repeated 42 must add no second gauge line to the transcript.
  g_values = {2, 42, 42};
  Answers("all");
  EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(101), nullptr, Extraction), 1);
  EXPECT_EQ(g_answer, 1002);
  EXPECT_EQ(Transcript(), (Lines{
                              R"(dialog 101 open caption="Kyrrel Setup")",
                              R"(text 1001 "Preparing to run Disk1\\setup.exe")",
                              "gauge 1000 percent=2",
                              "gauge 1000 percent=42",
                              R"(dialog 102 open caption="File Exists")",
                              R"(text 1001 "C:\\TEMP\\X already exists.  Overwrite?")",
                              "dialog 102 buttons=yes,no,all,cancel answer=all",
                              "dialog 102 close result=1002",
                              "gauge 1000 percent=100",
                              "dialog 101 close result=1",
                          }));
}

TEST_F(WinTest, GaugeValueReadFromThePixelsIsExactOnTheDialogsGauge) {
  ASSERT_TRUE(RegisterTestGauge());
  g_values.clear();
  // The values already end at 100, and the 100 that Extraction sends after its question repeats
  // it. A repeat adds no line, so the list read back equals g_values.
  for (int v = 1; v <= 100; ++v) g_values.push_back(v);
  Answers("yes");
  ASSERT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(101), nullptr, Extraction), 1);
  std::vector<int> seen;
  for (const std::string& line : Transcript()) {
    // The prefix is 19 characters long, so substr(19) starts at the number.
    if (line.rfind("gauge 1000 percent=", 0) == 0) seen.push_back(std::stoi(line.substr(19)));
  }
  EXPECT_EQ(seen, g_values) << "each value once, read back from the blue run of a 212-pixel gauge";
  g_values.clear();
}

TEST_F(WinTest, FileExistsAnswersFollowTheScriptThenTakeYes) {
  const struct {
    const char* answers;
    // The empty script and "ok", which this dialog has no button for, both end at 1003, the
    // default.
    INT_PTR result;
  } cases[] = {{"no", 1004}, {"cancel", IDCANCEL}, {"yes", 1003}, {"", 1003}, {"ok", 1003}};
  for (const auto& c : cases) {
    win::ResetStandIn();
    win::PresentFromScript();
    Answers(c.answers);
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(102), nullptr, FileExists), c.result) << c.answers;
  }
}

TEST_F(WinTest, TerminalPromptsNameTheButtonsAndTakeLettersOrTheDefault) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  win::PresentOnTerminal(in[0], out[1]);
  // The first box reads "maybe", asks again and takes "n"; the second takes the empty line; the
  // third finds the input at its end.
  const std::string typed = "maybe\nn\n\n";
  ASSERT_EQ(write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // Without this close the third box would wait for input forever, as the pipe would never report
  // its end.
  close(in[1]);
  EXPECT_EQ(MessageBox(nullptr, "Continue?", "Kyrrel Setup", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "Again?", "Kyrrel Setup", MB_YESNO), IDYES) << "an empty line takes the default";
  EXPECT_EQ(MessageBox(nullptr, "End", "Kyrrel Setup", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL) << "end of input";
  // The read loop below likewise ends only once the write end is closed.
  close(out[1]);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  close(in[0]);
  EXPECT_NE(shown.find("== Kyrrel Setup ==\nContinue?\n[Y]es / [N]o (yes): "), std::string::npos) << shown;
  // Typed text is not echoed into the output pipe, so the repeated prompt follows the first
  // directly.
  EXPECT_NE(shown.find("[Y]es / [N]o (yes): [Y]es / [N]o (yes): "), std::string::npos) << "asked again";
  // One line per box: asking again adds none.
  EXPECT_EQ(Transcript().size(), 3u) << "the transcript is written on a terminal too";
}

}  // namespace
}  // namespace stub16::test
