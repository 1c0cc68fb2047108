// What arq sets up before it reads its command line, by host
// (tools/arq/posix/console.cpp, tools/arq/windows/console.cpp).
#pragma once

#include <string>
#include <vector>

namespace stub16::arq {

// Standard output and error as arq wants them: on Windows in binary mode (so
// exact output and extract -p carry no CR), a console shown UTF-8 and given
// the bar's escape sequences. Nothing to do on POSIX.
void PrepareConsole();

// The words of the command line in UTF-8, the program's name first. POSIX
// hands them over as they are; Windows takes them from the UTF-16 command
// line, as the narrow argv is in the ANSI code page and loses characters.
std::vector<std::string> CommandLineWords(int argc, char** argv);

}  // namespace stub16::arq
