// The observer's frame: installed before WinMain runs, the transcript file,
// the scripted answers, and the replacement of imports through which it
// sees the launcher's dialogs and message boxes come and go.
#include "launcher/observer/observer.h"

#include <cctype>
#include <cstdio>

#include "platform/common/transcript_quote.h"

namespace stub16::observer {

namespace {

std::string Setting(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(name, value, 32768);
  // With too small a buffer the call returns the size it needs, so a value of 32768 or more means
  // nothing usable was copied and counts as unset.
  if (n == 0 || n >= 32768) return "";
  // The first call measures and the second fills. `n` leaves out the terminator, so none ends up
  // inside the string.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring WideSetting(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n == 0 || n >= 32768 ? std::wstring() : std::wstring(value, n);
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void WriteAll(HANDLE file, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    // WriteFile may take less than it was given, hence the loop; a write of nothing ends it too,
    // or it would never finish.
    if (!WriteFile(file, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

struct Answers {
  bool loaded = false;
  std::vector<std::string> list;
  std::size_t next = 0;
};

// The list is read from the environment once, at first use. Dialogs and message boxes draw on the
// same `next`, so answers are used in the order the questions come, whichever kind asks.
Answers& TheAnswers() {
  static Answers answers;
  if (!answers.loaded) {
    answers.loaded = true;
    const std::string all = Setting(L"STUB16_ANSWERS");
    std::size_t start = 0;
    // "yes,,no" gives "yes", "" and "no". The `<=` keeps the empty entry after a last comma:
    // "yes," has size 4, and the round with start 4 adds "". An unset variable gives no entries at
    // all.
    while (!all.empty() && start <= all.size()) {
      std::size_t comma = all.find(',', start);
      if (comma == std::string::npos) comma = all.size();
      answers.list.push_back(Trim(all.substr(start, comma - start)));
      start = comma + 1;
    }
  }
  return answers;
}

// Before WinMain: the launcher's first dialog must already be seen.
struct Install {
  // Runs during static initialization. WatchDialogs then stores into plain pointers that start as
  // constants, so the order in which the source files are initialized does not matter.
  Install() { WatchDialogs(); }
} install;

}  // namespace

std::string Quote(const std::string& text) { return TranscriptQuote(text); }

std::string ButtonWord(const std::string& label) {
  std::string word;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '&') {
      // A doubled "&" stands for a real one and a single "&" just marks the shortcut letter:
      // "&Yes" becomes "yes", "A&&B" becomes "a&b".
      if (i + 1 < label.size() && label[i + 1] == '&') word += '&', ++i;
      continue;
    }
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const std::size_t first = word.find_first_not_of(' ');
  const std::size_t last = word.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : word.substr(first, last - first + 1);
}

std::string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  // One place more than the length, since GetWindowTextA also writes a terminator; the string is
  // then cut to what was really copied.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

void Transcript(const std::string& line) {
  static HANDLE file = INVALID_HANDLE_VALUE;
  static bool opened = false;
  if (!opened) {
    // Set before the attempt, so a file that cannot be opened is not tried again for each line.
    // Once open, the handle is kept for the life of the process.
    opened = true;
    const std::wstring path = WideSetting(L"STUB16_TRANSCRIPT");
    if (!path.empty()) {
      file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  if (file != INVALID_HANDLE_VALUE) WriteAll(file, line + "\n");  // one write per line
}

void ToStandardError(const std::string& text) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) WriteAll(err, text);
}

std::size_t Choose(const std::vector<Choice>& choices, std::size_t byDefault, std::string* note) {
  Answers& answers = TheAnswers();
  if (answers.next >= answers.list.size()) return byDefault;  // used up: the default button
  // The answer is used up here, even when it is empty or fits no button, so the next question
  // always gets the next entry.
  const std::string answer = answers.list[answers.next++];
  if (answer.empty()) return byDefault;
  const std::string wanted = Lower(answer);
  // `wanted` is lower case, so the words in `choices` must be too. Of two buttons with the same
  // word the first is taken. `note` is written only when nothing fits, so the caller passes it in
  // empty.
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].word == wanted) return i;
  }
  *note = " unmatched=" + Quote(answer);
  return byDefault;
}

void* ReplaceImport(const char* library, const char* function, void* replacement) {
  // The module handle of the program is the address it is loaded at, and the offsets in its
  // headers and import table count from there.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
    // Two parallel tables: the loader has overwritten the FirstThunk slots with function
    // addresses, while the other table still holds the names. The name is looked up in one and the
    // slot at the same index is changed in the other.
    const DWORD namesAt = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesAt);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      // The page with the slots may be read-only, so it is opened for this one store and then set
      // back. The second call reuses `protection` for the old value because VirtualProtect fails
      // without a place to put it.
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return nullptr;
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return original;
    }
  }
  return nullptr;
}

}  // namespace stub16::observer
