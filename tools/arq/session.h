// One read-only engine session over the user's archive, the header walk that
// `list` (and the size estimate of a run) makes, and how a walk ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_base.h"
#include "tools/arq/exit_codes.h"
#include "tools/arq/paths.h"

namespace stub16::arq {

// Opens the archive for reading with the given open flags (the read-only
// flag is added). Owns the engine from EngineInit to EngineTerm.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // kExitOk, or the exit code after the reason went to *error.
  ExitCode Open(const std::string& dosPath, std::int16_t flags, std::string* error);
  void Close();

 private:
  bool initialised_ = false;
  bool open_ = false;
};

// How a walk over member headers ended.
struct WalkEnd {
  std::int16_t code = 0;        // the header read's result; 0: stopped on purpose
  std::int32_t position = -1;   // file offset where that header was sought
  std::int16_t versionNeeded = 0;
  bool continues = false;       // stopped behind a member that goes on in the next volume
};

enum class EndKind {
  Clean,         // end-of-archive record, or stopped on purpose
  NoEndRecord,   // the file ends right behind a member: every writer closes an
                 // archive with an end record, so it may have been cut there
  NewerEngine,   // a member needs a newer engine: it and the rest were not read
  Continues,     // the last member goes on in the next volume
  Damaged,       // something that is not a member header
  Truncated,     // the last member's data runs past the end of the file
};

EndKind Classify(const WalkEnd& end, std::uint64_t fileSize);
// Tells the user about an end that is not clean (on stderr, naming the
// archive as `shown` when it is not empty) and gives the exit code it calls for.
ExitCode ReportEnd(const WalkEnd& end, std::uint64_t fileSize, const std::string& shown = "");

// Walks the headers of the open session's archive from its start; `visit`
// gets each member's record and returns false to stop. A member that
// continues on another volume ends the walk after its visit. The archive
// handle is left where it was.
WalkEnd WalkMembers(const std::function<bool(const MemberRecord&)>& visit);

}  // namespace stub16::arq
