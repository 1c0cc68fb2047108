// The presenter: terminal prompts or scripted answers, and the transcript.
#include "platform/win/win_presenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/stand_in.h"
#include "platform/common/transcript_quote.h"
#include "platform/win/win_internal.h"

namespace stub16::win {
namespace {

// Each cell stands for 2.5 percent, and ShowBar rounds down, so 99 percent fills 39 cells and only
// 100 percent fills all 40.
constexpr int kBarWidth = 40;

// One button a person can choose. Match lower-cases the answer but not the word, so a word must
// already be in lower case to be found.
struct Choice {
  std::string word;  // "yes", "cancel", ...
  int result = 0;    // the id the choice stands for
};

// The state shared by the functions below. Assigning a fresh object, as ResetPresenter does,
// returns all of it to these defaults, but the descriptor in transcriptFd must be closed first.
struct PresenterState {
  enum class Mode { Unset, Terminal, Script } mode = Mode::Unset;
  int inFd = STDIN_FILENO;
  int outFd = STDERR_FILENO;
  int errFd = STDERR_FILENO;  // without a terminal: where message boxes are shown
  // STUB16_ANSWERS is read once, at the first question that needs it; later changes to the
  // variable have no effect until ResetPresenter.
  bool answersLoaded = false;
  std::vector<std::string> answers;
  std::size_t nextAnswer = 0;
  std::string transcriptPath;
  // Owned here, -1 while no transcript is open; inFd, outFd and errFd are borrowed and never
  // closed.
  int transcriptFd = -1;
  bool barShown = false;  // the terminal's last line is a progress bar
};

PresenterState& P() {
  static PresenterState state;
  return state;
}

// Settled on first use and then kept. Both stdin and stderr must be terminals, because the prompt
// is written to one and the answer read from the other. PresentOnTerminal and PresentFromScript
// set the mode directly, and the check is then skipped.
PresenterState::Mode CurrentMode() {
  PresenterState& p = P();
  if (p.mode == PresenterState::Mode::Unset) {
    bool terminal = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    p.mode = terminal ? PresenterState::Mode::Terminal : PresenterState::Mode::Script;
  }
  return p.mode;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 127 must pass through
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Text in double quotes, one line: quotes, backslashes and control
// characters escaped.
std::string Quote(const std::string& text) { return TranscriptQuote(text); }

// write may take only part of the text, so the loop goes on from where it stopped.
void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) return;  // a presenter that cannot write shows nothing; the program goes on
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The variable is looked up for each line, and the file is reopened only when the path differs
// from the last one. A path that could not be opened is remembered too, so it is not tried again
// until the path changes.
void Transcript(const std::string& line) {
  PresenterState& p = P();
  const char* path = std::getenv("STUB16_TRANSCRIPT");
  std::string wanted = path ? path : "";
  if (wanted != p.transcriptPath) {
    if (p.transcriptFd >= 0) close(p.transcriptFd);
    p.transcriptFd = -1;
    p.transcriptPath = wanted;
    if (!wanted.empty()) p.transcriptFd = open(wanted.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  if (p.transcriptFd >= 0) WriteAll(p.transcriptFd, line + "\n");  // one write per line, as O_APPEND wants
}

// Ends a progress bar's line before writing, since ShowBar leaves the cursor on it; without that
// the text would run on after the bar. Empty text therefore serves just to finish the bar.
void Show(const std::string& text) {
  PresenterState& p = P();
  if (CurrentMode() != PresenterState::Mode::Terminal) return;
  if (p.barShown) WriteAll(p.outFd, "\n");
  p.barShown = false;
  WriteAll(p.outFd, text);
}

// Reads one byte at a time, so nothing after the newline is taken from the descriptor. Text cut
// off by the end of input still counts as a line: "y" without a newline returns "y" with *atEnd
// false, and the next call reports the end. A line ended by a newline leaves *atEnd untouched, so
// the caller must set it to false first.
std::string ReadLine(bool* atEnd) {
  std::string line;
  char c;
  while (true) {
    ssize_t n = read(P().inFd, &c, 1);
    // A signal that left no interrupt pending must not end the answer, so the read is repeated;
    // with one pending, the read ends here and Choose refuses.
    if (n < 0 && errno == EINTR && PendingInterrupt() == 0) continue;
    if (n <= 0) {
      *atEnd = line.empty();
      return line;
    }
    if (c == '\n') return line;
    line += c;
  }
}

std::string Joined(const std::vector<Choice>& choices) {
  std::string out;
  for (const Choice& c : choices) out += (out.empty() ? "" : ",") + c.word;
  return out;
}

// Marks the letter that Match accepts on its own: "yes" becomes "[Y]es".
std::string Label(const std::string& word) {
  if (word.empty()) return word;
  std::string out = "[";
  out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return out + "]" + word.substr(1);
}

// Returns the index of the choice, or -1. Whole words are tried before single letters, and of two
// words with the same first letter the earlier wins. Only the terminal passes letters as true, so
// "y" picks "yes" at a prompt but matches nothing in a script.
int Match(const std::vector<Choice>& choices, const std::string& answer, bool letters) {
  std::string a = Lower(Trim(answer));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].word == a) return static_cast<int>(i);
  }
  if (letters && a.size() == 1) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (!choices[i].word.empty() && choices[i].word[0] == a[0]) return static_cast<int>(i);
    }
  }
  return -1;
}

