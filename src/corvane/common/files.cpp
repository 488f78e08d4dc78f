#include "corvane/common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "corvane/common/paths.hpp"

namespace corvane::files {

namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string errno_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

ReadStatus read_regular_file_at(int dir_fd, const char* name, std::string& buf, int64_t& size,
                                std::optional<int64_t> max_bytes) {
  Fd f(::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    buf.clear();
    return ReadStatus::Error;
  }
  size = static_cast<int64_t>(st.st_size);
  if (max_bytes && size > *max_bytes) {
    buf.clear();
    return ReadStatus::TooLarge;
  }
  // One byte more than the status promised: a read that stops short of the
  // buffer at the promised size has met the end, so a file of the size it
  // claims is read in one call without a second call to see the end. A file
  // that grew since fills the buffer and is read on through a small buffer
  // rather than a zero-filled reserve. Resizing without clearing first keeps
  // the bytes the buffer already holds from being zeroed again.
  const auto promised = static_cast<std::size_t>(st.st_size);
  buf.resize(promised + 1);
  std::size_t got = 0;
  while (true) {
    if (got == buf.size()) {
      char more[4096];
      const ssize_t n = ::read(f.fd, more, sizeof more);
      if (n < 0) {
        if (errno == EINTR) continue;
        buf.clear();
        return ReadStatus::Error;
      }
      if (n == 0) break;
      buf.append(more, static_cast<std::size_t>(n));
      got = buf.size();
      continue;
    }
    const ssize_t n = ::read(f.fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      buf.clear();
      return ReadStatus::Error;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == promised) break;
  }
  buf.resize(got);
  return ReadStatus::Ok;
}

ReadStatus read_regular_file_into(const std::string& path, std::string& buf, int64_t& size,
                                  std::optional<int64_t> max_bytes) {
  return read_regular_file_at(AT_FDCWD, path.c_str(), buf, size, max_bytes);
}

ReadResult read_regular_file(const std::string& path, std::optional<int64_t> max_bytes) {
  ReadResult r;
  r.status = read_regular_file_into(path, r.bytes, r.size, max_bytes);
  return r;
}

std::optional<RegularFile> RegularFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return RegularFile(fd, static_cast<uint64_t>(st.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::read_at(uint64_t offset, std::size_t length, char* out) const {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, out + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::size_t> RegularFile::read_some(uint64_t offset, std::size_t length, char* out) const {
  while (true) {
    const ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

std::optional<std::string> read_text(const std::string& path) {
  ReadResult r = read_regular_file(path);
  if (r.status != ReadStatus::Ok) return std::nullopt;
  return std::move(r.bytes);
}

namespace {

// The file that a writer for `path` replaces: the target of a link, never a
// folder.
std::string replaced_file(const std::string& path) {
  std::error_code ec;
  std::string target = fs::is_symlink(fs::path(path), ec) ? paths::resolve(path) : path;
  if (fs::is_directory(fs::path(target), ec)) throw std::runtime_error("cannot write " + path + ": is a folder");
  return target;
}

}  // namespace

AtomicWriter::AtomicWriter(const std::string& path)
    : path_(path), target_(replaced_file(path)), tmp_(sibling_temp_path(target_)) {
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  fd_ = ::open(tmp_.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) throw std::runtime_error(errno_text("cannot write", path));
}

AtomicWriter::~AtomicWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_) ::unlink(tmp_.path().c_str());
}

void AtomicWriter::fail() {
  const std::string msg = errno_text("cannot write", path_);
  ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.path().c_str());
  throw std::runtime_error(msg);
}

void AtomicWriter::write(std::string_view data) {
  if (fd_ < 0) throw std::runtime_error("cannot write " + path_ + ": already closed");
  if (!write_all(fd_, data)) fail();
  written(data.size());
}

// A graph file runs to gigabytes, and commit() waits until all of it is on
// disk. Asking for each stretch to be written out as soon as it is complete
// lets the disk work while the rest is still being made.
void AtomicWriter::written(uint64_t n) {
  size_ += n;
  if (size_ - handed_to_disk_ < kWriteBehind) return;
  start_writeback();
  // A run asked to stop (interrupts::StopOnSignal) writes no further than
  // this stretch; its temporary file goes as the writer is dropped.
  interrupts::throw_if_stop_requested();
}

void AtomicWriter::start_writeback() {
  if (fd_ < 0 || size_ == handed_to_disk_) return;
  files::start_writeback(fd_, handed_to_disk_, size_ - handed_to_disk_);
  handed_to_disk_ = size_;
}

void AtomicWriter::copy_from(int fd, uint64_t offset, uint64_t length) {
  if (fd_ < 0) throw std::runtime_error("cannot write " + path_ + ": already closed");
  auto in = static_cast<off_t>(offset);
  bool in_kernel = true;
  while (length > 0) {
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(fd, &in, fd_, nullptr,
                                          static_cast<std::size_t>(std::min<uint64_t>(length, kWriteBehind)), 0);
      if (n > 0) {
        length -= static_cast<uint64_t>(n);
        written(static_cast<uint64_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        in_kernel = false;  // carry on through a buffer
        continue;
      }
      fail();
    }
    char buf[1 << 16];
    const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(std::min<uint64_t>(length, sizeof buf)), in);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail();
    if (n == 0) {
      errno = EIO;  // the source ended before its promised length
      fail();
    }
    if (!write_all(fd_, std::string_view(buf, static_cast<std::size_t>(n)))) fail();
    written(static_cast<uint64_t>(n));
    in += n;
    length -= static_cast<uint64_t>(n);
  }
}

void AtomicWriter::commit() {
  sync();
  place();
}

void AtomicWriter::sync() {
  if (fd_ < 0) throw std::runtime_error("cannot write " + path_ + ": already closed");
  if (::fsync(fd_) != 0) fail();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const std::string msg = errno_text("cannot write", path_);
    ::unlink(tmp_.path().c_str());
    throw std::runtime_error(msg);
  }
}

void AtomicWriter::place() {
  const interrupts::Placing placing;
  if (::rename(tmp_.path().c_str(), target_.c_str()) != 0) {
    const std::string msg = errno_text("cannot write", path_);
    ::unlink(tmp_.path().c_str());
    throw std::runtime_error(msg);
  }
  placed_ = true;
  tmp_.release();
}

void write_pair(const std::string& first_path, const std::function<void(AtomicWriter&)>& write_first,
                const std::string& second_path, const std::function<void(AtomicWriter&)>& write_second) {
  // Each file goes to disk while the next thing is made; the syncs wait for
  // the rest.
  AtomicWriter first(first_path);
  write_first(first);
  first.start_writeback();
  std::optional<AtomicWriter> second;
  try {
    second.emplace(second_path);
    write_second(*second);
    second->start_writeback();
  } catch (...) {
    first.commit();
    throw;
  }
  first.sync();
  try {
    second->sync();
  } catch (...) {
    first.place();
    throw;
  }
  interrupts::Hold hold;
  first.place();
  second->place();
}

PendingPair::PendingPair(const std::string& first_path, const std::function<void(AtomicWriter&)>& write_first,
                         const std::string& second_path, const std::function<void(AtomicWriter&)>& write_second)
    : first_(first_path), second_(second_path) {
  write_first(first_);
  first_.start_writeback();
  write_second(second_);
  second_.start_writeback();
  first_.sync();
  second_.sync();
}

void PendingPair::place(const std::function<void()>& change) {
  interrupts::Hold hold;
  change();
  first_.place();
  second_.place();
}

std::string sibling_temp_path(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return paths::join(paths::parent(target), "." + paths::name(target) + ".tmp." + std::to_string(::getpid()) + "." +
                                                std::to_string(counter++));
}

bool rename_unless_taken(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw std::runtime_error(errno_text("cannot rename", from));
#endif
  // A file system without the no-replace rename: a new link fails the same
  // way when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error(errno_text("cannot rename", from));
  }
  ::unlink(from.c_str());
  return true;
}

