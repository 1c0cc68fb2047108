// Signals that end a run (SIGINT, SIGTERM, SIGHUP) reach the program as
// WM_ENDSESSION, questions asked afterwards are refused rather than given
// their default, and the process then ends by the signal it got.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/win_fixture.h"

namespace stub16::test {
namespace {

std::vector<WPARAM> g_endSessions;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ENDSESSION) g_endSessions.push_back(wParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeTopLevelWindow() {
  WNDCLASS wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "Recorder";
  RegisterClass(&wc);
  return CreateWindow("Recorder", "main", WS_CAPTION, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
}

TEST_F(WinTest, CaughtSignalBecomesOneEndSessionAndQuestionsAreRefused) {
  g_endSessions.clear();
  win::CatchInterrupts();
  MSG msg;
  raise(SIGINT);  // caught: the test goes on
  EXPECT_EQ(win::PendingInterrupt(), SIGINT);
  PeekMessage(&msg, NULL, 0, 0, PM_REMOVE);  // no window yet to tell
  ASSERT_NE(MakeTopLevelWindow(), nullptr);
  PeekMessage(&msg, NULL, 0, 0, PM_REMOVE);
  PeekMessage(&msg, NULL, 0, 0, PM_REMOVE);
  EXPECT_EQ(g_endSessions, std::vector<WPARAM>{TRUE});

  // Yes is the default of a Yes/No box; nobody is there to give it.
  Answers("yes,ok");
  EXPECT_EQ(MessageBox(NULL, "Install?", "Setup", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(NULL, "Done", "Setup", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(NULL, "Again?", "Setup", MB_YESNOCANCEL), IDCANCEL);
  const auto lines = Transcript();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "messagebox caption=\"Setup\" text=\"Install?\" buttons=yes,no answer=no interrupted");
}

// Ctrl-C at a prompt once gave the prompt's end of input, and so its
// default: Yes for the question whether to install.
TEST_F(WinTest, InterruptedPromptOnATerminalIsRefused) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  int out = open("/dev/null", O_WRONLY);
  win::PresentOnTerminal(in[0], out);
  win::CatchInterrupts();
  const pthread_t prompting = pthread_self();
  std::atomic<bool> answered{false};
  std::thread person([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(prompting, SIGINT);
    // Had the read gone on, this answer would end it and fail the test
    // instead of hanging it.
    for (int i = 0; i < 500 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!answered && write(in[1], "yes\n", 4) != 4) ADD_FAILURE();
  });
  EXPECT_EQ(MessageBox(NULL, "Install?", "Setup", MB_YESNO), IDNO);
  answered = true;
  EXPECT_EQ(win::PendingInterrupt(), SIGINT);
  person.join();
  for (int fd : {in[0], in[1], out}) close(fd);
}

int WINAPI RaisingWinMain(HINSTANCE, HINSTANCE, LPSTR line, int) {
  raise(std::stoi(line));
  return 7;
}

TEST_F(WinTest, ProcessEndsByTheSignalItGotUnlessItWasIgnored) {
  const struct {
    int signal;
    bool ignoredAtStart;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.ignoredAtStart) signal(c.signal, SIG_IGN);
      std::string number = std::to_string(c.signal);
      char program[] = "stub16";
      char* argv[] = {program, number.data(), nullptr};
      _exit(win::RunMain(2, argv, &RaisingWinMain));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
    }
  }
}

}  // namespace
}  // namespace stub16::test