// After an interrupt nobody answers: the choice that goes no further
// (Cancel, else No, else Abort), never a default that may be Yes.
std::size_t Refusal(const std::vector<Choice>& choices, std::size_t byDefault, std::string* note) {
  *note = " interrupted";
  // The words form the outer loop so that their order decides, not that of the buttons: for yes,
  // no, cancel the result is 2, although "no" comes earlier.
  for (const char* word : {"cancel", "no", "abort"}) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].word == word) return i;
    }
  }
  return byDefault;
}

// Which choice a person makes; `note` tells the transcript about an answer
// that fitted no button.
std::size_t Choose(const std::vector<Choice>& choices, std::size_t byDefault, std::string* note) {
  // Needs at least one choice and a byDefault within range; both callers see to that. An interrupt
  // is checked before anything else, so a refused question uses up no scripted answer.
  PresenterState& p = P();
  if (PendingInterrupt() != 0) return Refusal(choices, byDefault, note);
  if (CurrentMode() == PresenterState::Mode::Terminal) {
    std::string prompt;
    for (const Choice& c : choices) prompt += (prompt.empty() ? "" : " / ") + Label(c.word);
    prompt += " (" + choices[byDefault].word + "): ";
    // Asks again after an answer that fits no button. A blank line or the end of input takes the
    // default, so closed input cannot keep the loop going.
    while (true) {
      WriteAll(p.outFd, prompt);
      bool atEnd = false;
      std::string line = ReadLine(&atEnd);
      // A signal ends the read as the end of input would.
      if (PendingInterrupt() != 0) {
        WriteAll(p.outFd, "\n");
        return Refusal(choices, byDefault, note);
      }
      if (atEnd || Trim(line).empty()) return byDefault;
      int i = Match(choices, line, true);
      if (i >= 0) return static_cast<std::size_t>(i);
    }
  }
  if (!p.answersLoaded) {
    p.answersLoaded = true;
    const char* list = std::getenv("STUB16_ANSWERS");
    std::string all = list ? list : "";
    std::size_t start = 0;
    // Empty entries are kept, because each one answers a question with its default: "yes,,no"
    // gives three answers. The <= lets a trailing comma add a last empty one, so "yes," gives two.
    while (!all.empty() && start <= all.size()) {
      std::size_t comma = all.find(',', start);
      if (comma == std::string::npos) comma = all.size();
      p.answers.push_back(Trim(all.substr(start, comma - start)));
      start = comma + 1;
    }
  }
  if (p.nextAnswer >= p.answers.size()) return byDefault;  // answers used up: the default button
  // The position moves on even when the answer fits no button, so one wrong entry does not shift
  // those after it.
  std::string answer = p.answers[p.nextAnswer++];
  if (answer.empty()) return byDefault;
  int i = Match(choices, answer, false);
  if (i >= 0) return static_cast<std::size_t>(i);
  *note = " unmatched=" + Quote(answer);
  return byDefault;
}

