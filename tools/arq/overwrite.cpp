/*
 * Decides for each existing file whether a member may replace it, and remembers an answer that
 * covers the rest of the run. Decide settles a fixed choice first, then the lack of a terminal,
 * and only then asks; an All or None answer is stored in choice_, so later calls return without a
 * prompt.
 */
#include "tools/arq/overwrite.h"

#include <cstdio>
#include <string>

#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

enum class Answer { Yes, No, All, None, Unclear };

// unzip's habit: "n" is this file only, "N" every file from now on.
Answer Parse(const std::string& text) {
  if (text == "y" || text == "Y" || text == "yes" || text == "Yes" || text == "YES") return Answer::Yes;
  if (text == "n" || text == "no" || text == "No" || text == "NO") return Answer::No;
  if (text == "A" || text == "a" || text == "all" || text == "All" || text == "ALL") return Answer::All;
  if (text == "N" || text == "none" || text == "None" || text == "NONE") return Answer::None;
  return Answer::Unclear;
}

}  // namespace

// upFront_ is set from the constructor's choice alone, so UpFront() still returns false after an
// All or None answer has changed choice_.
OverwritePolicy::OverwritePolicy(OverwriteChoice choice, bool canAsk)
    : choice_(choice), canAsk_(canAsk), upFront_(choice != OverwriteChoice::Ask) {}

Keep OverwritePolicy::Decide(const std::string& shown) {
  if (choice_ == OverwriteChoice::Always) return Keep::No;
  if (choice_ == OverwriteChoice::Never) return Keep::ByUser;
  if (!canAsk_) return Keep::ByDefault;
  for (;;) {
    std::string line;
    if (!AskLine("replace " + Printable(shown) + "? [y]es, [n]o, [A]ll, [N]one: ", &line, true)) {
      // End of input: nobody is left to answer the next questions either.
      std::fputc('\n', stderr);
      choice_ = OverwriteChoice::Never;
      return Keep::ByUser;
    }
    // An unclear answer, such as an empty line, leaves only the switch, and the loop asks the same
    // question again.
    switch (Parse(line)) {
      case Answer::Yes:
        return Keep::No;
      case Answer::No:
        return Keep::ByUser;
      case Answer::All:
        choice_ = OverwriteChoice::Always;
        return Keep::No;
      case Answer::None:
        choice_ = OverwriteChoice::Never;
        return Keep::ByUser;
      case Answer::Unclear:
        break;
    }
  }
}

}  // namespace stub16::arq
