// The current directory held for the time files are being named: adding a
// tree takes the absolute form of every file found, and asking the system
// for its current directory once a file costs a call each for a directory
// that does not change while the files are named.
#pragma once

namespace stub16 {

// While a hold lasts, AbsolutePath takes the current directory of the
// current drive as it was when the first hold began. Holds nest; only the
// thread that names files may take one.
class CurrentDirectoryHold {
 public:
  CurrentDirectoryHold();
  ~CurrentDirectoryHold();
  CurrentDirectoryHold(const CurrentDirectoryHold&) = delete;
  CurrentDirectoryHold& operator=(const CurrentDirectoryHold&) = delete;
};

// The same as a pair of calls, for a span that is no one scope.
void HoldCurrentDirectory();
void ReleaseCurrentDirectory();

}  // namespace stub16
