// What tests need of the host beyond std::filesystem, in one form per host
// (posix/ or windows/, chosen by the build): the environment, directory
// links, a count of open descriptors or handles, and the C library's own
// idea of the local time. Test bodies call these instead of the system.
#pragma once

#include <cstdint>
#include <string>

namespace stub16::test {

// Sets or removes an environment variable of this process, so that the C
// library sees the change at once (TZ, STUB16_DRIVES).
void SetEnv(const char* name, const char* value);
void UnsetEnv(const char* name);

// Makes `link` a link to the directory `target`, one the system reports as a
// link (a symbolic link; on Windows a reparse point). False when the host
// cannot make one here.
bool MakeDirectoryLink(const std::string& target, const std::string& link);

// Descriptors (POSIX) or handles (Windows) this process holds open; -1 when
// the host cannot tell. Only differences between two counts mean anything.
int OpenHandles();

// The modification time of a host file in nanoseconds since 1970, as the
// system keeps it (Windows in steps of 100 ns); sets it.
std::int64_t HostMtimeNs(const std::string& hostPath);
bool SetHostMtimeNs(const std::string& hostPath, std::int64_t nanoseconds);

// The local time the C library gives for a moment, in the zone it takes from
// TZ or the system: what a program of this host shows without our help.
struct LibraryTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool LibraryLocalTime(std::int64_t utc, LibraryTime* out);

}  // namespace stub16::test
