/*
 * Writes a package to a temporary file and renames it over the output at the end. The calls run
 * Create, then Write and CopyFrom, then Commit; Close may come earlier, when something else is to
 * go on writing to the file by its path. Until Commit has succeeded the destructor removes the
 * temporary file, so a caller can give up at any point by just returning.
 */
#include "tools/arq/package_output.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/arq/host_files.h"
#include "tools/arq/interrupt.h"
#include "tools/arq/terminal.h"

namespace stub16::arq {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

std::string Reason(const std::string& path) { return Printable(path) + ": " + std::strerror(errno); }

using files::BaseOf;
using files::DirectoryOf;

// A signal sets its flag and may cut a call short; only that ends the loop.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::int64_t put = files::WriteSome(fd, data, size);
    if (put < 0 && errno == EINTR && !Interrupted()) continue;
    if (put <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the text that Reason builds from
      // it.
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

PackageOutput::~PackageOutput() {
  if (fd_ >= 0) files::CloseFile(fd_);
  if (!temp_.empty() && !committed_) files::RemoveFile(temp_);
}

bool PackageOutput::Create(const std::string& output, std::string* error) {
  output_ = output;
  const std::string path = files::Generic(output);
  // The same directory keeps the later rename within one file system. An output "out/setup.exe"
  // gives names that begin with "out/.setup.exe.".
  fd_ = files::CreateUnique(DirectoryOf(path) + "/." + BaseOf(path) + ".", &temp_);
  if (fd_ < 0) {
    temp_.clear();
    *error = "cannot create the package " + Reason(output);
    return false;
  }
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
  const int in = files::OpenForReading(hostPath);
  if (in < 0 || !files::SeekTo(in, offset)) {
    *error = "cannot read " + Reason(hostPath);
    // Closed only after the message is built, since closing may change errno.
    if (in >= 0) files::CloseFile(in);
    return false;
  }
  std::vector<std::uint8_t> buffer(kCopyChunk);
  bool ok = true;
  while (ok) {
    const std::int64_t got = files::ReadSome(in, buffer.data(), buffer.size());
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
  files::CloseFile(in);
  return ok;
}

bool PackageOutput::Close(std::string* error) {
  const int fd = fd_;
  // Cleared before the close, so that neither the destructor nor a second Close closes the
  // descriptor again; Commit relies on this when the caller has closed already.
  fd_ = -1;
  if (fd >= 0 && !files::CloseFile(fd)) {
    *error = "cannot write " + Reason(output_);
    return false;
  }
  return true;
}

bool PackageOutput::Commit(std::string* error) {
  if (!Close(error)) return false;
  // Data and permissions are settled before the rename, so the output name never stands for a file
  // that lacks either.
  if (!files::SyncData(temp_) || !files::SetPermissions(temp_, files::ProgramPermissions())) {
    *error = "cannot write " + Reason(output_);
    return false;
  }
  if (!files::RenameOver(temp_, output_)) {
    *error = "cannot put the package in place: " + Reason(output_);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace stub16::arq
