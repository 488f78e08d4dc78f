// The edges of a scan written beside it. Each batch is de-duplicated and
// inserted by a thread of its own into a scratch database next to the
// graph's, which also builds the edge indexes there once the scan ends; the
// graph's database then takes the table and its indexes over in one copy
// (SQLite's transfer of a table into an empty one like it), row ids and
// order kept. So the scan's writer does no edge work until that copy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/interrupts.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"

namespace corvane::mapsmith {

class EdgeWriterThread {
 public:
  // The scratch database goes beside `db_path`, under a hidden name.
  explicit EdgeWriterThread(const std::string& db_path);
  // Stops the thread and removes the scratch database.
  ~EdgeWriterThread();
  EdgeWriterThread(const EdgeWriterThread&) = delete;
  EdgeWriterThread& operator=(const EdgeWriterThread&) = delete;

  const std::string& path() const { return scratch_.path(); }
  // Queues one batch, waiting while too many are queued. Throws the
  // thread's failure, if it failed.
  void put(std::vector<EdgeRecord> batch);
  // No batch follows: the thread builds the indexes once it has written
  // the last one.
  void end_of_batches();
  // Waits until every batch is written and the indexes are built; returns
  // the number of edges written. Throws the thread's failure.
  int64_t finish();

 private:
  void run();
  void rethrow_failure();

  interrupts::TemporaryPath scratch_;
  std::optional<SqliteConnection> conn_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<EdgeRecord>> queue_;
  bool ending_ = false;
  std::exception_ptr failure_;
  int64_t written_ = 0;
  std::jthread thread_;
};

// Moves the edges of a finished writer's scratch database, attached to
// `conn` as `schema`, into `conn`'s empty edges table, whose indexes are
// made first.
void take_over_edges(SqliteConnection& conn, const char* schema);

}  // namespace corvane::mapsmith
