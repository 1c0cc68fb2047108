// What to do with a file that is already where a member goes: asked on a
// terminal (yes / no / all / none), or decided up front.
#pragma once

#include <string>

namespace stub16::arq {

enum class OverwriteChoice { Ask, Always, Never };

enum class Keep { No, ByUser, ByDefault };

class OverwritePolicy {
 public:
  // `canAsk`: a terminal to ask on. Without one, Ask keeps existing files.
  OverwritePolicy(OverwriteChoice choice, bool canAsk);
  // Keep::No lets the member replace the file `shown`; ByUser is the user's
  // own answer (now or up front); ByDefault is the tool's, for want of one.
  Keep Decide(const std::string& shown);
  // True when the choice was made on the command line, not by answers.
  bool UpFront() const { return upFront_; }

 private:
  OverwriteChoice choice_;
  bool canAsk_;
  bool upFront_;
};

}  // namespace stub16::arq
