// A library that makes itself known: loaded into a process, it appends the
// path of the program that loaded it to "<its own file name>.loaded" in the
// directory STUB16_CANARY_DIR names. The launcher's scenario tests plant it
// under the names of libraries a program may look for.
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring ModulePath(HMODULE module) {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  return n > 0 && n < path.size() ? std::wstring(path.data(), n) : std::wstring();
}

void Announce(HMODULE self) {
  std::vector<wchar_t> dir(32768);
  const DWORD n = GetEnvironmentVariableW(L"STUB16_CANARY_DIR", dir.data(), static_cast<DWORD>(dir.size()));
  if (n == 0 || n >= dir.size()) return;
  const std::wstring library = ModulePath(self);
  const std::wstring name = library.substr(library.find_last_of(L"\\/") + 1);
  const std::wstring mark = std::wstring(dir.data(), n) + L"\\" + name + L".loaded";
  HANDLE file = CreateFileW(mark.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::wstring program = ModulePath(nullptr) + L"\n";
  std::string text(program.size() * 3, '\0');
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, program.data(), static_cast<int>(program.size()), text.data(),
                                        static_cast<int>(text.size()), nullptr, nullptr);
  DWORD written = 0;
  if (bytes > 0) WriteFile(file, text.data(), static_cast<DWORD>(bytes), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Announce(self);
  return TRUE;
}

// The entry points a program looks up in the 3D controls library.
extern "C" __declspec(dllexport) BOOL WINAPI Ctl3dRegister(HINSTANCE) { return TRUE; }
extern "C" __declspec(dllexport) BOOL WINAPI Ctl3dAutoSubclass(HINSTANCE) { return TRUE; }
