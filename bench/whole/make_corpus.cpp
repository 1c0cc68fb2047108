// make_corpus: writes the benchmark corpus, the same bytes on every run.
//
//   make_corpus DIR [--size BYTES] [--programs DIR] [--man DIR]
//
// DIR/text.txt      prose-like text: words from a fixed list, Zipf-like frequencies, sentences
//                   and paragraphs, wrapped at 72 columns, driven by a fixed-seed generator
// DIR/binaries.bin  the ELF programs of /usr/bin (regular files, names in byte order) laid end to
//                   end; the same on machines with the same packages installed
// DIR/random.bin    incompressible bytes from the fixed-seed generator
// DIR/manpages.txt  the manual pages of /usr/share/man/man* (their roff sources, expanded from
//                   .gz, names in byte order) laid end to end: repetitive text, the encoder's
//                   slow case; repeated from the start when they come to less than BYTES
// Each file is exactly BYTES long (default 10 MiB).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "bench/whole/corpus_text.h"

namespace stub16::bench {
namespace {

class Output {
 public:
  explicit Output(std::FILE* f) : f_(f) {}
  std::uint64_t Written() const { return written_; }
  void Put(const char* text, std::size_t n) {
    std::fwrite(text, 1, n, f_);
    written_ += n;
  }

 private:
  std::FILE* f_;
  std::uint64_t written_ = 0;
};

void WriteText(Output& out, std::uint64_t size) { WriteCorpusText(out, size); }

void WriteRandom(Output& out, std::uint64_t size) {
  Generator gen(0x52414E444F4D3136ULL);
  std::array<unsigned char, 65536> block{};
  while (out.Written() < size) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      const std::uint64_t v = gen.Next();
      for (std::size_t b = 0; b < 8; ++b) block[i + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    out.Put(reinterpret_cast<const char*>(block.data()), block.size());
  }
}

bool IsElf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char magic[4] = {};
  const bool elf = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
  std::fclose(f);
  return elf;
}

// Returns false when the programs do not add up to `size` bytes.
bool WriteBinaries(Output& out, std::uint64_t size, const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "make_corpus: cannot list %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());  // byte order, independent of the locale
  std::vector<char> buffer(1 << 16);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st{};
    // Symbolic links are left out: they would repeat programs already taken.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !IsElf(path)) continue;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    std::size_t n = 0;
    while (out.Written() < size && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
      out.Put(buffer.data(), n);
    }
    std::fclose(f);
    if (out.Written() >= size) return true;
  }
  std::fprintf(stderr, "make_corpus: the ELF programs in %s come to only %llu bytes\n", dir.c_str(),
               static_cast<unsigned long long>(out.Written()));
  return false;
}

// The pages' files in byte order of their paths: the man1 .. man9 sections, no translations,
// no symbolic links (they repeat pages already taken).
std::vector<std::string> ManPages(const std::string& dir) {
  std::vector<std::string> pages;
  std::error_code ec;
  for (const auto& section : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = section.path().filename().string();
    if (name.rfind("man", 0) != 0 || !section.is_directory(ec)) continue;
    for (const auto& page : std::filesystem::directory_iterator(section.path(), ec)) {
      const std::string path = page.path().string();
      if (page.is_symlink(ec) || !page.is_regular_file(ec)) continue;
      if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) pages.push_back(path);
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

bool WriteManPages(Output& out, std::uint64_t size, const std::string& dir) {
  const std::vector<std::string> pages = ManPages(dir);
  std::vector<char> buffer(1 << 16);
  bool repeated = false;
  while (out.Written() < size) {
    const std::uint64_t before = out.Written();
    for (const std::string& page : pages) {
      gzFile f = gzopen(page.c_str(), "rb");
      if (f == nullptr) continue;
      int n = 0;
      while (out.Written() < size && (n = gzread(f, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        out.Put(buffer.data(), static_cast<std::size_t>(n));
      }
      gzclose(f);
      if (out.Written() >= size) break;
    }
    if (out.Written() == before) {
      std::fprintf(stderr, "make_corpus: no manual pages could be read under %s\n", dir.c_str());
      return false;
    }
    if (out.Written() < size && !repeated) {
      std::fprintf(stderr, "make_corpus: the manual pages under %s come to only %llu bytes; repeating them\n",
                   dir.c_str(), static_cast<unsigned long long>(out.Written()));
      repeated = true;
    }
  }
  return true;
}

bool WriteFile(const std::string& path, std::uint64_t size, const std::string& programs, const std::string& man,
               int kind) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "make_corpus: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  Output out(f);
  bool ok = true;
  if (kind == 0) WriteText(out, size);
  if (kind == 1) ok = WriteBinaries(out, size, programs);
  if (kind == 2) WriteRandom(out, size);
  if (kind == 3) ok = WriteManPages(out, size, man);
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  std::fclose(f);
  if (!written) {
    std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
    return false;
  }
  // Generators write whole lines and blocks; cut to the exact size.
  return ok && truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

int Main(int argc, char** argv) {
  std::string dir;
  std::string programs = "/usr/bin";
  std::string man = "/usr/share/man";
  std::uint64_t size = 10ULL << 20;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      char* end = nullptr;
      size = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0' || size == 0) {
        std::fprintf(stderr, "make_corpus: bad size %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--programs" && i + 1 < argc) {
      programs = argv[++i];
    } else if (arg == "--man" && i + 1 < argc) {
      man = argv[++i];
    } else if (dir.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      std::fputs("usage: make_corpus DIR [--size BYTES] [--programs DIR] [--man DIR]\n", stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fputs("usage: make_corpus DIR [--size BYTES] [--programs DIR] [--man DIR]\n", stderr);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_corpus: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const char* files[] = {"text.txt", "binaries.bin", "random.bin", "manpages.txt"};
  for (int kind = 0; kind < 4; ++kind) {
    if (!WriteFile(dir + "/" + files[kind], size, programs, man, kind)) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace stub16::bench

int main(int argc, char** argv) { return stub16::bench::Main(argc, argv); }
