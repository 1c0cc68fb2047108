/*
 * Supplies sample data, hand-made archives, host file helpers and the ScratchTest fixture.
 * Archives are written field by field from TestMember values: MakeArchive strings together what
 * MemberBytes returns. ScratchTest makes its directory, calls ResetAll and only then maps drive
 * C:, because the reset clears the drives as well. The read counter is shared by the whole
 * process, and its hook stays in place until ResetAll removes it.
 */
#include "tests/support/test_support.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "codec/codec_state.h"
#include "engine/engine_state.h"
#include "platform/host.h"
#include "services/services_internal.h"

namespace fs = std::filesystem;

namespace stub16::test {

std::string VectorsDir() {
  // The variable is taken as it stands; only the built-in path is made canonical.
  if (const char* dir = std::getenv("STUB16_VECTORS")) return dir;
  return fs::weakly_canonical(STUB16_VECTORS_DIR).string();
}

std::string VectorPath(const std::string& relative) {
  const std::string path = VectorsDir() + "/" + relative;
  if (access(path.c_str(), R_OK) != 0) {
    // Marks the test as failed without stopping it, so the caller still gets the path back.
    ADD_FAILURE() << "sample data missing or unreadable: " << path << " (" << std::strerror(errno) << ")";
  }
  return path;
}

std::string VectorFile(const std::string& name) { return VectorPath("files/" + name); }

namespace {
// The parsed manifest, or why it could not be had.
bool LoadManifest(nlohmann::json& manifest, std::string& why) {
  const std::string path = VectorsDir() + "/manifest.json";
  std::ifstream in(path);
  if (!in) {
    why = "sample manifest missing or unreadable: " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  // With exceptions turned off a syntax error gives a discarded value, which matters because
  // SampleCaseIds runs while tests are being listed.
  manifest = nlohmann::json::parse(in, nullptr, false);
  if (manifest.is_discarded() || !manifest.contains("cases") || !manifest["cases"].is_array()) {
    why = "sample manifest is not a list of cases: " + path;
    return false;
  }
  return true;
}
}  // namespace

std::vector<std::string> SampleCaseIds() {
  nlohmann::json manifest;
  std::string why;
  std::vector<std::string> ids;
  if (LoadManifest(manifest, why)) {
    for (const auto& c : manifest["cases"]) {
      if (c.contains("id") && c["id"].is_string()) ids.push_back(c["id"].get<std::string>());
    }
  }
  // Also reached when the manifest parses but none of its cases has a string id.
  if (ids.empty()) ids.push_back(kUnreadableManifest);
  return ids;
}

nlohmann::json SampleCase(const std::string& id) {
  nlohmann::json manifest;
  std::string why;
  if (!LoadManifest(manifest, why)) {
    ADD_FAILURE() << why;
    return nullptr;
  }
  for (const auto& c : manifest["cases"]) {
    if (c.contains("id") && c["id"] == id) return c;
  }
  ADD_FAILURE() << "no case " << id << " in " << VectorsDir() << "/manifest.json";
  return nullptr;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::string& hostPath, const std::vector<std::uint8_t>& bytes) {
  // Missing parent directories are made first, so callers can name nested paths directly. An
  // existing file is replaced.
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteHostFile(const std::string& hostPath, const std::string& text) {
  WriteHostFile(hostPath, std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool HostExists(const std::string& hostPath) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // existing.
  return fs::exists(fs::symlink_status(hostPath, ec));
}

bool HostEntrySpelt(const std::string& hostPath) {
  const fs::path path(hostPath);
  const fs::path name = path.filename();
  std::error_code ec;
  for (auto it = fs::directory_iterator(path.parent_path(), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == name) return true;
  }
  return false;
}

void MakeReadOnly(const std::string& hostPath) {
  fs::permissions(hostPath, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

void RemoveHostTree(const std::string& hostPath) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(hostPath, ec))) return;
  for (auto it = fs::recursive_directory_iterator(hostPath, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // A directory without write or search permission would keep its entries from being removed,
    // and it gets both back before the iterator steps into it. Links are skipped because the
    // change would reach their target, possibly outside the tree.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
  }
  fs::permissions(hostPath, fs::perms::owner_all, ec);
  fs::remove_all(hostPath, ec);
}

namespace {
// Lowest byte first: value 0x1234 with 2 bytes appends 0x34, 0x12. Bits above the given width are
// dropped.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}  // namespace

// The order of the calls is the layout. With empty name, extra and data the fixed fields add up to
// 41 bytes, the size of the end record.
std::vector<std::uint8_t> MemberBytes(const TestMember& m) {
  std::vector<std::uint8_t> out = {0x67, 0x57, 0x04, 0x01, 0x31, m.versionNeeded};
  Put(out, m.name.size(), 2);
  out.insert(out.end(), m.name.begin(), m.name.end());
  Put(out, m.time, 4);
  Put(out, m.mode, 2);
  Put(out, 0, 2);
  Put(out, 0, 2);
  Put(out, m.data.size(), 4);
  // A value of 0 or more is written even if it disagrees with the data, so a test can build packed
  // or inconsistent members. The checksum below works the same way.
  Put(out, m.originalSize >= 0 ? static_cast<std::uint64_t>(m.originalSize) : m.data.size(), 4);
  // Covers the bytes as they are stored, so a member with packed data needs its checksum given if
  // it should describe the unpacked contents.
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
  Put(out, m.checksum >= 0 ? static_cast<std::uint64_t>(m.checksum) : crc, 4);
  out.push_back(m.method);
  out.push_back(m.host);
  out.push_back(m.flags);
  out.push_back(0);
  out.insert(out.end(), m.volumeBytes, m.volumeBytes + 5);
  Put(out, m.extra.size(), 2);
  out.insert(out.end(), m.extra.begin(), m.extra.end());
  out.insert(out.end(), m.data.begin(), m.data.end());
  return out;
}

std::vector<std::uint8_t> MakeArchive(const std::vector<TestMember>& members, bool endRecord) {
  std::vector<std::uint8_t> out;
  for (const TestMember& m : members) {
    std::vector<std::uint8_t> bytes = MemberBytes(m);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  if (endRecord) {
    // The end record is a member with no name and no data; its other fields keep their defaults.
    TestMember end;
    end.checksum = 0;
    std::vector<std::uint8_t> bytes = MemberBytes(end);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

namespace {
int g_readsCounted = 0;
int CountRead(host::IoCall call, const char*, std::size_t*) {
  if (call == host::IoCall::Read) ++g_readsCounted;
  return 0;
}
}  // namespace

void CountReadsFromHere() {
  g_readsCounted = 0;
  // Replaces the hook only after the counter is back at zero, so earlier reads do not count.
  host::SetIoHook(CountRead);
}

// ResetAll removes the hook but leaves the number, so it can still be read afterwards.
int ReadsCounted() { return g_readsCounted; }

void ResetAll() {
  // Planned allocation failures and hooks go first, so that the resets below run without them.
  host::FailAllocations(0, 0);
  host::SetAllocHook(nullptr);
  host::SetIoHook(nullptr);
  host::ClearLastError();
  ResetEngineForTests();
  ResetCodecForTests();
  ResetServicesForTests();
  host::ResetDrives();
}

namespace {
// A new directory of our own under the system's temporary directory (TMPDIR
// on POSIX), owner-only as mkdtemp makes it; empty when none could be made.
std::string MakeScratchDir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  std::random_device seed;
  // Two draws are combined to fill the 64-bit seed.
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "stub16-test-";
    // sizeof includes the terminator, so one is taken off to leave the 36 letters and digits.
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const fs::path dir = base / name;
    // An existing name returns false without an error, and the loop tries another; a real error
    // ends the search below.
    if (fs::create_directory(dir, ec)) {
      // create_directory leaves the mode to the umask, so it is narrowed to the owner here.
      fs::permissions(dir, fs::perms::owner_all, ec);
      return ec ? std::string() : dir.string();
    }
    if (ec) return {};
  }
  return {};
}
}  // namespace

void ScratchTest::SetUp() {
  root_ = MakeScratchDir();
  ASSERT_FALSE(root_.empty()) << "cannot make a scratch directory";
  ResetAll();
  host::DriveConfig c;
  c.kind = host::DriveKind::Fixed;
  c.root = root_;
  ASSERT_TRUE(host::MapDrive('C', c));
}

void ScratchTest::TearDown() {
  // The drive mapping and hooks go before the directory they may refer to. If SetUp got no
  // directory, root_ is empty and the removal returns at once.
  ResetAll();
  RemoveHostTree(root_);
}

// Expects no leading slash: "a/b.txt" becomes "C:\a\b.txt".
std::string ScratchTest::Dos(const std::string& relative) const {
  std::string out = "C:\\";
  for (char ch : relative) out += (ch == '/') ? '\\' : ch;
  return out;
}

}  // namespace stub16::test
