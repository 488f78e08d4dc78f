#include "corvane/mapsmith/sqlite/sqlite_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::mapsmith {

namespace {

using node_schema::kFields;

// The node table's columns are the node fields; the id is the key.
const std::string SCHEMA = [] {
  std::string sql = "CREATE TABLE IF NOT EXISTS nodes (";
  for (const auto& f : kFields) {
    if (&f != kFields) sql += ", ";
    sql.append(f.name).append(" ").append(node_schema::sql_type(f.type));
    if (&f == kFields) sql += " PRIMARY KEY";
  }
  return sql +
         ");"
         "CREATE TABLE IF NOT EXISTS edges (src TEXT, dst TEXT, rel TEXT);"
         "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";
}();

// The secondary indexes: name and what each one covers.
constexpr std::pair<const char*, const char*> INDEXES[] = {
    {"idx_nodes_kind", "nodes(kind)"}, {"idx_nodes_path", "nodes(path)"}, {"idx_nodes_ext", "nodes(ext)"},
    {"idx_edges_src", "edges(src)"},   {"idx_edges_dst", "edges(dst)"},
};

// With `table`, only the indexes on that table; with `index`, only that one.
void exec_per_index(SqliteConnection& conn, const char* head, bool with_target, std::string_view table = {},
                    std::string_view index = {}) {
  std::string sql;
  for (const auto& [name, target] : INDEXES) {
    if (!table.empty() && !(std::string_view(target).starts_with(table) && target[table.size()] == '(')) continue;
    if (!index.empty() && index != name) continue;
    sql.append(head).append(name);
    if (with_target) sql.append(" ON ").append(target);
    sql.append(";");
  }
  conn.exec(sql.c_str());
}

const std::string INSERT_NODE = [] {
  std::string sql = "INSERT OR REPLACE INTO nodes VALUES (";
  for (std::size_t i = 0; i < node_schema::kFieldCount; ++i) sql += i == 0 ? "?" : ",?";
  return sql + ")";
}();
constexpr const char* INSERT_EDGE = "INSERT INTO edges (src, dst, rel) VALUES (?,?,?)";
// A file node's columns, in the order of the file-node fields (the common
// ones, then the file ones); with `rowid`, the row id after them.
std::string select_files(bool rowid) {
  std::string sql = "SELECT ";
  bool first = true;
  for (const auto& f : kFields) {
    if (f.group == "Symbol") continue;
    if (!first) sql += ", ";
    sql.append(f.name);
    first = false;
  }
  return sql + (rowid ? ", rowid" : "") + " FROM nodes WHERE kind='file'";
}
const std::string SELECT_FILES = select_files(false);
const std::string SELECT_FILES_AND_ROWID = select_files(true);
// A symbol node's index entry: its id, then the entry's fields in order.
const std::string SELECT_SYMBOLS = [] {
  std::string sql = "SELECT id";
#define MESHLORE_INDEX_EACH_X(name, type) sql += ", " #name;
  MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
  return sql + " FROM nodes WHERE kind='symbol'";
}();

std::string_view column_text(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))};
}

// A column's value as an index entry views it.
void read_column(sqlite3_stmt* st, int i, std::string_view& out) { out = column_text(st, i); }
void read_column(sqlite3_stmt* st, int i, int64_t& out) { out = sqlite3_column_int64(st, i); }

// The previous graph's database cannot be read for reuse: damaged, not a
// graph database, or not readable at all. Never a bug or a lack of memory.
struct UnreadablePrior : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One stored value of a previous file node, as the reuse rules read it. Text
// that is not UTF-8 cannot come from a scan: the database is damaged, and the
// caller gives up on it.
struct StoredValue {
  int type;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT; SQLITE_NULL also for a blob no scan writes
  std::string_view text;
  int64_t integer;
  double real;
};

StoredValue stored_value(sqlite3_stmt* st, int i) {
  StoredValue v{sqlite3_column_type(st, i), {}, 0, 0};
  if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(st, i);
  else if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(st, i);
  else if (v.type == SQLITE_TEXT) v.text = column_text(st, i);
  else v.type = SQLITE_NULL;
  if (v.type == SQLITE_TEXT && !text::is_valid_utf8(v.text))
    throw UnreadablePrior("graph database holds text that is not UTF-8");
  return v;
}

