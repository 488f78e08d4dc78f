#include "corvane/common/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "corvane/common/interrupts.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::fswalk {

namespace {

constexpr int kDirFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY;
// Folders on the descent kept open so that their subfolders are opened by
// name instead of by a full path the kernel would walk again; deeper than
// this, full paths are used and no more descriptors are held.
constexpr std::size_t kHeldFolders = 64;
// The most helper threads reading folders ahead of one walk.
constexpr std::size_t kReadAheadThreads = 15;

// Reads the entries of an open folder in the file system's order. Only links
// and entries of unknown type need a status call, made relative to the
// folder to spare a walk of the whole path.
void read_entries(int fd, Listing& out) {
  alignas(dirent64) char buf[32768];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buf, sizeof buf);
    if (got <= 0) break;
    for (ssize_t off = 0; off < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + off);
      off += e->d_reclen;
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      if (!text::is_valid_utf8(n)) continue;
      std::string name(n);
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type != DT_DIR && e->d_type != DT_REG) {
        out.unsure.insert(name);
        struct stat st {};
        is_dir = (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && ::fstatat(fd, e->d_name, &st, 0) == 0 &&
                 S_ISDIR(st.st_mode);
      }
      (is_dir ? out.dirs : out.files).push_back(std::move(name));
    }
  }
}

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const noexcept {
    return std::hash<ino_t>{}(id.ino) ^ (std::hash<dev_t>{}(id.dev) * 0x9e3779b97f4a7c15ULL);
  }
};

// Reads folders ahead of a walk on helper threads. Listing folders is most
// of a walk's time and is spent in the kernel, so folders the walk is likely
// to come to are read in parallel while it goes on in its own order: the
// subfolders of each folder the walk visits, and (with `never_entered`) the
// plain subfolders of each folder read ahead, but for those it names. The
// walk takes a folder's reading only when it succeeded; a folder not read
// yet, or that could not be read by path, is read by the walk itself as it
// always was. What the walk visits, and in what order, is the same.
class ReadAhead {
 public:
  ReadAhead(std::size_t threads, const std::function<bool(std::string_view)>& never_entered)
      : never_entered_(never_entered), helpers_(threads) {
    // A system that gives fewer threads leaves the walk to read the rest.
    threads_ = parallel::start_threads(threads, [this](std::size_t) { run(); });
  }
  ~ReadAhead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The subfolders of a folder just visited, in the walk's order: the walk
  // enters the first of them next, so the latest ones are read first.
  void expect(const std::string& base, const std::vector<std::string>& subs) {
    if (threads_.empty() || subs.empty()) return;
    std::size_t queued = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = subs.rbegin(); it != subs.rend(); ++it) queued += enqueue(paths::join(base, *it));
    }
    wake(queued);
  }

  // The reading of `path`, once done, if it succeeded; null when the walk
  // is to read the folder itself.
  std::unique_ptr<Listing> take(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = folders_.find(path);
    if (it == folders_.end()) return nullptr;
    Slot& slot = it->second;
    if (slot.state == State::Queued) slot.state = State::Taken;  // no helper will read it now
    done_.wait(lock, [&] { return slot.state != State::Reading; });
    std::unique_ptr<Listing> read = std::move(slot.read);
    folders_.erase(it);
    return read;
  }

 private:
  enum class State { Queued, Reading, Read, Taken };
  struct Slot {
    State state = State::Queued;
    std::unique_ptr<Listing> read;  // null when it could not be read
  };

  // Lock held. Whether `path` was new to the read-ahead.
  bool enqueue(std::string path) {
    if (!folders_.try_emplace(path).second) return false;
    queue_.push_back(std::move(path));
    return true;
  }

  // Wakes a helper for each folder queued, never more than there are.
  void wake(std::size_t queued) {
    for (queued = std::min(queued, helpers_); queued > 0; --queued) wanted_.notify_one();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const std::string path = std::move(queue_.back());
      queue_.pop_back();
      const auto it = folders_.find(path);
      if (it == folders_.end() || it->second.state != State::Queued) continue;
      it->second.state = State::Reading;
      lock.unlock();
      std::unique_ptr<Listing> read = read_folder(path);
      lock.lock();
      // The walk waits for a folder being read, so it is still there.
      Slot& slot = folders_.at(path);
      // Its plain subfolders are likely next; a folder the walk does not
      // enter, or a subtree it prunes, stays read ahead until the walk ends,
      // so the read-ahead holds a bounded number of folders.
      std::size_t queued = 0;
      if (read && never_entered_ && folders_.size() < kReadAheadFolders) {
        const std::vector<std::string>& dirs = read->dirs;
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
          if (!read->unsure.contains(*d) && !never_entered_(*d)) queued += enqueue(paths::join(path, *d));
      }
      slot.read = std::move(read);
      slot.state = State::Read;
      done_.notify_all();
      wake(queued);
    }
  }

  static std::unique_ptr<Listing> read_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), kDirFlags);
    if (fd < 0) return nullptr;
    auto read = std::make_unique<Listing>();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    read->dev = st.st_dev;
    read->ino = st.st_ino;
    read_entries(fd, *read);
    ::close(fd);
    return read;
  }

  static constexpr std::size_t kReadAheadFolders = 4096;

  const std::function<bool(std::string_view)>& never_entered_;
  const std::size_t helpers_;  // helper threads asked for (the system may give fewer)
  std::mutex mutex_;
  std::condition_variable wanted_, done_;
  std::deque<std::string> queue_;
  std::unordered_map<std::string, Slot> folders_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

