// main() of a program written against the Windows API: it calls WinMain.
// Alone in its file, so that programs with a main() of their own (tests) do
// not get this one from the library.
#include "platform/win/stand_in.h"

int main(int argc, char** argv) { return stub16::win::RunMain(argc, argv, &WinMain); }