// Returns the parent only once NotifyDialogOpened has announced it, so text set and gauges painted
// while a dialog is being built are not reported ahead of its "open" line.
const Window* ParentDialog(const Window& w) {
  if (!(w.style & WS_CHILD)) return nullptr;
  const Window* parent = LiveWindow(w.parent);
  return parent && parent->dialog && parent->dialog->announced ? parent : nullptr;
}

// Expects 0 to 100; outside that one of the two run lengths would be negative. At 45 percent, 45 *
// 40 / 100 gives 18 filled cells and 22 dots. The leading return and the missing newline make each
// call overwrite the last bar.
void ShowBar(int percent) {
  PresenterState& p = P();
  if (CurrentMode() != PresenterState::Mode::Terminal) return;
  int filled = percent * kBarWidth / 100;
  std::string bar = "\r  [" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
  char number[16];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  WriteAll(p.outFd, bar + number);
  p.barShown = true;
}

}  // namespace

int GaugePercent(const Window& w) {
  const Surface& s = w.surface;
  if (s.width <= 0 || s.height <= 0) return -1;
  int y = s.height / 2;
  // An unpainted left edge means no value yet, while light gray there is a painted gauge at 0. For
  // value 33 on 150 pixels the gauge fills 49, and (4900 + 149) / 150 gives 33 again, where plain
  // division would give 32.
  if (s.At(0, y) == kUnpainted) return -1;
  int filled = 0;
  while (filled < s.width && s.At(filled, y) != kUnpainted && s.At(filled, y) != kLightGray) ++filled;
  // The gauge fills value * width / 100 pixels, cut down; rounding up reads
  // the value back exactly on gauges wider than 100 pixels.
  return (filled * 100 + s.width - 1) / s.width;
}

// Reports the static texts present at opening; later changes come through NotifyTextChanged.
void NotifyDialogOpened(Window& dlg) {
  dlg.dialog->announced = true;
  Transcript("dialog " + dlg.dialog->resource + " open caption=" + Quote(dlg.text));
  Show("\n== " + dlg.text + " ==\n");
  for (HWND child : dlg.children) {
    const Window* c = LiveWindow(child);
    if (!c || !c->cls || c->cls->kind != ControlKind::Static || c->text.empty()) continue;
    Transcript("text " + std::to_string(c->id) + " " + Quote(c->text));
    Show(c->text + "\n");
  }
}

void NotifyDialogClosed(const Window& dlg, INT_PTR result) {
  if (!dlg.dialog->announced) return;
  Transcript("dialog " + dlg.dialog->resource + " close result=" + std::to_string(result));
  Show("");
}

void NotifyDialogStall(const Window& dlg) { Transcript("dialog " + dlg.dialog->resource + " stuck"); }

void NotifyStall() { Transcript("stall"); }

void NotifyTextChanged(const Window& w) {
  if (!w.cls || w.cls->kind != ControlKind::Static || !ParentDialog(w)) return;
  Transcript("text " + std::to_string(w.id) + " " + Quote(w.text));
  Show(w.text + "\n");
}

void NotifyPainted(Window& w) {
  if (!w.cls || w.cls->system || !ParentDialog(w)) return;
  int percent = GaugePercent(w);
  // Repeated paints with the same value are dropped here, so the transcript gets a line only when
  // the percentage changes.
  if (percent < 0 || percent == w.paintedPercent) return;
  w.paintedPercent = percent;
  Transcript("gauge " + std::to_string(w.id) + " percent=" + std::to_string(percent));
  ShowBar(percent);
}

