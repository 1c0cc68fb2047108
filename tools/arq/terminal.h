// The little arq needs from the terminal: whether there is one, its width,
// reading an answer (with echo off for passwords), and text safe to show.
#pragma once

#include <string>
#include <string_view>

namespace stub16::arq {

bool IsTerminal(int fd);
// Questions need both: an answer to read and a place to show the question.
bool CanAsk();
int TerminalColumns(int fd);  // 80 when unknown

// Shows `question` on standard error and reads one line from standard input
// (without its line end); with `echo` false the typed characters are not
// shown. False at the end of input or when interrupted.
bool AskLine(const std::string& question, std::string* line, bool echo);

// Flushes standard output. The reason of the first failure is kept for
// OutputFailure: later flushes of a stream in error no longer tell it.
void FlushOutput();
// Empty while every write to standard output went through; else why not
// ("No space left on device", or "write error" when the system gave none).
std::string OutputFailure();

// Names come from the archive: control characters (an escape sequence could
// rewrite the screen) are shown as \xNN.
std::string Printable(std::string_view text);

// 8-bit text (names, preamble texts) as UTF-8 for JSON: each byte taken as Latin-1.
std::string Utf8FromLatin1(const std::string& text);

}  // namespace stub16::arq
