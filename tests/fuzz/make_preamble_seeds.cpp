// Writes the seed corpora of the preamble and matcher targets. Preamble
// seeds are whole packages (a program image, the preamble, a small archive):
// complete, without the optional arguments, with the prompt switched off, and
// with a string cut short by the end of the file. Matcher seeds are options
// byte, pattern, NUL, name. Run it to regenerate both:
//   preamble_fuzz_seeds tests/fuzz/corpus/preamble tests/fuzz/corpus/match
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/seed_archive.h"

namespace {

using namespace stub16::fuzz;

std::vector<std::uint8_t> Preamble(std::uint32_t total, const std::vector<std::string>& strings) {
  std::vector<std::uint8_t> out(300, 0x4D);
  const std::uint8_t sig[] = {0x67, 0x57, 0x04, 0x02};
  out.insert(out.end(), sig, sig + 4);
  PutLE(out, total, 4);
  for (const std::string& s : strings) {
    PutLE(out, static_cast<std::uint32_t>(s.size()), 2);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

std::vector<std::uint8_t> Package(std::vector<std::uint8_t> preamble) {
  const auto archive = SeedArchive({{"DISK1/SETUP.EXE", SeedText("MZ setup\n", 20), true}}, 0, true);
  preamble.insert(preamble.end(), archive.begin(), archive.end());
  return preamble;
}

std::vector<std::uint8_t> Match(std::uint8_t options, const std::string& pattern, const std::string& name) {
  std::vector<std::uint8_t> out{options};
  out.insert(out.end(), pattern.begin(), pattern.end());
  out.push_back(0);
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PREAMBLE_DIRECTORY MATCH_DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string pre = argv[1];
  const std::string match = argv[2];
  bool ok = true;
  ok &= WriteSeed(pre, "complete", Package(Preamble(4096, {"Kyrrel 1.0", "TRUE", "Setup", "Install it?\nNow.",
                                                           "Disk1\\setup.exe", "--pace 150   "})));
  ok &= WriteSeed(pre, "no-arguments", Package(Preamble(180, {"P", "true", "T", "D", "SETUP.EXE"})));
  ok &= WriteSeed(pre, "prompt-false", Package(Preamble(1, {"P", "False", "T", "D", "A\\B.EXE", "x"})));
  {
    auto cut = Preamble(77, {"P", "TRUE", "T", "D"});
    PutLE(cut, 200, 2);
    cut.insert(cut.end(), {'S', 'E', 'T'});
    ok &= WriteSeed(pre, "cut-short", cut);
  }
  ok &= WriteSeed(match, "star-dot-star", Match(0, "*.*", "README"));
  ok &= WriteSeed(match, "literal", Match(0, "setup.exe", "SETUP.EXE"));
  ok &= WriteSeed(match, "question-star", Match(1, "S?TUP.*", "DISK1\\SETUP.EXE"));
  ok &= WriteSeed(match, "plus", Match(0, "+.EXE", "A.EXE"));
  ok &= WriteSeed(match, "sets", Match(1, "[!A-C]*[XY]", "DELTAX"));
  ok &= WriteSeed(match, "no-backtrack", Match(0, "*A", "BAXA"));
  ok &= WriteSeed(match, "drive-directory", Match(1, "C:\\DATA\\*.TXT", "NOTES\\A.TXT"));
  ok &= WriteSeed(match, "escape-in-set", Match(0, "[\\]-^]A\\*", "]A\\X"));
  if (!ok) {
    std::fprintf(stderr, "cannot write the corpus\n");
    return 1;
  }
  return 0;
}
