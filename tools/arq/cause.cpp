/*
 * Turns the last error the host layer recorded into message text. A recorded code of 0 gives an
 * empty reason, and the functions that append it then leave the text alone or add a guess.
 */
#include "tools/arq/cause.h"

#include <cstring>

#include "platform/host.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

void ForgetCause() { host::ClearLastError(); }

std::string HostReason() {
  const host::HostError last = host::LastError();
  return last.code == 0 ? std::string() : std::string(std::strerror(last.code));
}

std::string HostCause() {
  const host::HostError last = host::LastError();
  if (last.code == 0) return "";
  // Without a path the reason stands alone, with no stray colon before it.
  if (last.path.empty()) return std::strerror(last.code);
  return Printable(last.path) + ": " + std::strerror(last.code);
}

std::string WithCause(const std::string& text, bool withPath) {
  const std::string cause = withPath ? HostCause() : HostReason();
  return cause.empty() ? text : text + ": " + cause;
}

std::string WorkFileFailure(const std::string& text) {
  const std::string reason = HostReason();
  return reason.empty() ? text + " (is the disk full?)" : text + ": " + reason;
}

}  // namespace stub16::arq