// The reading of each field type from its column. A common field is taken
// as it is stored, and is absent when of another type. A file node's own
// text is "" when the column is NULL or empty (a number 0 included).
template <typename T>
void read_stored(std::optional<T>& out, const StoredValue& v, bool file_field);

template <>
void read_stored(std::optional<std::string>& out, const StoredValue& v, bool file_field) {
  if (v.type == SQLITE_TEXT) out.emplace(v.text);
  else if (file_field && (v.type == SQLITE_NULL || (v.type == SQLITE_INTEGER && v.integer == 0) ||
                          (v.type == SQLITE_FLOAT && v.real == 0)))
    out.emplace();
}

template <>
void read_stored(std::optional<int64_t>& out, const StoredValue& v, bool) {
  if (v.type == SQLITE_INTEGER) out = v.integer;
}

// A list of strings is stored as JSON text; NULL or empty text is the empty
// list, and a list holding anything but strings is absent. Anything else is
// no list a scan wrote.
template <>
void read_stored(std::optional<std::vector<std::string>>& out, const StoredValue& v, bool) {
  if (v.type == SQLITE_NULL || (v.type == SQLITE_TEXT && v.text.empty())) {
    out.emplace();
    return;
  }
  if (v.type != SQLITE_TEXT) throw UnreadablePrior("keywords column holds no JSON text");
  const auto list = nlohmann::json::parse(v.text, nullptr, false);
  if (list.is_discarded()) throw UnreadablePrior("keywords column holds no JSON text");
  if (!list.is_array()) return;
  std::vector<std::string> items;
  items.reserve(list.size());
  for (const auto& item : list) {
    if (!item.is_string()) return;
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
}

// How long a statement waits for another connection's lock before it fails
// with "database is locked". In write-ahead mode readers hold the scan back
// only for moments: the last connection to close checkpoints the journal
// into the database under an exclusive lock, and the first to open it after
// a crash recovers the journal. Another scan holds it for the whole of its
// run, which may outlast the wait: then this run fails.
constexpr int kBusyWaitMs = 5000;

// Waits while the database is busy as sqlite3_busy_timeout would, in short
// sleeps at first and longer ones later, but stops waiting at once when the
// run is asked to stop: the statement then fails, and reports the stop.
int wait_while_busy(void*, int count) {
  static constexpr int kSleeps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kSteps = static_cast<int>(std::size(kSleeps));
  if (interrupts::stop_requested() != 0) return 0;
  int waited = 0;
  for (int i = 0; i < std::min(count, kSteps); ++i) waited += kSleeps[i];
  if (count > kSteps) waited += (count - kSteps) * kSleeps[kSteps - 1];
  const int sleep = std::min(count < kSteps ? kSleeps[count] : kSleeps[kSteps - 1], kBusyWaitMs - waited);
  if (sleep <= 0) return 0;
  sqlite3_sleep(sleep);
  return 1;
}

// Rows whose values are read whole, with the statement finalised on every path.
struct Query {
  sqlite3_stmt* st = nullptr;
  Query(SqliteConnection& conn, const char* sql) {
    if (sqlite3_prepare_v2(conn.handle(), sql, -1, &st, nullptr) != SQLITE_OK) conn.fail("cannot query graph database");
  }
  ~Query() { sqlite3_finalize(st); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool next(SqliteConnection& conn) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) conn.fail("cannot read graph database");
    return false;
  }
};

}  // namespace

std::string sqlite_file_name(const std::string& path) { return paths::is_absolute(path) ? path : "./" + path; }

SqliteConnection::SqliteConnection(const std::string& db_path, int flags) {
  if (db_path.empty()) throw std::runtime_error("graph database path is empty");
  const std::string open_path = sqlite_file_name(db_path);
  // Set before SQLite's first use in the process (later it refuses, and
  // keeps its defaults): a connection is never shared between threads and
  // nothing reads SQLite's memory statistics, so every call can skip their
  // locks and accounting.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  const int rc = sqlite3_open_v2(open_path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open graph database " + db_path + ": " + reason);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, wait_while_busy, nullptr);
}

