// The test observer of stub16_test.exe: the launcher as it is, with scripted
// answers pressed on its real dialogs and message boxes and a transcript of
// what they showed, in the lines the Windows API stand-in writes on Linux,
// so that the same scenarios check both hosts. Nothing of it is in
// stub16.exe.
//
// Settings (environment): STUB16_ANSWERS, answers in order separated by
// commas (button names without "&", any case; an empty entry, a word the
// box has no button for or running out of answers takes the default
// button), and STUB16_TRANSCRIPT, the file the lines are appended to.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace stub16::observer {

struct Choice {
  std::string word;  // "yes", "cancel", ...
  int id = 0;        // the command the button sends
};

// Text in double quotes on one line: quotes, backslashes and control
// characters escaped.
std::string Quote(const std::string& text);
// A button's label as the word an answer names: without "&", lower case.
std::string ButtonWord(const std::string& label);
// The window's text.
std::string TextOf(HWND hwnd);

// Appends one line to the transcript (nothing when none is named).
void Transcript(const std::string& line);
// The text goes to standard error as well, when there is one.
void ToStandardError(const std::string& text);
// Which choice the next scripted answer makes; `note` names an answer that
// fitted no button (" unmatched=\"...\"").
std::size_t Choose(const std::vector<Choice>& choices, std::size_t byDefault, std::string* note);

// Replaces the program's import of `function` from `library` with
// `replacement`; the function it replaced, or null.
void* ReplaceImport(const char* library, const char* function, void* replacement);

// Installs the observer on the thread that runs the launcher.
void WatchDialogs();

}  // namespace stub16::observer
