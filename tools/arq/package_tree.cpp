/*
 * Checks a directory tree before it is packed, and answers whether a setup program or another path
 * lies in it. CheckTree goes down depth first and stops at the first problem; its exit code tells
 * files that cannot be read from names and sizes an archive cannot hold. It shares ListWalked with
 * SetupProgramInTree, so an entry the walk leaves out is not accepted as the setup program either.
 * InsideTree lists nothing and compares resolved paths.
 */
#include "tools/arq/package_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/engine_base.h"
#include "tools/arq/host_files.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;
  bool directory = false;
};

std::string Upper(std::string text) {
  // Changes ASCII letters only, whatever the locale; other bytes stay as they are.
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// The entries the walk takes, sorted by name. False when the directory
// cannot be read.
bool ListWalked(const std::string& dir, std::vector<Entry>* out) {
  std::vector<files::DirEntry> entries;
  if (!files::ListDirectory(dir, &entries)) return false;
  out->clear();
  for (const files::DirEntry& d : entries) {
    if (d.name[0] == '.') continue;
    // A link is never followed into a directory; other kinds are not files.
    if (d.kind == files::Kind::Directory) out->push_back({d.name, true});
    // Looks at the target and not the kind, so a link to a file is taken as a file, while a link
    // to a directory matches neither test.
    if (d.target == files::Kind::File) out->push_back({d.name, false});
  }
  // The order makes the first problem reported the same on each run, whatever order the host lists
  // names in.
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

bool Readable(const std::string& path) { return files::Openable(path, true); }

std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

ExitCode CheckDirectory(const std::string& dir, const std::string& relative, TreeSummary* summary,
                        std::string* error) {
  std::vector<Entry> entries;
  if (!ListWalked(dir, &entries)) {
    *error = "cannot read the directory " + Reason(dir);
    return kExitCannotOpen;
  }
  std::map<std::string, std::string> seen;  // upper-case name -> name as found
  for (const Entry& entry : entries) {
    const std::string path = dir + "/" + entry.name;
    const std::string member = relative.empty() ? entry.name : relative + "/" + entry.name;
    // The length counts the directories and separators below the tree: "bin/a.txt" is 9
    // characters.
    if (member.size() > static_cast<std::size_t>(kMaxMemberName)) {
      *error = Printable(path) + ": the name is too long for an archive member (at most " +
               std::to_string(kMaxMemberName) + " characters below the tree)";
      return kExitUsage;
    }
    if (entry.name.find('\\') != std::string::npos) {
      *error = Printable(path) + ": a backslash in a name would read as a directory separator in the archive";
      return kExitUsage;
    }
    // The launcher reads ":" as a drive, and "*" and "?" are no names to it.
    if (const std::size_t bad = entry.name.find_first_of(":*?"); bad != std::string::npos) {
      *error = Printable(path) + ": its name holds \"" + entry.name[bad] + "\", which no member name can";
      return kExitUsage;
    }
    // An emplace on a taken key changes nothing and returns the older entry. With "README.TXT" and
    // "Readme.txt" the second finds the first under the same key, and both spellings go into the
    // message. One map for each directory is enough, since equal names in different directories
    // give different members.
    const auto [at, fresh] = seen.emplace(Upper(entry.name), entry.name);
    if (!fresh) {
      *error = Printable(dir) + ": " + Printable(at->second) + " and " + Printable(entry.name) +
               " differ only in letter case; archive names are upper case, so one would replace the other";
      return kExitUsage;
    }
    if (entry.directory) {
      if (ExitCode failed = CheckDirectory(path, member, summary, error); failed != kExitOk) return failed;
      continue;
    }
    if (!Readable(path)) {
      *error = "cannot read " + Reason(path);
      return kExitCannotOpen;
    }
    files::FileInfo st;
    if (files::Status(path, &st) && st.size > static_cast<std::uint64_t>(kMaxMemberBytes)) {
      *error = Printable(path) + ": too large for an archive member (4 GiB or more)";
      return kExitUsage;
    }
    ++summary->files;
  }
  return kExitOk;
}

// The entry of `dir` called `name`: that spelling, else one that matches
// without regard to ASCII case, as the host layer resolves names.
const Entry* Find(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& entry : entries)
    if (entry.name == name) return &entry;
  for (const Entry& entry : entries)
    if (Upper(entry.name) == Upper(name)) return &entry;
  return nullptr;
}

}  // namespace

ExitCode CheckTree(const std::string& tree, TreeSummary* summary, std::string* error) {
  *summary = TreeSummary{};
  return CheckDirectory(tree, "", summary, error);
}

bool SetupProgramInTree(const std::string& tree, const std::string& setup) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    // "BIN\SETUP.EXE" gives "BIN" and "SETUP.EXE". A leading, doubled or trailing backslash gives
    // an empty part, which the loop below refuses.
    const std::size_t end = setup.find('\\', begin);
    parts.push_back(setup.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  std::string dir = tree;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Also refuses "." and "..": the program must be one the package holds.
    if (parts[i].empty() || parts[i][0] == '.' || parts[i].find(':') != std::string::npos) return false;
    std::vector<Entry> entries;
    if (!ListWalked(dir, &entries)) return false;
    const bool last = i + 1 == parts.size();
    const Entry* entry = Find(entries, parts[i]);
    // A last part without a dot may leave out its extension: "SETUP" finds "SETUP.EXE", but only
    // when no entry is called "SETUP" itself.
    if (last && entry == nullptr && parts[i].find('.') == std::string::npos) entry = Find(entries, parts[i] + ".EXE");
    // Each part before the last must be a directory and the last one a file.
    if (entry == nullptr || entry->directory != !last) return false;
    // Goes on with the spelling found on the host, as the typed one may differ in case and not
    // open there.
    dir += "/" + entry->name;
  }
  return true;
}

bool InsideTree(const std::string& tree, const std::string& path) {
  std::error_code failed;
  fs::path root = fs::weakly_canonical(files::FsPath(tree), failed);
  if (failed) return false;
  // A trailing separator leaves an empty last component, which would match nothing in the target;
  // the root directory itself is kept as it is.
  if (root.filename().empty() && root.has_relative_path()) root = root.parent_path();
  // Made absolute first, because the path need not exist yet and a relative one could otherwise
  // stay relative and never match the root.
  const fs::path target = fs::weakly_canonical(fs::absolute(files::FsPath(path), failed), failed);
  if (failed) return false;
  // Compares whole components, so "/a/tree2/x" is not inside "/a/tree". The tree's own path counts
  // as inside.
  const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  (void)unused;
  return rootEnd == root.end();
}

}  // namespace stub16::arq