int AskDialog(const Window& dlg) {
  std::vector<Choice> choices;
  for (HWND child : dlg.children) {
    const Window* c = LiveWindow(child);
    // Hidden and disabled buttons are not offered, as a person could not press them.
    if (c && IsPushButton(*c) && c->visible && c->enabled) choices.push_back({ButtonWord(c->text), c->id});
  }
  if (choices.empty()) return 0;
  // The reply carries DC_HASDEFID in its high word and the button's id in the low word. If there
  // is no default, or it is not among the buttons offered, the first one stands in.
  LRESULT def = SendMessage(dlg.handle, DM_GETDEFID, 0, 0);
  std::size_t byDefault = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (HIWORD(def) == DC_HASDEFID && choices[i].result == LOWORD(def)) byDefault = i;
  }
  std::string note;
  std::size_t chosen = Choose(choices, byDefault, &note);
  Transcript("dialog " + dlg.dialog->resource + " buttons=" + Joined(choices) + " answer=" + choices[chosen].word +
             note);
  return choices[chosen].result;
}

int AskMessageBox(const char* text, const char* caption, UINT type) {
  // Indexed by the button bits of the type, so the rows must stay in the order of MB_OK (0) to
  // MB_RETRYCANCEL (5).
  static const std::vector<Choice> kSets[] = {
      {{"ok", IDOK}},
      {{"ok", IDOK}, {"cancel", IDCANCEL}},
      {{"abort", IDABORT}, {"retry", IDRETRY}, {"ignore", IDIGNORE}},
      {{"yes", IDYES}, {"no", IDNO}, {"cancel", IDCANCEL}},
      {{"yes", IDYES}, {"no", IDNO}},
      {{"retry", IDRETRY}, {"cancel", IDCANCEL}},
  };
  UINT set = type & MB_TYPEMASK;
  const std::vector<Choice>& choices = kSets[set < 6 ? set : 0];
  // MB_DEFBUTTON2 is 0x100, which shifts down to index 1. A default beyond the last button, such
  // as MB_DEFBUTTON3 with MB_YESNO, falls back to the first.
  std::size_t byDefault = (type & MB_DEFMASK) >> 8;
  if (byDefault >= choices.size()) byDefault = 0;
  std::string icon;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: icon = "stop"; break;
    case MB_ICONQUESTION: icon = "question"; break;
    case MB_ICONEXCLAMATION: icon = "exclamation"; break;
    case MB_ICONASTERISK: icon = "information"; break;
    default: break;
  }
  std::string captionText = caption ? caption : "Error";  // Windows' caption for a null one
  std::string bodyText = text ? text : "";
  Show("\n== " + captionText + " ==\n" + bodyText + "\n");
  // Without a terminal a box would go unseen when no transcript is kept:
  // what it says goes to stderr, so that a failure never passes silently.
  if (CurrentMode() != PresenterState::Mode::Terminal) {
    WriteAll(P().errFd, "== " + captionText + " ==\n" + bodyText + "\n");
  }
  std::string note;
  std::size_t chosen = Choose(choices, byDefault, &note);
  Transcript("messagebox caption=" + Quote(captionText) + " text=" + Quote(bodyText) +
             (icon.empty() ? "" : " icon=" + icon) + " buttons=" + Joined(choices) +
             " answer=" + choices[chosen].word + note);
  return choices[chosen].result;
}

void ResetPresenter() {
  PresenterState& p = P();
  if (p.transcriptFd >= 0) close(p.transcriptFd);
  p = PresenterState();
}

// Changes only the mode and the descriptors; scripted answers already loaded and the open
// transcript stay as they are.
void PresentOnTerminal(int inFd, int outFd) {
  PresenterState& p = P();
  p.mode = PresenterState::Mode::Terminal;
  p.inFd = inFd;
  p.outFd = outFd;
}

void PresentFromScript(int errFd) {
  P().mode = PresenterState::Mode::Script;
  P().errFd = errFd;
}

}  // namespace stub16::win
