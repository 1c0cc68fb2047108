// Windows delivers Ctrl-C to a console control handler on a thread of its
// own: worker threads need no mask.
#include "platform/host.h"

namespace stub16::host {

WorkerSignalGuard::WorkerSignalGuard() : saved_{} {}

WorkerSignalGuard::~WorkerSignalGuard() = default;

}  // namespace stub16::host
