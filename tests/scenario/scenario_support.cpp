/*
 * Runs a package as a child process inside a scratch directory and gathers its exit status,
 * printed output and transcript. A test builds the package with MakePackage; Run then names the
 * result files, forks through Start and waits through Finish. The host launcher and the Win64 one
 * share these calls, and UnderWine picks the branch wherever paths, environment or command line
 * differ. SetUp must have made root_ with its tmp and work directories first; TearDown removes
 * them together with the drive links that MapDrive recorded.
 */
#include "tests/scenario/scenario_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace stub16::test {

namespace {

// An unset variable and an empty one both come back as "", so callers need only test for
// emptiness.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string LauncherImage() { return UnderWine() ? Setting("STUB16_SCENARIO_LAUNCHER") : STUB16_LAUNCHER_EXE; }
std::string SetupImage() { return UnderWine() ? Setting("STUB16_SCENARIO_SETUP") : STUB16_FAKE_SETUP; }

// Adds no quoting: {"-d", "X"} becomes "-d X", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

}  // namespace

// This one variable decides the mode for every helper here; the other STUB16_SCENARIO_ settings
// are read only where they are used.
bool UnderWine() { return !Setting("STUB16_SCENARIO_LAUNCHER").empty(); }

// Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a", while "tmp/a" would become "Z:tmp\a",
// which depends on the current directory of the drive.
std::string DosPath(const std::string& hostPath) {
  std::string out = "Z:";
  for (char c : hostPath) out += c == '/' ? '\\' : c;
  return out;
}

std::string ForLauncher(const std::string& hostPath) { return UnderWine() ? DosPath(hostPath) : hostPath; }