void start_writeback(int fd, uint64_t offset, uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

void write_atomic(const std::string& path, std::string_view data) {
  AtomicWriter w(path);
  w.write(data);
  w.commit();
}

void append_line(const std::string& path, std::string_view line) {
  // A FIFO without a reader would hold the open for ever, and a device is no
  // log: both are refused before the open, and once more after it, should
  // one have taken the file's place in between. A folder is left to the open,
  // which names it.
  const std::string not_a_log = "cannot append to " + path + ": not a regular file";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    throw std::runtime_error(not_a_log);
  Fd f(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
  if (f.fd < 0) {
    if (errno == ENXIO) throw std::runtime_error(not_a_log);
    throw std::runtime_error(errno_text("cannot append to", path));
  }
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error(not_a_log);
  // One write keeps concurrent appenders from interleaving within a line; a
  // short write is only carried on to learn why it stopped.
  std::size_t done = 0;
  int err = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(f.fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == line.size()) return;
  // A part line (disk full, size limit) would run into the next append; cut
  // the log back to where this line began.
  if (done > 0) {
    const off_t end = ::lseek(f.fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(done)) (void)!::ftruncate(f.fd, end - static_cast<off_t>(done));
  }
  errno = err;
  throw std::runtime_error(errno_text("cannot append to", path));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> root_folder_problem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return path + ": no such folder";
    return path + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return path + ": not a folder";
  return std::nullopt;
}

bool is_symlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void create_directories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path), ec);
  if (ec) throw std::runtime_error("cannot create folder " + path + ": " + ec.message());
  if (!is_directory(path)) throw std::runtime_error("cannot create folder " + path + ": not a folder");
}

MadeFolders::MadeFolders(const std::string& path) {
  std::vector<std::string> missing;  // the innermost first
  struct stat st {};
  for (std::string p = path; !p.empty() && ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;) {
    missing.push_back(p);
    std::string up = paths::parent(p);
    if (up == p) break;
    p = std::move(up);
  }
  if (!missing.empty()) {
    // Each folder made is registered before an interrupt can end the run.
    const interrupts::Hold hold;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) == 0) made_.emplace_back(*it, interrupts::PathKind::Folder);
      else if (errno != EEXIST) break;  // told below, in the usual words
    }
  }
  create_directories(path);
}

void MadeFolders::remove() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->path().c_str());
  made_.clear();
}

}  // namespace corvane::files
