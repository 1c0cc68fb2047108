// Writes the archive target's seed corpus: small valid archives (stored and
// compressed members, a prefix, an end record, host codes, an encrypted
// member's flag) made by the test stream writer. Run it to regenerate
// corpus/archive:
//   archive_fuzz_seeds tests/fuzz/corpus/archive
#include <cstdio>
#include <string>

#include "tests/fuzz/seed_archive.h"

int main(int argc, char** argv) {
  using namespace stub16::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto text = SeedText("the setup disk holds the archive\n", 40);
  bool ok = true;
  ok &= WriteSeed(dir, "stored-two", SeedArchive({{"A.TXT", text}, {"DIR/B.BIN", {1, 2, 3}}}, 0, true));
  ok &= WriteSeed(dir, "compressed", SeedArchive({{"DISK1/SETUP.INI", text, true}}, 0, true));
  ok &= WriteSeed(dir, "behind-prefix", SeedArchive({{"APP/README.TXT", text, true, 10, 1}}, 700, true));
  ok &= WriteSeed(dir, "host3-text", SeedArchive({{"notes/lower.txt", text, false, 3, 1}}, 0, true));
  ok &= WriteSeed(dir, "no-end-record", SeedArchive({{"ONE.TXT", {'x'}}, {"EMPTY.BIN", {}}}, 0, false));
  ok &= WriteSeed(dir, "encrypted-flag", SeedArchive({{"SECRET.DAT", text, true, 10, 4}}, 0, true));
  return ok ? 0 : 1;
}
