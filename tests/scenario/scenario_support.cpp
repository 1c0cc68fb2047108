#include "tests/scenario/scenario_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace stub16::test {

std::vector<std::string> LaunchResult::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : transcript) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

bool LaunchResult::Has(const std::string& line) const {
  for (const std::string& l : transcript) {
    if (l == line) return true;
  }
  return false;
}

void LauncherScenario::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stub16-scenario-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  root_ = buf.data();
  ASSERT_EQ(mkdir(TempDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(WorkDir().c_str(), 0755), 0);
}

void LauncherScenario::TearDown() { RemoveHostTree(root_); }

std::string LauncherScenario::MakePackage(const std::string& name, const std::vector<std::uint8_t>& preamble,
                                          const std::vector<std::uint8_t>& archive) {
  std::string path = Path(name);
  WriteHostFile(path, Concat({ReadHostFile(STUB16_LAUNCHER_EXE), preamble, archive}));
  chmod(path.c_str(), 0755);
  return path;
}

std::string LauncherScenario::MakePackage(const PreambleFields& fields, const std::vector<TestMember>& members) {
  return MakePackage("PKG.EXE", PreambleBytes(fields), MakeArchive(members));
}

TestMember LauncherScenario::SetupMember() {
  TestMember m;
  m.name = "DISK1/SETUP.EXE";
  m.data = ReadHostFile(STUB16_FAKE_SETUP);
  m.mode = 0x81FF;  // executable
  return m;
}

TestMember LauncherScenario::FileMember(const std::string& name, const std::string& text, std::uint16_t mode) {
  TestMember m;
  m.name = name;
  m.data = Bytes(text);
  m.mode = mode;
  return m;
}

int LauncherScenario::Start(const std::string& package, const std::vector<std::string>& args,
                            const std::string& answers, const std::map<std::string, std::string>& env,
                            const std::string& transcript, const std::string& output) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: a clean environment of the settings the launcher's host reads.
  setpgid(0, 0);
  unsetenv("STUB16_DRIVES");
  unsetenv("STUB16_RUNNER");
  setenv("TMPDIR", TempDir().c_str(), 1);
  setenv("STUB16_TRANSCRIPT", transcript.c_str(), 1);
  setenv("STUB16_ANSWERS", answers.c_str(), 1);
  setenv("TZ", "UTC", 1);
  for (const auto& [key, value] : env) {
    if (value.empty()) {
      unsetenv(key.c_str());
    } else {
      setenv(key.c_str(), value.c_str(), 1);
    }
  }
  if (chdir(WorkDir().c_str()) != 0) _exit(126);
  int in = open("/dev/null", O_RDONLY);
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(package.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(package.c_str(), argv.data());
  _exit(127);
}

LaunchResult LauncherScenario::Finish(int pid, const std::string& transcript, const std::string& output,
                                      int timeoutSeconds) {
  LaunchResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = ReadText(output);
  std::istringstream lines(ReadText(transcript));
  for (std::string line; std::getline(lines, line);) result.transcript.push_back(line);
  return result;
}

LaunchResult LauncherScenario::Run(const std::string& package, const std::vector<std::string>& args,
                                   const std::string& answers, const std::map<std::string, std::string>& env,
                                   int timeoutSeconds) {
  static int runs = 0;
  const std::string n = std::to_string(++runs);
  const std::string transcript = Path("transcript" + n + ".txt");
  const std::string output = Path("output" + n + ".txt");
  int pid = Start(package, args, answers, env, transcript, output);
  EXPECT_GT(pid, 0);
  LaunchResult result = Finish(pid, transcript, output, timeoutSeconds);
  EXPECT_FALSE(result.timedOut) << "the launcher did not end";
  return result;
}

std::map<std::string, std::vector<std::uint8_t>> LauncherScenario::Tree(const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out[fs::relative(it->path(), dir).generic_string()] = ReadHostFile(it->path());
  }
  return out;
}

std::string LauncherScenario::ReadText(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace stub16::test