SqliteConnection::~SqliteConnection() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  if (db_) sqlite3_close_v2(db_);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
  other.cache_.clear();
}

void SqliteConnection::fail(std::string_view what) const {
  stop_if_interrupted(db_ ? sqlite3_extended_errcode(db_) : SQLITE_OK);
  throw std::runtime_error(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no connection"));
}

void SqliteConnection::stop_if_interrupted(int rc) {
  // Only a statement the stop cut short, or whose wait for a busy database
  // it ended; an interrupt or a busy database of any other cause is a
  // failure like the rest.
  if ((rc & 0xff) == SQLITE_INTERRUPT || (rc & 0xff) == SQLITE_BUSY) interrupts::throw_if_stop_requested();
}

void stop_statements_on_request(SqliteConnection& conn, bool on) {
  if (!on) {
    sqlite3_progress_handler(conn.handle(), 0, nullptr, nullptr);
    return;
  }
  // Looked at every so many virtual-machine steps: one load of a flag, so
  // a long statement (an index build, a copy of the edges) ends within
  // microseconds of the request.
  sqlite3_progress_handler(conn.handle(), 1000, [](void*) { return interrupts::stop_requested() != 0 ? 1 : 0; },
                           nullptr);
}

void SqliteConnection::exec(const char* sql) {
  char* err = nullptr;
  if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    const std::string reason = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    stop_if_interrupted(rc);
    throw std::runtime_error("graph database statement failed: " + reason);
  }
}

sqlite3_stmt* SqliteConnection::statement(const char* sql) {
  for (auto& [s, st] : cache_)
    if (s == sql) return st;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    fail("cannot prepare graph database statement");
  cache_.emplace_back(sql, st);
  return st;
}