struct Walker {
  const FolderVisitor& visit;
  ReadAhead* ahead = nullptr;
  std::unordered_set<FolderId, FolderIdHash> entered = {};  // every folder listed so far
  std::size_t depth = 0;                                    // folders on the current descent

  // `parent_fd`, when not -1, is the open parent folder and `name` this
  // folder's name in it.
  void walk(const std::string& base, const std::string& rel, int parent_fd, const std::string& name, bool plain) {
    // A run asked to stop enters no more folders.
    if (interrupts::stop_requested()) return;
    if (ahead)
      if (std::unique_ptr<Listing> read = ahead->take(base)) {
        if (!entered.insert({read->dev, read->ino}).second) return;
        read->plain_path = plain;
        visit_listing(base, rel, *read, -1);
        return;
      }
    // Opening fails for anything but a readable folder; its identity then
    // comes from the open folder rather than another lookup of the path.
    const int fd = parent_fd >= 0 ? ::openat(parent_fd, name.c_str(), kDirFlags) : ::open(base.c_str(), kDirFlags);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !entered.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      return;
    }
    Listing listing;
    read_entries(fd, listing);
    listing.plain_path = plain;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    const bool hold = depth < kHeldFolders;
    if (!hold) ::close(fd);
    visit_listing(base, rel, listing, hold ? fd : -1);
    if (hold) ::close(fd);
  }

  // `fd`, when not -1, is the folder held open for its subfolders.
  void visit_listing(const std::string& base, const std::string& rel, Listing& listing, int fd) {
    ++depth;
    if (visit(base, rel, listing)) {
      if (ahead) ahead->expect(base, listing.dirs);
      for (const auto& sub : listing.dirs)
        walk(paths::join(base, sub), rel.empty() ? sub : rel + "/" + sub, fd, sub,
             listing.plain_path && !listing.unsure.contains(sub));
    }
    --depth;
  }
};

}  // namespace

bool list_dir(const std::string& dir, Listing& out) {
  const int fd = ::open(dir.c_str(), kDirFlags);
  if (fd < 0) return false;
  read_entries(fd, out);
  ::close(fd);
  return true;
}

bool link_leaves_root(const std::string& p, const std::string& root_resolved) {
  struct stat lst {};
  if (::lstat(p.c_str(), &lst) != 0) return true;
  return S_ISLNK(lst.st_mode) && !paths::is_within(paths::resolve(p), root_resolved);
}

bool is_project_file(const std::string& p, const std::string& root_resolved) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !link_leaves_root(p, root_resolved);
}

bool link_leaves_root(const Listing& listing, const std::string& name, const std::string& p,
                      const std::string& root_resolved) {
  return listing.unsure.contains(name) && link_leaves_root(p, root_resolved);
}

bool is_project_file(const Listing& listing, const std::string& name, const std::string& p,
                     const std::string& root_resolved) {
  return !listing.unsure.contains(name) || is_project_file(p, root_resolved);
}

void walk_tree(const std::string& root, const FolderVisitor& visit,
               const std::function<bool(std::string_view)>& never_entered) {
  // One thread reads on its own; more read ahead of it, up to a few: the
  // walk takes the folders one at a time, and more helpers than it can keep
  // busy only cost their start and their wake-ups.
  const std::size_t threads = parallel::thread_count();
  std::optional<ReadAhead> ahead;
  if (threads > 1) ahead.emplace(std::min(threads - 1, kReadAheadThreads), never_entered);
  Walker w{visit, ahead ? &*ahead : nullptr};
  w.walk(root.empty() ? std::string(".") : root, "", -1, "", true);
}

}  // namespace corvane::fswalk
