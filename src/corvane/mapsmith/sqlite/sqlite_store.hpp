// The graph database (info_graph.db): one row per node, one per edge and the
// four summary values of the last scan. Large projects keep their graph here
// instead of in one JSON document.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/interrupts.hpp"
#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::mapsmith {

// One open database connection with its prepared statements. Every failure
// is thrown as std::runtime_error with a one-line reason. A statement that
// finds the database locked by another connection waits for it, up to a few
// seconds, before it fails.
// The name SQLite is given for the database file at `path`: a relative path
// as "./<path>", so that a folder named like "file:..." is never taken for a
// URI.
std::string sqlite_file_name(const std::string& path);

class SqliteConnection {
 public:
  // Opens `db_path` (as sqlite_file_name names it) with the given
  // sqlite3_open_v2 flags.
  SqliteConnection(const std::string& db_path, int flags);
  ~SqliteConnection();
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&&) = delete;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs SQL text that binds nothing (schema, pragmas, transaction control).
  void exec(const char* sql);
  // A statement prepared once per connection and reset for each use.
  sqlite3_stmt* statement(const char* sql);
  [[noreturn]] void fail(std::string_view what) const;
  sqlite3* handle() const { return db_; }

 private:
  // A statement that ended with `rc` because the run was asked to stop is
  // reported as the stop (interrupts::Stopped), never as a failure.
  static void stop_if_interrupted(int rc);

  sqlite3* db_ = nullptr;
  std::vector<std::pair<const char*, sqlite3_stmt*>> cache_;
};

// Statements of `conn` that run when the run is asked to stop (see
// interrupts::StopOnSignal) end at once, and the connection reports them as
// the stop. Closing the connection is no statement and is never cut short;
// `on` false lets statements run to their end again (a ROLLBACK on the way
// out).
void stop_statements_on_request(SqliteConnection& conn, bool on = true);

// Binds `text` by its byte length (file text may hold U+0000).
void bind_text(SqliteConnection& conn, sqlite3_stmt* st, int index, std::string_view text);
// Steps a statement that returns no rows, then resets it.
void step_done(SqliteConnection& conn, sqlite3_stmt* st);

// Opens (creating when missing) the database with the write-ahead journal and
// synchronous NORMAL, and creates the tables and indexes that are missing.
// Existing tables are kept as they are.
SqliteConnection sqlite_init(const std::string& db_path);

// Whether a scan into `db_path` makes a new database: nothing at all has that
// name, and no journal of an earlier database is left beside it.
bool is_new_database(const std::string& db_path);

// A new graph database, built where no reader can see it until it is whole: a
// hidden file beside `db_path`, written with the journal held in memory and
// no syncs (a failed run has nothing to roll back on disk: the file goes).
// seal() records the write-ahead journal in it as sqlite_init does and
// writes it to disk; place() gives it the database's name. A database that
// appeared under that name meanwhile is never replaced: the run fails
// instead. An interrupt before that removes the hidden file and its journals.
class StagedDatabase {
 public:
  explicit StagedDatabase(std::string db_path);
  ~StagedDatabase();  // removes the hidden file unless it was placed
  StagedDatabase(const StagedDatabase&) = delete;
  StagedDatabase& operator=(const StagedDatabase&) = delete;

  // Opens the hidden file with the tables and indexes of sqlite_init.
  SqliteConnection open();
  // Hands what the scan has written so far to the disk, without waiting, once
  // enough has grown since the last time: the sync at the end waits less.
  void write_behind();
  // Closes `conn` (committed) and puts the file on disk, still hidden.
  void seal(SqliteConnection&& conn);
  // Gives the sealed file the database's name.
  void place();

 private:
  static constexpr int64_t kWriteBehind = int64_t{64} << 20;

  std::string db_path_;
  interrupts::TemporaryPath tmp_;
  // SQLite's own files beside the hidden one, whenever it makes them.
  std::array<interrupts::TemporaryPath, 3> side_;
  int fd_ = -1;  // the hidden file, for syncing it
  int64_t handed_to_disk_ = 0;
  bool placed_ = false;
};

// The secondary indexes of the node and edge tables. A run that rewrites
// both tables drops them first and builds them again once the rows are in:
// one sort per index instead of a million scattered B-tree inserts.
void sqlite_drop_indexes(SqliteConnection& conn);
void sqlite_create_indexes(SqliteConnection& conn);
// Those of one table only ("nodes" or "edges"), in the same order.
void sqlite_create_indexes(SqliteConnection& conn, std::string_view table);
// The one secondary index named `name` (e.g. "idx_edges_dst").
void sqlite_create_index(SqliteConnection& conn, std::string_view name);

// One node row's values, viewed where they already lie (a Node, or a scanned
// file and its symbol records), so that no node need be made to write a row.
// A file row leaves the symbol columns blank, a symbol row the file columns.
struct NodeRow {
#define MESHLORE_NODE_MEMBER(name, type, group) node_schema::View<node_schema::type> name = {};
  MESHLORE_NODE_FIELDS(MESHLORE_NODE_MEMBER)
#undef MESHLORE_NODE_MEMBER
};

// The row of a node.
NodeRow node_row(const Node& node);

// Inserts node rows, each replacing a row with the same id whole, with the
// statement looked up once and one buffer for every row's keyword list. The
// viewed values need only last until insert returns. Does not commit.
class NodeRowWriter {
 public:
  explicit NodeRowWriter(SqliteConnection& conn);
  void insert(const NodeRow& row);
  // The same with the row's keyword list given as its JSON text.
  void insert(const NodeRow& row, std::string_view keywords_json);

 private:
  void bind(int column, std::string_view text);
  void bind(int column, int64_t n);
  void bind(int column, bool b);
  void bind(int column, const std::vector<std::string>* list);

  SqliteConnection& conn_;
  sqlite3_stmt* st_;
  std::string keywords_;
  std::optional<std::string_view> keywords_given_;
};

// Inserts one row per edge, in order; no de-duplication, no commit.
void sqlite_insert_edges(SqliteConnection& conn, const std::vector<EdgeRecord>& edges);

// The file nodes of an existing database, by id, for reuse by the next scan.
// No file at `db_path`: empty, and nothing is created. Any error reading the
// database: empty, never a partial mapping. With `defer_content`, a
// database in write-ahead journal mode stays open for reading until the
// nodes are dropped, and each content is read from it only when asked for
// (prior_content), as it was when the nodes were read.
ExistingNodes sqlite_get_existing_nodes(const std::string& db_path, bool defer_content = false);

// Every symbol-node row of the database, in the order SQLite returns them,
// handed to `fn` one at a time, so that none of them need be held once `fn`
// has taken what it keeps. The connection sees the rows of its own
// transaction before they are committed.
void for_each_symbol_row(SqliteConnection& conn, const std::function<void(const SymbolEntry&)>& fn);

}  // namespace corvane::mapsmith
