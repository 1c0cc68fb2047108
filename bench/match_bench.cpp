// The match finder alone: the trie's removal and insertion at every position
// of a file read through the file table, as compression drives it, without
// the token queue and the block output. Throughput is counted in input bytes.
//
//   build-*/bench/match_bench [--benchmark_filter=...]
//   MATCH_BENCH_FILE=PATH build-*/bench/match_bench   also that file, whole
//     (e.g. manpages.txt of the whole-process corpus: repetitive text)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"

namespace {

using namespace stub16;

constexpr std::size_t kSize = 4 << 20;

// Prose-like text: words of a small vocabulary in a fixed pseudo-random order.
std::vector<std::uint8_t> TextData() {
  static const char* words[] = {"setup ",   "disk ",   "the ",     "archive ", "member ", "of ",      "window ",
                                "\r\n",     "stream ", "install ", "a ",       "file ",   "program ", "directory ",
                                "Windows ", "copy ",   "to ",      "and ",     "is ",     "12 ",      "version "};
  std::vector<std::uint8_t> out;
  std::uint32_t x = 5;
  while (out.size() < kSize) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(kSize);
  return out;
}

// Real program bytes: this benchmark's own executable, repeated to size.
std::vector<std::uint8_t> ProgramData() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<std::uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Sized once and filled in place: growing it by inserts and cutting it
  // back makes g++ 12 at -O3 warn of a memset out of bounds.
  std::vector<std::uint8_t> out(kSize);
  for (std::size_t at = 0; !exe.empty() && at < kSize; at += exe.size()) {
    std::copy_n(exe.begin(), std::min(exe.size(), kSize - at), out.begin() + at);
  }
  return out;
}

// Few letters, little order: deep tries, a split and a merge at most positions.
std::vector<std::uint8_t> FourLetterData() {
  std::vector<std::uint8_t> out(kSize);
  std::uint32_t x = 7;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>('a' + (x >> 16) % 4);
  }
  return out;
}

std::vector<std::uint8_t> NoiseData() {
  std::vector<std::uint8_t> out(kSize);
  std::uint32_t x = 11;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

// A private temporary directory for the data files, removed at exit.
class Scratch {
 public:
  Scratch() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/match_bench.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern.c_str();
  }
  ~Scratch() {
    for (const std::string& f : files_) unlink(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  // Writes the data; its DOS path, or empty.
  std::string File(const char* name, const std::vector<std::uint8_t>& data) {
    if (dir_.empty()) return "";
    const std::string host = dir_ + "/" + name;
    std::FILE* f = std::fopen(host.c_str(), "wb");
    if (f == nullptr) return "";
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) return "";
    files_.push_back(host);
    return host::FromHostPath(host.c_str());
  }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void RunFinderOn(benchmark::State& state, const std::string& path, std::size_t size) {
  for (auto _ : state) {
    const std::int16_t handle = FileOpen(path.c_str(), kOpenRead);
    if (handle < 0 || !MatchFinderAllocate()) {
      state.SkipWithError("cannot open the data or take the tables");
      break;
    }
    Engine().codecInput = handle;
    TrieSetUp();
    MatchFinderStart();
    MatchFinderRunToEnd();
    MatchFinderRelease();
    FileClose(handle);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void RunFinder(benchmark::State& state, const char* name, std::vector<std::uint8_t> (*make)()) {
  RunFinderOn(state, TheScratch().File(name, make()), kSize);
}

// The file MATCH_BENCH_FILE names, as it is.
void BM_MatchFinderFile(benchmark::State& state) {
  const char* name = getenv("MATCH_BENCH_FILE");
  std::ifstream in(name, std::ios::binary);
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (data.empty()) {
    state.SkipWithError("MATCH_BENCH_FILE cannot be read or is empty");
    return;
  }
  RunFinderOn(state, TheScratch().File("file", data), data.size());
}

void BM_MatchFinderText(benchmark::State& state) { RunFinder(state, "text", TextData); }
void BM_MatchFinderProgram(benchmark::State& state) { RunFinder(state, "program", ProgramData); }
void BM_MatchFinderFourLetters(benchmark::State& state) { RunFinder(state, "letters", FourLetterData); }
void BM_MatchFinderNoise(benchmark::State& state) { RunFinder(state, "noise", NoiseData); }

BENCHMARK(BM_MatchFinderText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchFinderProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchFinderFourLetters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchFinderNoise)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (getenv("MATCH_BENCH_FILE") != nullptr) {
    benchmark::RegisterBenchmark("BM_MatchFinderFile", BM_MatchFinderFile)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
