// The decoder alone: ExpandMemberData from a file of packed bytes (read
// through the file table, as extraction does) to the null device, on a few
// kinds of data compressed by the test encoder; zlib's inflate of the same
// data in memory for scale. Throughput is counted in expanded bytes.
//
//   build-*/bin/decoder_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/crc32.h"
#include "codec/decoder.h"
#include "engine/engine_state.h"
#include "services/services.h"
#include "tests/unit/codec_stream_writer.h"

namespace {

using namespace stub16;

// Each word is picked by a linear congruential generator with a fixed seed, so every run gets the
// same bytes.
std::vector<std::uint8_t> TextData(std::size_t size) {
  static const char* words[] = {"setup ",   "disk ",  "the ",    "archive ", "member ", "of ",     "window ",
                                "\r\n",     "stream ", "install ", "a ",       "file ",   "program ", "directory ",
                                "Windows ", "copy ",  "to ",     "and ",     "is ",     "12 ",     "version "};
  std::vector<std::uint8_t> out;
  std::uint32_t x = 5;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    // The index comes from the upper half of x because the low bits of such a generator repeat
    // after short periods. The first step turns 5 into 1222621274; shifted right by 16 that is
    // 18655, and modulo the 21 words it gives 7, the line break.
    const char* w = words[(x >> 16) % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  // The last word may run past the end, by 9 bytes at most ("directory " has 10), so the surplus
  // is cut.
  out.resize(size);
  return out;
}

// Real program bytes: this benchmark's own executable, repeated to size.
std::vector<std::uint8_t> ProgramData(std::size_t size) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<std::uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Sized once and filled in place: growing it by inserts and cutting it
  // back makes g++ 12 at -O3 warn of a memset out of bounds.
  std::vector<std::uint8_t> out(size);
  // An empty exe would never advance `at`, so the test on it prevents an endless loop and leaves
  // the buffer all zeros. The last copy is shortened to what still fits.
  for (std::size_t at = 0; !exe.empty() && at < size; at += exe.size()) {
    std::copy_n(exe.begin(), std::min(exe.size(), size - at), out.begin() + at);
  }
  return out;
}

// Takes bits 16 to 23 of each generator step as one byte, which leaves the encoder hardly any
// repeats to use.
std::vector<std::uint8_t> NoiseData(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = 11;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

struct Packed {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> packed;
  std::string path;  // DOS path of the packed file
};

// Prepare adds to this list and main empties the disk of it, so only inputs that a selected
// benchmark asked for appear here.
std::vector<std::string> g_created;  // host paths to remove at the end

Packed Prepare(const char* name, std::vector<std::uint8_t> data) {
  Packed p;
  p.data = std::move(data);
  p.packed = test::EncodeStream(p.data);
  const char* tmp = std::getenv("TMPDIR");
  // The process id keeps simultaneous runs from overwriting each other's files. An empty TMPDIR
  // counts as unset.
  const std::string host = std::string(tmp && *tmp ? tmp : "/tmp") + "/stub16-bench-" + name + "-" +
                           std::to_string(getpid()) + ".lzs";
  std::FILE* f = std::fopen(host.c_str(), "wb");
  std::fwrite(p.packed.data(), 1, p.packed.size(), f);
  std::fclose(f);
  p.path = "Z:" + host;
  g_created.push_back(host);
  return p;
}

// The decoder gets its two handles through the engine state, and the method and sizes through the
// record. All of this is set before the timed loop.
void ExpandBench(benchmark::State& state, const Packed& p) {
  CrcTableBuild();
  const std::int16_t in = FileOpen(p.path.c_str(), kOpenRead);
  const std::int16_t out = FileOpen("Z:/dev/null", kOpenWrite);
  if (in < 0 || out < 0) {
    state.SkipWithError("cannot open the files");
    return;
  }
  Engine().codecInput = in;
  Engine().codecOutput = out;
  MemberRecord record = FreshRecord();
  record.method = kMethodCompressed;
  record.packedSize = static_cast<std::uint32_t>(p.packed.size());
  record.originalSize = static_cast<std::uint32_t>(p.data.size());
  for (auto _ : state) {
    // The previous pass has consumed the input, so each pass rewinds it and puts the checksum back
    // to its all-ones start.
    FileSeek(in, 0, 0);
    RunningChecksum() = 0xFFFFFFFFu;
    if (ExpandMemberData(&record) != 0) state.SkipWithError("expansion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.data.size()));
  // Packed size over original size: 0.25 means the data shrank to a quarter.
  state.counters["ratio"] = static_cast<double>(p.packed.size()) / static_cast<double>(p.data.size());
  FileClose(in);
  FileClose(out);
}

void InflateBench(benchmark::State& state, const Packed& p) {
  uLongf bound = compressBound(static_cast<uLong>(p.data.size()));
  std::vector<Bytef> z(bound);
  // On entry `bound` is the room in z, on return the compressed length, which uncompress needs
  // below. Compressing here keeps it out of the timing.
  compress2(z.data(), &bound, p.data.data(), static_cast<uLong>(p.data.size()), 6);
  std::vector<Bytef> out(p.data.size());
  for (auto _ : state) {
    // uncompress replaces the capacity with the length it produced, so it is set anew for each
    // pass.
    uLongf size = static_cast<uLongf>(out.size());
    uncompress(out.data(), &size, z.data(), bound);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.data.size()));
}

// The static is built on first use and shared by the expansion and inflate benchmarks. Repeated
// calls by the library therefore neither encode again nor write another file.
const Packed& Text() {
  static const Packed p = Prepare("text", TextData(4 << 20));
  return p;
}
const Packed& Program() {
  static const Packed p = Prepare("program", ProgramData(4 << 20));
  return p;
}
const Packed& Noise() {
  static const Packed p = Prepare("noise", NoiseData(1 << 20));
  return p;
}

void BM_ExpandText(benchmark::State& s) { ExpandBench(s, Text()); }
void BM_ExpandProgram(benchmark::State& s) { ExpandBench(s, Program()); }
void BM_ExpandNoise(benchmark::State& s) { ExpandBench(s, Noise()); }
void BM_ZlibInflateText(benchmark::State& s) { InflateBench(s, Text()); }
void BM_ZlibInflateProgram(benchmark::State& s) { InflateBench(s, Program()); }

BENCHMARK(BM_ExpandText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateProgram)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The files must outlive all benchmarks, since each call of ExpandBench opens its input again.
  for (const std::string& host : g_created) std::remove(host.c_str());
  return 0;
}
