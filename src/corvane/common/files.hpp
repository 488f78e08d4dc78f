// File access with the system's safety rules: only regular files are read
// (never blocking on a FIFO or a device), whole-file writes go through a
// temporary file and a rename, and log appends are one write of a whole line.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/common/interrupts.hpp"

namespace corvane::files {

enum class ReadStatus { Ok, TooLarge, Error };

struct ReadResult {
  ReadStatus status = ReadStatus::Error;
  std::string bytes;  // filled only when status is Ok
  int64_t size = 0;   // size in bytes from the file's status (links followed)
};

// Reads a regular file whole. A file larger than `max_bytes` (when given) is
// not read and reports TooLarge with its size.
ReadResult read_regular_file(const std::string& path, std::optional<int64_t> max_bytes = std::nullopt);
// The same into `buf`, whose capacity is kept from call to call; `buf` holds
// the bytes only when the status is Ok.
ReadStatus read_regular_file_into(const std::string& path, std::string& buf, int64_t& size,
                                  std::optional<int64_t> max_bytes = std::nullopt);
// The same for the entry `name` of the open folder `dir_fd` (AT_FDCWD: a path
// from the working directory), which spares the kernel a walk of the whole path
// when many files of one folder are read.
ReadStatus read_regular_file_at(int dir_fd, const char* name, std::string& buf, int64_t& size,
                                std::optional<int64_t> max_bytes = std::nullopt);

// A regular file opened for reading in pieces from any offset, for readers
// that need only part of a large file. Anything else (a FIFO, a device, a
// folder) is never taken for one.
class RegularFile {
 public:
  // Nothing when `path` cannot be opened or is not a regular file.
  static std::optional<RegularFile> open(const std::string& path);
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The size when the file was opened.
  uint64_t size() const { return size_; }
  // The open descriptor, for a reader that takes the file from its start in
  // order (read_at does not move its offset). It stays the object's.
  int fd() const { return fd_; }
  // Fills `out` with the `length` bytes from `offset` on; false on a read
  // error or when the file ends before them.
  bool read_at(uint64_t offset, std::size_t length, char* out) const;
  // Reads up to `length` bytes from `offset` on into `out`: how many were
  // read, 0 at the end of the file, nothing on a read error. A kernel file,
  // whose size tells nothing, is read this way to its end.
  std::optional<std::size_t> read_some(uint64_t offset, std::size_t length, char* out) const;

 private:
  RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Whole text of a regular file, or nothing on any failure.
std::optional<std::string> read_text(const std::string& path);

// Writes `data` to a temporary file beside the target and renames it over the
// target, so readers see the old file or the new one, never a partial one.
// When `path` is a link, the link's target is replaced. Throws
// std::runtime_error with a one-line reason on failure.
void write_atomic(const std::string& path, std::string_view data);

// The same for a file written in pieces: the pieces go to the temporary file
// as they come, and commit() puts it in place. A writer dropped before
// commit() removes its temporary file and leaves the target untouched, and
// so does an interrupt that ends the process first. In a run that stops by
// itself (interrupts::StopOnSignal), a long write throws interrupts::Stopped
// within a stretch of the request. The rename of commit() is a placing
// (interrupts::Placing).
class AtomicWriter {
 public:
  explicit AtomicWriter(const std::string& path);
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;

  void write(std::string_view data);
  // Appends `length` bytes of the open file `fd` from `offset` on, copied
  // inside the kernel where the file system allows it.
  void copy_from(int fd, uint64_t offset, uint64_t length);
  // Asks for everything written so far to go to disk now, without waiting,
  // so that a later commit() has less to wait for.
  void start_writeback();
  void commit();

 private:
  friend void write_pair(const std::string&, const std::function<void(AtomicWriter&)>&, const std::string&,
                         const std::function<void(AtomicWriter&)>&);
  friend class PendingPair;
  [[noreturn]] void fail();
  void written(uint64_t n);
  // commit() in its two halves: the bytes to disk, then the rename.
  void sync();
  void place();

  static constexpr uint64_t kWriteBehind = uint64_t{32} << 20;

  std::string path_;
  std::string target_;
  interrupts::TemporaryPath tmp_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t handed_to_disk_ = 0;
  bool placed_ = false;
};

// Writes two files that belong together, each through an AtomicWriter given
// to its write function, and puts them in place as a pair: both are written
// and on disk before the first rename, and interrupts are held off from the
// first rename to the second, so the new first file never stands beside the
// old second one. When the second file cannot be written, the first still
// takes its place, and the second's error is thrown.
void write_pair(const std::string& first_path, const std::function<void(AtomicWriter&)>& write_first,
                const std::string& second_path, const std::function<void(AtomicWriter&)>& write_second);

// Two files that go in place together with a third change made elsewhere (a
// database's commit). Both are written and on disk once the object is made;
// place() then makes the change and renames both under one hold, so an
// interrupt finds either all three old or all three new. It is all or
// nothing: a file that cannot be written, or a change that throws, leaves
// both targets as they were, and so does an object dropped before place().
class PendingPair {
 public:
  PendingPair(const std::string& first_path, const std::function<void(AtomicWriter&)>& write_first,
              const std::string& second_path, const std::function<void(AtomicWriter&)>& write_second);
  PendingPair(const PendingPair&) = delete;
  PendingPair& operator=(const PendingPair&) = delete;

  void place(const std::function<void()>& change);

 private:
  AtomicWriter first_;
  AtomicWriter second_;
};

// A free name beside `target` for a file that is to take its place later:
// hidden, in the same folder (so on the same file system), unique to this
// process and call.
std::string sibling_temp_path(const std::string& target);

// Gives the file `from` the name `to` unless something (a file, a folder, a
// link, even a broken one) already has that name: then false, and both stay
// as they are. Throws std::runtime_error on any other failure.
bool rename_unless_taken(const std::string& from, const std::string& to);

// Asks for the written bytes of the open file `fd` from `offset` on
// (`length` 0: to its end) to go to disk now, without waiting. Only a hint:
// a later fsync still writes everything.
void start_writeback(int fd, uint64_t offset = 0, uint64_t length = 0);

// Appends `line` (which should end with "\n") with a single write on an
// append-mode descriptor. Throws std::runtime_error on failure, at once for
// anything but a regular file (a FIFO, a device, a folder): such a log is
// never waited on.
void append_line(const std::string& path, std::string_view line);

bool exists(const std::string& path);          // follows links
bool is_directory(const std::string& path);    // follows links
bool is_symlink(const std::string& path);

// Why `path` cannot be scanned as a project root: "<path>: no such folder"
// or "<path>: not a folder" (links followed); nothing when it is a folder.
std::optional<std::string> root_folder_problem(const std::string& path);

// Creates the folder and every missing folder above it; throws on failure.
void create_directories(const std::string& path);

// create_directories() for the folder of a run's outputs, answering for the
// folders it made until it is dropped: an interrupt that ends the process
// removes them again, and so does remove(), each only while it is empty and
// the innermost first. A folder that was there before is never removed. So a
// first scan that stops before its outputs are in place leaves no empty
// folder behind; one that fails keeps the folder, as a failure always has.
class MadeFolders {
 public:
  explicit MadeFolders(const std::string& path);
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  // For a run that stops by itself (interrupts::StopOnSignal), once its own
  // files are gone.
  void remove();

 private:
  std::list<interrupts::TemporaryPath> made_;  // the outermost first; never moved
};

}  // namespace corvane::files
