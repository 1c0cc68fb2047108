// proc_bench: runs one command N times as a whole process and reports wall time, CPU time and
// peak memory (the child's ru_maxrss from wait4) per run as min / median / max.
//
//   proc_bench [options] -- COMMAND [ARG...]
//
// Peak memory caveat: Linux carries the memory of the process that calls exec into the child's
// high-water mark, so a child never reports less than this runner's own peak. The runner is
// linked statically to keep that floor low, and reports it (floor_kib) so that a figure at the
// floor can be read as "at most this".
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Turns the command line into Options, makes the untimed warm-up runs, then the timed ones, and
// summarises the collected samples as a table or one key=value line. Warm-up and timed runs share
// RunOnce, which spawns the command, waits for it and fills one Sample, so there is never more
// than one child at a time. The first run that fails, warm-up included, ends the program with
// status 1 and no report; an unusable command line gives the usage text and status 2. The runner's
// own peak memory is read before each timed run and reported beside the children's figures.
extern char** environ;

namespace stub16::bench {
namespace {

struct Options {
  int runs = 5;
  int warmup = 1;
  std::uint64_t bytes = 0;  // bytes one run delivers; 0 = no throughput
  std::string stdinPath = "/dev/null";
  std::string stdoutPath = "/dev/null";
  std::string cwd;
  std::string fresh;  // directory emptied before every run, outside the timing
  std::string label;
  bool keyValue = false;
  // Points into argv rather than copying it. ParseOptions closes the list with a null pointer,
  // which posix_spawnp needs to find the end of the arguments.
  std::vector<char*> command;
};

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  long rssKib = 0;
};

void Usage() {
  std::fputs(
      "usage: proc_bench [options] -- COMMAND [ARG...]\n"
      "  -n, --runs N      timed runs (default 5)\n"
      "  -w, --warmup N    untimed runs before them (default 1)\n"
      "  --bytes N         bytes one run delivers, to report MB/s (1 MB = 10^6 bytes)\n"
      "  --stdin FILE      the command's standard input (default /dev/null)\n"
      "  --stdout FILE     the command's standard output, truncated each run (default /dev/null)\n"
      "  --cwd DIR         the command's working directory\n"
      "  --fresh DIR       remove DIR and create it empty before every run (not timed)\n"
      "  --label TEXT      name of the measurement in the report\n"
      "  --kv              print one line of key=value pairs instead of a table\n"
      "A run that does not exit with status 0 stops the benchmark (exit status 1).\n",
      stderr);
}

// Accepts a whole decimal number and leaves *value untouched on failure. The end pointer rejects
// trailing text such as "5x", errno rejects overflow, and the minus test is needed because
// strtoull accepts "-1" and wraps it to 18446744073709551615.
bool ParseCount(const char* text, std::uint64_t* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return false;
  *value = v;
  return true;
}

// Returns false (after printing why) when the command line cannot be used.
bool ParseOptions(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // Handled before the check for a following value, since this is the one option that takes
    // none.
    if (arg == "--kv") {
      options->keyValue = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "proc_bench: %s needs a value\n", arg.c_str());
      return false;
    }
    const char* value = argv[++i];
    std::uint64_t count = 0;
    if (arg == "-n" || arg == "--runs" || arg == "-w" || arg == "--warmup" || arg == "--bytes") {
      // The upper limit of 10^9 keeps the casts to int below within range.
      if (!ParseCount(value, &count) || count > 1000000000ULL) {
        std::fprintf(stderr, "proc_bench: %s wants a count, not \"%s\"\n", arg.c_str(), value);
        return false;
      }
    }
    if (arg == "-n" || arg == "--runs") {
      options->runs = static_cast<int>(count);
    } else if (arg == "-w" || arg == "--warmup") {
      options->warmup = static_cast<int>(count);
    } else if (arg == "--bytes") {
      options->bytes = count;
    } else if (arg == "--stdin") {
      options->stdinPath = value;
    } else if (arg == "--stdout") {
      options->stdoutPath = value;
    } else if (arg == "--cwd") {
      options->cwd = value;
    } else if (arg == "--fresh") {
      options->fresh = value;
    } else if (arg == "--label") {
      options->label = value;
    } else {
      std::fprintf(stderr, "proc_bench: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  if (options->runs < 1) {
    std::fputs("proc_bench: at least one timed run is needed\n", stderr);
    return false;
  }
  for (; i < argc; ++i) options->command.push_back(argv[i]);
  // Must be tested before the null terminator is added, after which the list is never empty.
  if (options->command.empty()) {
    std::fputs("proc_bench: no command given\n", stderr);
    return false;
  }
  options->command.push_back(nullptr);
  return true;
}

// The monotonic clock does not jump when the system time is set, so differences between two
// readings are usable as durations.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// The runner's own high-water mark, which every child's figure includes (see the top of the file).
long OwnPeakKib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      // strtol skips the blanks after the colon and stops at the unit, so "VmHWM:    1234 kB"
      // gives 1234.
      kib = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

bool MakeFresh(const std::string& dir) {
  std::error_code ec;
  // A slip in a script must not empty the machine.
  if (std::filesystem::weakly_canonical(dir, ec) == "/" || dir.empty()) {
    std::fprintf(stderr, "proc_bench: refusing to empty \"%s\"\n", dir.c_str());
    return false;
  }
  // A directory that does not exist yet is not an error here, so the first run needs no
  // preparation.
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    std::fprintf(stderr, "proc_bench: cannot remove %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "proc_bench: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// Runs the command once; false when it could not be started or did not exit with status 0.
bool RunOnce(const Options& options, Sample* sample) {
  if (!options.fresh.empty() && !MakeFresh(options.fresh)) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions are carried out in the child in the order they are added. Both opens come before
  // the change of directory, so relative --stdin and --stdout paths are resolved against the
  // runner's directory, not against --cwd.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // Read after MakeFresh, which keeps that work out of the figure. Starting the process and
  // opening or truncating its output happen after this point and do count.
  const double start = Now();
  pid_t pid = 0;
  const int err =
      posix_spawnp(&pid, options.command[0], &actions, nullptr, options.command.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (err != 0) {
    std::fprintf(stderr, "proc_bench: cannot start %s: %s\n", options.command[0], std::strerror(err));
    return false;
  }
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  // A signal delivered to the runner can interrupt the wait while the child is still running;
  // waiting again keeps the child from being abandoned.
  do {
    done = wait4(pid, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  const double end = Now();
  if (done != pid) {
    std::fprintf(stderr, "proc_bench: wait4 failed: %s\n", std::strerror(errno));
    return false;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "proc_bench: %s was killed by signal %d\n", options.command[0], WTERMSIG(status));
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "proc_bench: %s exited with status %d\n", options.command[0], WEXITSTATUS(status));
    return false;
  }
  sample->wall = end - start;
  // The usage from wait4 also covers descendants the command has itself waited for: their CPU time
  // is added in, while the peak memory is that of the largest single process, not a sum.
  sample->cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  sample->rssKib = usage.ru_maxrss;
  return true;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

// Takes a copy because it sorts. The values must not be empty, which the minimum of one timed run
// ensures. Five values give the third as median; the four values 1, 2, 4, 9 give (2 + 4) / 2 = 3.
Spread Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  Spread s;
  s.min = values.front();
  s.max = values.back();
  s.median = (n % 2 == 1) ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

// Megabytes per second: 50000000 bytes in 0.25 s give 200. A zero duration gives 0 instead of a
// division by zero.
double Rate(std::uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

// Each quantity is summarised on its own, so the minimum wall time and minimum CPU time may come
// from different runs. The median rate is computed from the median time: 6 MB in runs of 1 s and 3
// s reports 3 MB/s, not 4, the mean of the two rates.
void Report(const Options& options, const std::vector<Sample>& samples, long floorKib) {
  std::vector<double> wall, cpu, rss;
  for (const Sample& s : samples) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
    rss.push_back(static_cast<double>(s.rssKib));
  }
  const Spread w = Summarise(wall), c = Summarise(cpu), r = Summarise(rss);
  if (options.keyValue) {
    std::printf("runs=%zu wall_min=%.6f wall_median=%.6f wall_max=%.6f cpu_median=%.6f "
                "rss_min_kib=%.0f rss_median_kib=%.0f rss_max_kib=%.0f floor_kib=%ld",
                samples.size(), w.min, w.median, w.max, c.median, r.min, r.median, r.max, floorKib);
    if (options.bytes != 0) {
      // The fastest run gives the highest rate, so max rate pairs with min time.
      std::printf(" mbps_min=%.3f mbps_median=%.3f mbps_max=%.3f", Rate(options.bytes, w.max),
                  Rate(options.bytes, w.median), Rate(options.bytes, w.min));
    }
    std::printf("\n");
    return;
  }
  std::printf("%s (%zu runs", options.label.empty() ? options.command[0] : options.label.c_str(),
              samples.size());
  if (options.bytes != 0) std::printf(", %llu bytes each", static_cast<unsigned long long>(options.bytes));
  std::printf(")\n");
  std::printf("  %-14s %12s %12s %12s\n", "", "min", "median", "max");
  std::printf("  %-14s %12.4f %12.4f %12.4f\n", "wall s", w.min, w.median, w.max);
  std::printf("  %-14s %12.4f %12.4f %12.4f\n", "cpu s", c.min, c.median, c.max);
  if (options.bytes != 0) {
    std::printf("  %-14s %12.2f %12.2f %12.2f\n", "MB/s", Rate(options.bytes, w.max),
                Rate(options.bytes, w.median), Rate(options.bytes, w.min));
  }
  std::printf("  %-14s %12.0f %12.0f %12.0f\n", "peak RSS KiB", r.min, r.median, r.max);
  std::printf("  (peak RSS never reads below the runner's own %ld KiB)\n", floorKib);
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
  Sample sample;
  // The warm-up sample is discarded: a successful RunOnce overwrites all three fields.
  for (int i = 0; i < options.warmup; ++i) {
    if (!RunOnce(options, &sample)) return 1;
  }
  std::vector<Sample> samples;
  // Reserving up front means that storing a sample never reallocates between timed runs.
  samples.reserve(static_cast<std::size_t>(options.runs));
  long floorKib = 0;
  for (int i = 0; i < options.runs; ++i) {
    // When the peak cannot be read, OwnPeakKib gives -1 and the floor stays at its earlier value,
    // 0 at the start.
    floorKib = std::max(floorKib, OwnPeakKib());
    if (!RunOnce(options, &sample)) return 1;
    samples.push_back(sample);
  }
  Report(options, samples, floorKib);
  return 0;
}

}  // namespace
}  // namespace stub16::bench

int main(int argc, char** argv) { return stub16::bench::Main(argc, argv); }
