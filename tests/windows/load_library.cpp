// The unsafe way on purpose, as the control of the launcher's DLL planting
// test: loads each library named on the command line by its bare name, so
// the system's default search (the program's directory first, the current
// directory later) picks the file. Exit code: how many could not be loaded.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (LoadLibraryW(argv[i]) == nullptr) {
      std::fprintf(stderr, "load_library: %ls: error %lu\n", argv[i], GetLastError());
      ++failed;
    }
  }
  return failed;
}
