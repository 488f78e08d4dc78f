// A scratch file for output that must be put together out of order: bytes
// are appended as they come and later read back or copied into the final
// file. The file has no name (it is unlinked at once), so it vanishes with
// the object or the process, whatever happens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::files {

class AtomicWriter;

class Spool {
 public:
  // The file lives in `dir`, so that copying it into a file there stays on
  // one file system. Throws std::runtime_error with a one-line reason.
  explicit Spool(const std::string& dir);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Bytes appended so far.
  uint64_t size() const { return flushed_ + buf_.size(); }
  void append(std::string_view data);
  // Replaces `out` with the `length` bytes at `offset`.
  void read(uint64_t offset, std::size_t length, std::string& out);
  // Appends the `length` bytes at `offset` to `file`.
  void copy_to(AtomicWriter& file, uint64_t offset, uint64_t length);

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;
  void flush();

  std::string dir_;
  int fd_ = -1;
  std::string buf_;
  uint64_t flushed_ = 0;
};

}  // namespace corvane::files
