#include "corvane/common/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/interrupts.hpp"
#include "corvane/common/paths.hpp"

namespace corvane::files {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& dir) {
  throw std::runtime_error(what + " in " + dir + ": " + std::strerror(errno));
}

int open_unnamed(const std::string& dir) {
  // A scratch file is part of a write: an interrupt from here on ends the
  // run the way it ends a write.
  interrupts::arm();
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a named one, unlinked at once (or
  // by an interrupt that comes first).
  const interrupts::TemporaryPath name(sibling_temp_path(paths::join(dir, "spool")));
  const int named = ::open(name.path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (named < 0) fail("cannot create a scratch file", dir);
  ::unlink(name.path().c_str());
  return named;
}

}  // namespace

Spool::Spool(const std::string& dir) : dir_(dir), fd_(open_unnamed(dir)) { buf_.reserve(kBuffer); }

Spool::~Spool() { ::close(fd_); }

void Spool::flush() {
  std::string_view data = buf_;
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(flushed_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write a scratch file", dir_);
    data.remove_prefix(static_cast<std::size_t>(n));
    flushed_ += static_cast<uint64_t>(n);
  }
  buf_.clear();
}

void Spool::append(std::string_view data) {
  if (buf_.size() + data.size() > kBuffer) flush();
  if (data.size() >= kBuffer) {
    buf_.assign(data);
    flush();
    return;
  }
  buf_.append(data);
}

void Spool::read(uint64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t got = 0;
  // The part still in the buffer is copied from there.
  while (got < length && offset + got < flushed_) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(length - got, flushed_ - offset - got));
    const ssize_t n = ::pread(fd_, out.data() + got, want, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot read a scratch file", dir_);
    got += static_cast<std::size_t>(n);
  }
  if (got < length) {
    const uint64_t from = offset + got - flushed_;
    if (from + (length - got) > buf_.size()) throw std::runtime_error("scratch file read past its end");
    std::memcpy(out.data() + got, buf_.data() + from, length - got);
  }
}

void Spool::copy_to(AtomicWriter& file, uint64_t offset, uint64_t length) {
  if (offset + length > size()) throw std::runtime_error("scratch file read past its end");
  if (offset + length > flushed_) flush();
  file.copy_from(fd_, offset, length);
}

}  // namespace corvane::files
