// Path resolution in large directories. The engine writes upper-case names;
// host entries may be lower case, so most look-ups miss their exact spelling
// and go to the directory index. The time per name must stay flat from 1,000
// to 10,000 names in one directory (the fitted complexity reads O(N)).
//
//   build/bin/path_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host.h"
#include "platform/host_stream.h"

namespace {

namespace host = stub16::host;

// A scratch directory mapped as C:, removed at exit.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stub16-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    host::DriveConfig c;
    c.root = root_;
    host::MapDrive('C', c);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

std::string Name(const char* format, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

void EmptyDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directory(dir, ec);
}

// The engine's pattern: create each file (no entry of that name yet), then
// find it again by the same upper-case name.
void BM_CreateThenLookUp(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = TheScratch().Root() + "/out";
  for (auto _ : state) {
    state.PauseTiming();
    EmptyDirectory(dir);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      host::Stream* s = host::Open(Name("C:\\OUT\\FILE%05d.TXT", i).c_str(), "wb");
      if (!s || host::Close(s) != 0) state.SkipWithError("create failed");
    }
    host::Stat st;
    for (int i = 0; i < n; ++i) {
      if (host::StatPath(Name("C:\\OUT\\FILE%05d.TXT", i).c_str(), &st) != 0) state.SkipWithError("lookup failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_CreateThenLookUp)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The host wrote the entries in lower case; every look-up misses its exact
// spelling, and half of the names are new ones that must stay as given.
void BM_LookUpAgainstLowerCaseEntries(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = TheScratch().Root() + "/lower";
  EmptyDirectory(dir);
  for (int i = 0; i < n; ++i) {
    int fd = open((dir + Name("/file%05d.txt", i)).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
  std::string hostPath;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      if (!host::ToHostPath(Name("C:\\LOWER\\FILE%05d.TXT", i).c_str(), hostPath)) state.SkipWithError("failed");
      benchmark::DoNotOptimize(hostPath);
      if (!host::ToHostPath(Name("C:\\LOWER\\NEW%05d.TXT", i).c_str(), hostPath)) state.SkipWithError("failed");
      benchmark::DoNotOptimize(hostPath);
    }
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
  state.SetComplexityN(n);
}
BENCHMARK(BM_LookUpAgainstLowerCaseEntries)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