std::string Quoted(const std::string& dosPath) {
  std::string out;
  for (char c : dosPath) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::string LauncherScenario::PrivateDir() const {
  // The fixed name ends in the effective user id, so user 1000 gets "stub16-1000".
  if (!UnderWine()) return TempDir() + "/stub16-" + std::to_string(geteuid());
  std::error_code ec;
  // The error_code forms end the loop when the directory cannot be listed, where the plain ones
  // would throw.
  for (fs::directory_iterator it(TempDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // is_directory follows links, so a link to a directory has to be ruled out separately.
    if (it->is_directory() && !it->is_symlink() && name.rfind("stub16-", 0) == 0) return it->path().string();
  }
  // A name the search above can never match, so a caller that looks below it finds nothing instead
  // of the contents of TempDir.
  return TempDir() + "/(no private directory)";
}

bool LauncherScenario::WithPrivateDir(const std::string& line, const std::string& before,
                                      const std::string& after) const {
  // The closing backslash is added before quoting so that it is doubled like the others: "/t/tmp"
  // gives "Z:\\t\\tmp\\" as the transcript writes it. DOS form is used in both modes.
  const std::string parent = before + Quoted(DosPath(TempDir()) + "\\");
  // The length test comes first: it keeps the subtraction below from wrapping and stops `before`
  // and `after` from matching overlapping parts of a short line.
  if (line.size() < parent.size() + after.size() || line.compare(0, parent.size(), parent) != 0 ||
      line.compare(line.size() - after.size(), after.size(), after) != 0) {
    return false;
  }
  const std::string name = line.substr(parent.size(), line.size() - parent.size() - after.size());
  if (!UnderWine()) return name == "stub16-" + std::to_string(geteuid());
  // A backslash would mean a path further down, so "stub16-ab\\FILE" is not taken for the
  // directory's own name.
  return name.rfind("stub16-", 0) == 0 && name.find('\\') == std::string::npos;
}

std::vector<std::string> LaunchResult::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : transcript) {
    // A line shorter than the prefix compares unequal, and an empty prefix selects every line.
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
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  // root_ is set before the next assertions can leave SetUp, so TearDown still removes the
  // directory if one of them fails.
  root_ = buf.data();
  ASSERT_EQ(mkdir(TempDir().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(WorkDir().c_str(), 0755), 0);
}

void LauncherScenario::TearDown() {
  // The links lie outside root_, so removing the tree would leave them behind. unlink takes the
  // link and leaves its target alone.
  for (const std::string& drive : drives_) unlink(drive.c_str());
  RemoveHostTree(root_);
}

std::map<std::string, std::string> LauncherScenario::MapDrive(char letter, const std::string& hostDir) {
  // The caller has to pass this map on as `env`, since Start drops any inherited STUB16_DRIVES.
  // Letter 'D' and "/x" give "D=/x".
  if (!UnderWine()) return {{"STUB16_DRIVES", std::string(1, letter) + "=" + hostDir}};
  // Wine's mount manager knows the drives the prefix had when it started:
  // the script that runs these gives the drive a link of its own, in
  // STUB16_SCENARIO_DRIVES, which is pointed at the directory here.
  const std::string drives = Setting("STUB16_SCENARIO_DRIVES");
  EXPECT_FALSE(drives.empty()) << "STUB16_SCENARIO_DRIVES is not set";
  const std::string link = drives + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // symlink fails on a name that exists, so whatever link the letter had before must go first.
  unlink(link.c_str());
  EXPECT_EQ(symlink(hostDir.c_str(), link.c_str()), 0) << link;
  drives_.push_back(link);
  return {};
}

std::string LauncherScenario::MakePackage(const std::string& name, const std::vector<std::uint8_t>& preamble,
                                          const std::vector<std::uint8_t>& archive) {
  std::string path = Path(name);
  WriteHostFile(path, Concat({ReadHostFile(LauncherImage()), preamble, archive}));
  // The file is written without execute permission, and outside Wine Start executes the package
  // directly.
  chmod(path.c_str(), 0755);
  return path;
}

// The file name is fixed, so a second call in the same test overwrites the first package.
std::string LauncherScenario::MakePackage(const PreambleFields& fields, const std::vector<TestMember>& members) {
  return MakePackage("PKG.EXE", PreambleBytes(fields), MakeArchive(members));
}

TestMember LauncherScenario::SetupMember() {
  TestMember m;
  m.name = "DISK1/SETUP.EXE";
  m.data = ReadHostFile(SetupImage());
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
  // The parent returns here with the child's id, or with -1 when fork failed, which Run reports.
  // Everything below runs in the child.
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: a clean environment of the settings the launcher's host reads.
  setpgid(0, 0);
  unsetenv("STUB16_DRIVES");
  unsetenv("STUB16_RUNNER");
  std::string temp = TempDir();
  // Wine keeps the TMPDIR it runs with: its one server is found there. A
  // program that crashes ends at once instead of waiting in Wine's debugger.
  if (!UnderWine()) setenv("TMPDIR", temp.c_str(), 1);
  if (UnderWine()) setenv("WINEDLLOVERRIDES", "winedbg.exe=d", 1);
  setenv("STUB16_TRANSCRIPT", (UnderWine() ? DosPath(transcript) : transcript).c_str(), 1);
  setenv("STUB16_ANSWERS", answers.c_str(), 1);
  setenv("TZ", "UTC", 1);
  // Applied after the defaults above, so a test can override or remove any of them.
  for (const auto& [key, value] : env) {
    if (UnderWine() && key == "TMPDIR") {
      // TMPDIR is not exported under Wine; its value becomes the temporary directory handed to the
      // helper below.
      temp = value;
    } else if (value.empty()) {
      unsetenv(key.c_str());
    } else {
      setenv(key.c_str(), value.c_str(), 1);
    }
  }
  // _exit skips the exit handlers and stream buffers copied from the test process. Status 126
  // means the preparation failed and 127 that execv did, so both show up in exitCode.
  if (chdir(WorkDir().c_str()) != 0) _exit(126);
  // A program that reads standard input meets end of file at once instead of waiting.
  int in = open("/dev/null", O_RDONLY);
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  // Standard output and error share one open file, so their text lands in the order it was
  // written.
  dup2(out, 1);
  dup2(out, 2);
  std::vector<std::string> words;
  if (UnderWine()) {
    // The helper gives the package its TEMP and the command-line tail as
    // the stand-in makes it: the arguments joined by single blanks.
    setenv("STUB16_RUN_TAIL", Joined(args).c_str(), 1);
    words = {Setting("STUB16_SCENARIO_WINE"), DosPath(Setting("STUB16_SCENARIO_WINE_RUN")), DosPath(temp),
             DosPath(package)};
  } else {
    words = {package};
    words.insert(words.end(), args.begin(), args.end());
  }
  std::vector<char*> argv;
  // The pointers refer into `words`, which must not change from here until execv.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

LaunchResult LauncherScenario::Finish(int pid, const std::string& transcript, const std::string& output,
                                      int timeoutSeconds) {
  LaunchResult result;
  // The steady clock keeps the limit right when the system time is changed during a run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      // The negative id addresses the whole process group that Start set up, so a setup program
      // still running ends too.
      kill(-pid, SIGKILL);
      // Collects the killed child so that it does not stay behind as a zombie.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After a timeout exitCode stays -1 and signal 0, so the SIGKILL sent above is not mistaken for
  // the launcher's own end.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = ReadText(output);
  std::istringstream lines(ReadText(transcript));
  // A last line without a newline still counts, and a final newline adds no empty line.
  for (std::string line; std::getline(lines, line);) result.transcript.push_back(line);
  return result;
}

LaunchResult LauncherScenario::Run(const std::string& package, const std::vector<std::string>& args,
                                   const std::string& answers, const std::map<std::string, std::string>& env,
                                   int timeoutSeconds) {
  // Counts across all tests of the process. Start appends to the output file, so a reused name
  // would mix the output of two runs.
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

// Directories show only through the files in them: an empty one leaves no entry, and a missing
// `dir` gives an empty map.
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

// A file that cannot be opened reads as empty, so a run that wrote no transcript yields no lines.
std::string LauncherScenario::ReadText(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace stub16::test
