#include "corvane/mapsmith/sqlite/sqlite_edges.hpp"

#include <unistd.h>

#include <sqlite3.h>

#include <string>
#include <system_error>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/common/parallel.hpp"

namespace corvane::mapsmith {

namespace {

// Batches waiting for the thread at most: the scan runs ahead of the edge
// writer by this many, no more.
constexpr std::size_t kQueued = 4;

}  // namespace

EdgeWriterThread::EdgeWriterThread(const std::string& db_path) : scratch_(files::sibling_temp_path(db_path)) {
  try {
    conn_.emplace(scratch_.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    stop_statements_on_request(*conn_);
    // Nobody else ever sees this database, and a failed run removes it: it
    // needs no journal and no syncing.
    conn_->exec("PRAGMA journal_mode=OFF");
    conn_->exec("PRAGMA synchronous=OFF");
    conn_->exec("PRAGMA cache_size=-65536");
    // The index of sources is kept up as the rows go in, which costs little:
    // a scan writes its edges source by source. That of targets would take
    // a look-up in a large index for each row; it is built once the last
    // batch is in, beside the graph's own node indexes.
    conn_->exec("CREATE TABLE edges (src TEXT, dst TEXT, rel TEXT)");
    _sqlite_create_index(*conn_, "idx_edges_src");
    conn_->exec("BEGIN");
    std::vector<std::jthread> started = parallel::start_threads(1, [this](std::size_t) { run(); });
    // The edges have no other writer: without its thread the scan fails, as
    // the system's refusal of a thread always failed it.
    if (started.empty()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    thread_ = std::move(started.front());
  } catch (...) {
    conn_.reset();
    ::unlink(scratch_.path().c_str());
    throw;
  }
}

EdgeWriterThread::~EdgeWriterThread() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  conn_.reset();
  ::unlink(scratch_.path().c_str());
  scratch_.release();
}

void EdgeWriterThread::rethrow_failure() {
  if (failure_) std::rethrow_exception(failure_);
}

void EdgeWriterThread::put(std::vector<EdgeRecord> batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || queue_.size() < kQueued; });
  rethrow_failure();
  queue_.push_back(std::move(batch));
  lock.unlock();
  changed_.notify_all();
}

void EdgeWriterThread::run() {
  try {
    for (;;) {
      std::vector<EdgeRecord> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) break;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      changed_.notify_all();
      // A run asked to stop hears of it from here too, when it next queues a
      // batch or waits for the end.
      interrupts::throw_if_stop_requested();
      // A batch drops the edges it repeats, as the scan always did.
      const std::vector<EdgeRecord> deduped = dedupe_edges(std::move(batch));
      _sqlite_insert_edges(*conn_, deduped);
      written_ += static_cast<int64_t>(deduped.size());
    }
    _sqlite_create_indexes(*conn_, "edges");
    conn_->exec("COMMIT");
    conn_.reset();
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    changed_.notify_all();  // a scan waiting to queue a batch hears of it
  }
}

void EdgeWriterThread::end_of_batches() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
}

int64_t EdgeWriterThread::finish() {
  end_of_batches();
  thread_.join();
  rethrow_failure();
  return written_;
}

void take_over_edges(SqliteConnection& conn, const char* schema) {
  // Same columns, same indexes, an empty table: SQLite copies the rows and
  // the index entries as they are, in order, with their row ids.
  _sqlite_create_indexes(conn, "edges");
  conn.exec(("INSERT INTO main.edges SELECT * FROM " + std::string(schema) + ".edges").c_str());
}

}  // namespace corvane::mapsmith
