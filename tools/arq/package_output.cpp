#include "tools/arq/package_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/arq/interrupt.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A signal sets its flag and may cut a call short; only that ends the loop.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR && !Interrupted()) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

mode_t ProgramMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0777 & ~mask);
}

}  // namespace

PackageOutput::~PackageOutput() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
}

bool PackageOutput::Create(const std::string& output, std::string* error) {
  output_ = output;
  std::string pattern = DirectoryOf(output) + "/." + BaseOf(output) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) {
    *error = "cannot create the package " + Reason(output);
    return false;
  }
  temp_ = name.data();
  return true;
}

bool PackageOutput::Write(const void* data, std::size_t size, std::string* error) {
  if (!WriteAll(fd_, static_cast<const std::uint8_t*>(data), size)) {
    *error = "cannot write " + Reason(output_);
    return false;
  }
  written_ += size;
  return true;
}

bool PackageOutput::CopyFrom(const std::string& hostPath, std::uint64_t offset, std::string* error) {
  const int in = open(hostPath.c_str(), O_RDONLY);
  if (in < 0 || lseek(in, static_cast<off_t>(offset), SEEK_SET) < 0) {
    *error = "cannot read " + Reason(hostPath);
    if (in >= 0) close(in);
    return false;
  }
  std::vector<std::uint8_t> buffer(kCopyChunk);
  bool ok = true;
  while (ok) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR && !Interrupted()) continue;
    if (got < 0) {
      *error = "cannot read " + Reason(hostPath);
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      ok = Write(buffer.data(), static_cast<std::size_t>(got), error);
    }
    if (ok && Interrupted()) ok = false;
  }
  close(in);
  return ok;
}

bool PackageOutput::Close(std::string* error) {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && close(fd) != 0) {
    *error = "cannot write " + Reason(output_);
    return false;
  }
  return true;
}

bool PackageOutput::Commit(std::string* error) {
  if (!Close(error)) return false;
  const int fd = open(temp_.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced || chmod(temp_.c_str(), ProgramMode()) != 0) {
    *error = "cannot write " + Reason(output_);
    return false;
  }
  if (rename(temp_.c_str(), output_.c_str()) != 0) {
    *error = "cannot put the package in place: " + Reason(output_);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace stub16::arq
