// Packing whole members: PackMemberData from a file to an archive file
// through the file table (compression, the stored fall-back, checksum and
// writes, as adding does), on text, program bytes and noise; zlib's deflate
// at level 6 on the same bytes in memory for scale. Throughput is counted in
// input bytes; the packed size goes out as a counter.
//
//   build-*/bench/encode_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/pack.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services.h"

namespace {

using namespace stub16;

constexpr std::size_t kSize = 4 << 20;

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

// C++ sources of the toolchain: text with long repeats, as programs' sources are.
std::vector<std::uint8_t> SourceData() {
  static const char* files[] = {"/usr/include/c++/12/bits/stl_algo.h", "/usr/include/c++/12/bits/basic_string.h",
                                "/usr/include/c++/12/bits/stl_tree.h", "/usr/include/c++/12/bits/hashtable.h"};
  std::vector<std::uint8_t> out;
  for (int round = 0; out.size() < kSize && round < 64; ++round) {
    for (const char* name : files) {
      std::ifstream in(name, std::ios::binary);
      out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (out.size() > kSize) out.resize(kSize);
  return out;
}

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

std::vector<std::uint8_t> NoiseData() {
  std::vector<std::uint8_t> out(kSize);
  std::uint32_t x = 11;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

// A private temporary directory for the data and archive files, removed at exit.
class Scratch {
 public:
  Scratch() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/encode_bench.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern.c_str();
  }
  ~Scratch() {
    for (const std::string& f : files_) unlink(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  // The DOS path of a file in the directory (written from `data` when given).
  std::string File(const std::string& name, const std::vector<std::uint8_t>* data) {
    if (dir_.empty()) return "";
    const std::string host = dir_ + "/" + name;
    files_.push_back(host);
    if (data != nullptr) {
      std::FILE* f = std::fopen(host.c_str(), "wb");
      if (f == nullptr) return "";
      const bool ok = std::fwrite(data->data(), 1, data->size(), f) == data->size();
      if (std::fclose(f) != 0 || !ok) return "";
    }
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

void RunPack(benchmark::State& state, const char* name, std::vector<std::uint8_t> (*make)()) {
  const std::vector<std::uint8_t> data = make();
  const std::string source = TheScratch().File(name, &data);
  const std::string archive = TheScratch().File(std::string(name) + ".arq", nullptr);
  CrcTableBuild();
  std::uint32_t packed = 0;
  for (auto _ : state) {
    MemberRecord record = FreshRecord();
    std::snprintf(record.name, sizeof record.name, "%s", "MEMBER.DAT");
    record.inputHandle = FileOpen(source.c_str(), kOpenRead);
    record.outputHandle = FileOpen(archive.c_str(), kOpenWrite | kOpenCreate);
    const std::int16_t result = PackMemberData(&record);
    FileClose(record.inputHandle);
    if (FileClose(record.outputHandle) != 0 || result != 0) {
      state.SkipWithError("packing failed");
      break;
    }
    packed = record.packedSize;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
  state.counters["packed"] = packed;
}

void RunDeflate(benchmark::State& state, std::vector<std::uint8_t> (*make)()) {
  const std::vector<std::uint8_t> data = make();
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
      state.SkipWithError("deflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
  state.counters["packed"] = static_cast<double>(size);
}

void BM_PackText(benchmark::State& state) { RunPack(state, "text", TextData); }
void BM_PackSource(benchmark::State& state) { RunPack(state, "source", SourceData); }
void BM_PackProgram(benchmark::State& state) { RunPack(state, "program", ProgramData); }
void BM_PackNoise(benchmark::State& state) { RunPack(state, "noise", NoiseData); }
void BM_DeflateText(benchmark::State& state) { RunDeflate(state, TextData); }
void BM_DeflateSource(benchmark::State& state) { RunDeflate(state, SourceData); }
void BM_DeflateProgram(benchmark::State& state) { RunDeflate(state, ProgramData); }
void BM_DeflateNoise(benchmark::State& state) { RunDeflate(state, NoiseData); }

BENCHMARK(BM_PackText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
