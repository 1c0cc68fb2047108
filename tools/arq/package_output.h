// The package file being written: a temporary file beside the output, put
// in place by one rename only when it is complete, so a failed or
// interrupted run leaves no half package (and an old package stays whole).
#pragma once

#include <cstdint>
#include <string>

namespace stub16::arq {

class PackageOutput {
 public:
  PackageOutput() = default;
  ~PackageOutput();  // removes the temporary file unless committed
  PackageOutput(const PackageOutput&) = delete;
  PackageOutput& operator=(const PackageOutput&) = delete;

  // Creates the temporary file in the directory of `output`.
  bool Create(const std::string& output, std::string* error);
  bool Write(const void* data, std::size_t size, std::string* error);
  // Appends the bytes of a host file from `offset` to its end.
  bool CopyFrom(const std::string& hostPath, std::uint64_t offset, std::string* error);
  // Ends the writing through this object, so that the engine can go on with
  // the file (reporting what a failed close reports).
  bool Close(std::string* error);
  // Makes the file reach the disk, gives it execute permission (it is a
  // program), and renames it over the output.
  bool Commit(std::string* error);

  const std::string& TempPath() const { return temp_; }
  std::uint64_t Written() const { return written_; }

 private:
  std::string output_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace stub16::arq