void bind_text(SqliteConnection& conn, sqlite3_stmt* st, int index, std::string_view text) {
  // The bound text must outlive the step: callers step before the text changes.
  // A view of nothing is still text, never NULL.
  const char* data = text.data() ? text.data() : "";
  if (sqlite3_bind_text64(st, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    conn.fail("cannot bind value");
}

void step_done(SqliteConnection& conn, sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) conn.fail("cannot write graph database");
}

namespace {

SqliteConnection open_with_schema(const std::string& path, int flags, const char* journal, const char* sync) {
  SqliteConnection conn(path, flags);
  // A graph database holds whole file texts. With the largest pages most
  // rows sit in one page instead of a chain of overflow pages, and a scan
  // writes and looks up far fewer pages (a large project scans in about two
  // thirds of the time). Only a new database takes the size: one that
  // exists keeps its own.
  conn.exec("PRAGMA page_size=65536");
  conn.exec(journal);
  conn.exec(sync);
  conn.exec(SCHEMA.c_str());  // outside a transaction: each statement commits as it runs
  sqlite_create_indexes(conn);
  return conn;
}

constexpr const char* JOURNAL_WAL = "PRAGMA journal_mode=WAL";

// SQLite's own files beside a database.
constexpr const char* SIDE_FILES[] = {"-journal", "-wal", "-shm"};

bool name_taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

SqliteConnection sqlite_init(const std::string& db_path) {
  return open_with_schema(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, JOURNAL_WAL,
                          "PRAGMA synchronous=NORMAL");
}

bool is_new_database(const std::string& db_path) {
  // A journal left without its database would be taken for the new one's.
  return !name_taken(db_path) && !name_taken(db_path + "-journal") && !name_taken(db_path + "-wal");
}

StagedDatabase::StagedDatabase(std::string db_path)
    : db_path_(std::move(db_path)),
      tmp_(files::sibling_temp_path(db_path_)),
      side_{interrupts::TemporaryPath(tmp_.path() + SIDE_FILES[0]),
            interrupts::TemporaryPath(tmp_.path() + SIDE_FILES[1]),
            interrupts::TemporaryPath(tmp_.path() + SIDE_FILES[2])} {
  // Created here, never opened if it exists: the name is this run's alone.
  fd_ = ::open(tmp_.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot write " + db_path_ + ": " + std::strerror(errno));
}

StagedDatabase::~StagedDatabase() {
  if (fd_ >= 0) ::close(fd_);
  if (placed_) return;
  ::unlink(tmp_.path().c_str());
  for (const auto& side : side_) ::unlink(side.path().c_str());
}

SqliteConnection StagedDatabase::open() {
  return open_with_schema(tmp_.path(), SQLITE_OPEN_READWRITE, "PRAGMA journal_mode=MEMORY", "PRAGMA synchronous=OFF");
}

void StagedDatabase::write_behind() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size - handed_to_disk_ < kWriteBehind) return;
  files::start_writeback(fd_);
  handed_to_disk_ = st.st_size;
}

void StagedDatabase::seal(SqliteConnection&& conn) {
  {
    SqliteConnection closing = std::move(conn);
    closing.exec(JOURNAL_WAL);
  }
  if (::fsync(fd_) != 0) throw std::runtime_error("cannot write " + db_path_ + ": " + std::strerror(errno));
}

void StagedDatabase::place() {
  if (!files::rename_unless_taken(tmp_.path(), db_path_))
    throw std::runtime_error("cannot write " + db_path_ + ": another graph database appeared there during the scan");
  placed_ = true;
  tmp_.release();
  for (auto& side : side_) side.release();
}

void sqlite_drop_indexes(SqliteConnection& conn) { exec_per_index(conn, "DROP INDEX IF EXISTS ", false); }

void sqlite_create_indexes(SqliteConnection& conn) { exec_per_index(conn, "CREATE INDEX IF NOT EXISTS ", true); }

void sqlite_create_indexes(SqliteConnection& conn, std::string_view table) {
  exec_per_index(conn, "CREATE INDEX IF NOT EXISTS ", true, table);
}

void sqlite_create_index(SqliteConnection& conn, std::string_view name) {
  exec_per_index(conn, "CREATE INDEX IF NOT EXISTS ", true, {}, name);
}

NodeRow node_row(const Node& n) {
  NodeRow r;
  // The row is the node's mapping: a file node has no symbol fields and a
  // symbol node no file fields, so those columns take their defaults.
#define MESHLORE_NODE_EACH_X(name, type) r.name = node_schema::view_of(n.name);
  MESHLORE_NODE_FIELDS_OF_KIND(n.kind == "file")
#undef MESHLORE_NODE_EACH_X
  return r;
}

NodeRowWriter::NodeRowWriter(SqliteConnection& conn) : conn_(conn), st_(conn.statement(INSERT_NODE.c_str())) {}

void NodeRowWriter::bind(int column, std::string_view text) { bind_text(conn_, st_, column, text); }

void NodeRowWriter::bind(int column, int64_t n) { sqlite3_bind_int64(st_, column, n); }

void NodeRowWriter::bind(int column, bool b) { sqlite3_bind_int64(st_, column, b ? 1 : 0); }

void NodeRowWriter::bind(int column, const std::vector<std::string>* list) {
  if (keywords_given_) {
    bind_text(conn_, st_, column, *keywords_given_);
    return;
  }
  keywords_.clear();
  if (list) json::JsonWriter(keywords_, 0).value(*list);
  else keywords_ = "[]";
  bind_text(conn_, st_, column, keywords_);
}

void NodeRowWriter::insert(const NodeRow& r) {
  // Columns count from 1, in field order.
#define MESHLORE_NODE_BIND(name, type, group) bind(static_cast<int>(node_schema::Field::name) + 1, r.name);
  MESHLORE_NODE_FIELDS(MESHLORE_NODE_BIND)
#undef MESHLORE_NODE_BIND
  step_done(conn_, st_);
}

void NodeRowWriter::insert(const NodeRow& row, std::string_view keywords_json) {
  keywords_given_ = keywords_json;
  struct Reset {
    std::optional<std::string_view>& given;
    ~Reset() { given.reset(); }
  } reset{keywords_given_};
  insert(row);
}

void sqlite_insert_edges(SqliteConnection& conn, const std::vector<EdgeRecord>& edges) {
  if (edges.empty()) return;
  sqlite3_stmt* st = conn.statement(INSERT_EDGE);
  for (const auto& e : edges) {
    bind_text(conn, st, 1, e.from);
    bind_text(conn, st, 2, e.to);
    bind_text(conn, st, 3, e.rel);
    step_done(conn, st);
  }
}

namespace {

// A read transaction on the previous graph, kept open so that the contents
// of its file nodes read later are those of the rows read first, whatever
// the scan's own transaction does to the table meanwhile. Only the
// write-ahead journal lets the scan write while this one reads.
class SqliteSnapshot : public PriorContentSource {
 public:
  explicit SqliteSnapshot(SqliteConnection conn) : conn_(std::move(conn)) { conn_.exec("BEGIN"); }

  std::string content_at(uint64_t rowid, uint64_t) const override {
    // Files are scanned on several threads; the connection serves one at a time.
    const std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* st = conn_.statement("SELECT content FROM nodes WHERE rowid = ?");
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(rowid));
    const int rc = sqlite3_step(st);
    std::string content(rc == SQLITE_ROW ? column_text(st, 0) : std::string_view());
    sqlite3_reset(st);
    if (rc != SQLITE_ROW) conn_.fail("cannot read previous graph database");
    return content;
  }

  SqliteConnection& connection() { return conn_; }

 private:
  mutable SqliteConnection conn_;
  mutable std::mutex mutex_;
};

bool in_wal_mode(SqliteConnection& conn) {
  Query q(conn, "PRAGMA journal_mode");
  return q.next(conn) && column_text(q.st, 0) == "wal";
}

ExistingNodes read_existing_nodes(const std::string& db_path, bool defer_content) {
  // Read/write without create: a file removed since the caller looked is an
  // error here, never a new empty database.
  SqliteConnection opened(db_path, SQLITE_OPEN_READWRITE);
  std::shared_ptr<SqliteSnapshot> snapshot;
  if (defer_content && in_wal_mode(opened)) snapshot = std::make_shared<SqliteSnapshot>(std::move(opened));
  SqliteConnection& conn = snapshot ? snapshot->connection() : opened;
  Query q(conn, (snapshot ? SELECT_FILES_AND_ROWID : SELECT_FILES).c_str());
  ExistingNodes existing;
  // Each row becomes its node at once, so the contents are held only once.
  while (q.next(conn)) {
    PriorNode p;
    int column = 0;
#define MESHLORE_NODE_EACH_X(name, type) read_stored(p.name, stored_value(q.st, column++), false);
    MESHLORE_NODE_COMMON_FIELDS
#undef MESHLORE_NODE_EACH_X
#define MESHLORE_NODE_EACH_X(name, type) read_stored(p.name, stored_value(q.st, column++), true);
    MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
    // An id that is not text can never equal a file id.
    if (!p.id) continue;
    if (snapshot && p.content && !p.content->empty()) {
      // Checked above; read again from the same snapshot if reused.
      p.content.reset();
      p.content_source = snapshot;
      p.content_offset = static_cast<uint64_t>(sqlite3_column_int64(q.st, column));
    }
    const std::string id = *p.id;
    existing[id] = std::move(p);
  }
  return existing;
}

}  // namespace

ExistingNodes sqlite_get_existing_nodes(const std::string& db_path, bool defer_content) {
  if (!files::exists(db_path)) return {};
  // A database that cannot be read means no reuse, silently; only what
  // SQLite reports and what the rows hold count as that. A lack of memory or
  // a bug is no unreadable database: it ends the run.
  try {
    return read_existing_nodes(db_path, defer_content);
  } catch (const std::runtime_error&) {
    if (!defer_content) return {};
  }
  // A table without row ids, or a journal that will not stay open: read
  // everything now.
  try {
    return read_existing_nodes(db_path, false);
  } catch (const std::runtime_error&) {
    return {};
  }
}

void for_each_symbol_row(SqliteConnection& conn, const std::function<void(const SymbolEntry&)>& fn) {
  Query q(conn, SELECT_SYMBOLS.c_str());
  while (q.next(conn)) {
    // Views into the row: SQLite keeps them until the next step.
    SymbolEntry e{column_text(q.st, 0)};
    int column = 1;
#define MESHLORE_INDEX_EACH_X(name, type) read_column(q.st, column++, e.name);
    MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
    fn(e);
  }
}

}  // namespace corvane::mapsmith
