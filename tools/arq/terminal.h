// The little arq needs from the terminal: whether there is one, its width,
// reading an answer (with echo off for passwords), and text safe to show.
#pragma once

#include <string>
#include <string_view>

namespace stub16::arq {

// The C runtime's numbers of the standard streams, the same on every host.
constexpr int kStdinFd = 0;
constexpr int kStdoutFd = 1;
constexpr int kStderrFd = 2;

// IsTerminal, TerminalColumns and AskLine have a form per host
// (tools/arq/posix/console.cpp, tools/arq/windows/console.cpp): a terminal
// there, a console here; pipes and files are never terminals.
bool IsTerminal(int fd);
// Questions need both: an answer to read and a place to show the question.
bool CanAsk();
int TerminalColumns(int fd);  // 80 when unknown

// Shows `question` on standard error and reads one line from standard input
// (without its line end, as UTF-8); with `echo` false the typed characters
// are not shown, and echo comes back on however the question ends (Ctrl-C
// too). False at the end of input or when interrupted.
bool AskLine(const std::string& question, std::string* line, bool echo);

// Flushes standard output. The reason of the first failure is kept for
// OutputFailure: later flushes of a stream in error no longer tell it.
void FlushOutput();
// Empty while every write to standard output went through; else why not
// ("No space left on device", or "write error" when the system gave none).
std::string OutputFailure();

// Names and texts come from the archive (8-bit bytes) or the host. Text that
// is valid UTF-8 is shown as UTF-8, with its control characters (C0, DEL
// and C1, any of which a terminal may take for the start of a command) as
// \xNN of their bytes. Other text is shown in ASCII: every byte outside
// 0x20-0x7E as \xNN, as a lone byte 0x80-0xFF may be a control too (0x9B
// starts a command on an 8-bit terminal).
std::string Printable(std::string_view text);

// Whether the bytes are UTF-8: no overlong forms, surrogates, code points
// past U+10FFFF or cut-off sequences.
bool IsUtf8(std::string_view text);

// 8-bit text (preamble texts) as UTF-8 for JSON: each byte taken as Latin-1.
std::string Utf8FromLatin1(const std::string& text);

// A name for JSON: as it is when it is UTF-8 (what a Linux tree gives), else
// each byte taken as Latin-1.
std::string Utf8Name(const std::string& name);

}  // namespace stub16::arq
