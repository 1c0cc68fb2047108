// Why a host call failed, for messages: the host layer keeps the system's
// reason and the host path of the last call that failed.
#pragma once

#include <string>

namespace stub16::arq {

// Forgets what earlier failures left, so that a cause read afterwards
// belongs to the step that failed.
void ForgetCause();
// "PATH: reason" of the last failed host call; empty when none was recorded.
std::string HostCause();
// The reason alone ("No space left on device"); empty when none was recorded.
std::string HostReason();
// `text`, then ": " and the cause when one is known (the path included, or
// only the reason when the message names the file already).
std::string WithCause(const std::string& text, bool withPath = true);

// A write to the engine's work file that failed: `text` and the system's
// reason, or a guess at the likely one when none was recorded. The work
// file's own path means nothing to the user, so it is left out.
std::string WorkFileFailure(const std::string& text);

}  // namespace stub16::arq
