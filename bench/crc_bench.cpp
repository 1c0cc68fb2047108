// CrcAddBlock against zlib's crc32 on the same buffers, in one run. After the
// usual table, one line per size gives zlib's time over ours (above 1: ours
// is faster).
//
//   build/bin/crc_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/crc32.h"

namespace {

const std::vector<std::uint8_t>& Buffer() {
  static const std::vector<std::uint8_t> buffer = [] {
    std::vector<std::uint8_t> b(1 << 20);
    std::mt19937 rng(42);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return buffer;
}

void BM_CrcAddBlock(benchmark::State& state) {
  const std::uint8_t* data = Buffer().data();
  const auto length = static_cast<std::uint32_t>(state.range(0));
  stub16::CrcTableBuild();
  for (auto _ : state) {
    std::uint32_t crc = ~stub16::CrcAddBlock(0xFFFFFFFFu, data, length);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::uint8_t* data = Buffer().data();
  const auto length = static_cast<uInt>(state.range(0));
  for (auto _ : state) {
    uLong crc = crc32(0L, data, length);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int size : {16, 64, 512, 4096, 65536, 1 << 20}) b->Arg(size);
}

BENCHMARK(BM_CrcAddBlock)->Apply(Sizes);
BENCHMARK(BM_ZlibCrc32)->Apply(Sizes);

// The console table, then the ratio of the two functions at each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        cpu_[run.run_name.function_name][std::stoll(run.run_name.args)] = run.GetAdjustedCPUTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto& ours = cpu_["BM_CrcAddBlock"];
    const auto& zlib = cpu_["BM_ZlibCrc32"];
    for (const auto& [size, time] : ours) {
      const auto other = zlib.find(size);
      if (other == zlib.end() || time <= 0) continue;
      GetOutputStream() << "ratio zlib/CrcAddBlock at " << size << " bytes: " << other->second / time << "\n";
    }
  }

 private:
  std::map<std::string, std::map<long long, double>> cpu_;  // function -> size -> CPU time
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
