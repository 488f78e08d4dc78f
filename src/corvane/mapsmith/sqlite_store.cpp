#include "corvane/mapsmith/sqlite_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/common/json.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

namespace corvane::mapsmith {

using nlohmann::ordered_json;

namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS nodes ("
    "id TEXT PRIMARY KEY, kind TEXT, path TEXT, ext TEXT, size INTEGER, keywords TEXT, "
    "content TEXT, summary TEXT, file_hash TEXT, symbol_type TEXT, name TEXT, "
    "line_start INTEGER, line_end INTEGER, body_hash TEXT, confidence TEXT, exported INTEGER);"
    "CREATE TABLE IF NOT EXISTS edges (src TEXT, dst TEXT, rel TEXT);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

// The secondary indexes: name and what each one covers.
constexpr std::pair<const char*, const char*> INDEXES[] = {
    {"idx_nodes_kind", "nodes(kind)"}, {"idx_nodes_path", "nodes(path)"}, {"idx_nodes_ext", "nodes(ext)"},
    {"idx_edges_src", "edges(src)"},   {"idx_edges_dst", "edges(dst)"},
};

void exec_per_index(SqliteConnection& conn, const char* head, bool with_target) {
  std::string sql;
  for (const auto& [name, target] : INDEXES) {
    sql.append(head).append(name);
    if (with_target) sql.append(" ON ").append(target);
    sql.append(";");
  }
  conn.exec(sql.c_str());
}

constexpr const char* INSERT_NODE =
    "INSERT OR REPLACE INTO nodes VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char* INSERT_EDGE = "INSERT INTO edges (src, dst, rel) VALUES (?,?,?)";
constexpr const char* SELECT_FILES =
    "SELECT id, kind, path, ext, size, keywords, content, summary, file_hash FROM nodes WHERE kind='file'";
constexpr const char* SELECT_FILES_AND_ROWID =
    "SELECT id, kind, path, ext, size, keywords, content, summary, file_hash, rowid FROM nodes WHERE kind='file'";
constexpr const char* SELECT_SYMBOLS =
    "SELECT id, line_start, line_end, body_hash, confidence, path FROM nodes WHERE kind='symbol'";

std::string_view column_text(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))};
}

// A column's stored value as JSON. Text that is not UTF-8 cannot come from a
// scan: the database is damaged, and the caller gives up on it.
ordered_json column_value(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(st, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, i);
    case SQLITE_TEXT: {
      const std::string_view t = column_text(st, i);
      if (!text::is_valid_utf8(t)) throw std::runtime_error("graph database holds text that is not UTF-8");
      return std::string(t);
    }
    default:  // NULL, or a blob no scan writes
      return nullptr;
  }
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

SqliteConnection::SqliteConnection(const std::string& db_path, int flags) {
  if (db_path.empty()) throw std::runtime_error("graph database path is empty");
  const std::string open_path = paths::is_absolute(db_path) ? db_path : "./" + db_path;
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
  throw std::runtime_error(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no connection"));
}

void SqliteConnection::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string reason = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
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
  conn.exec(SCHEMA);  // outside a transaction: each statement commits as it runs
  _sqlite_create_indexes(conn);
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

SqliteConnection _sqlite_init(const std::string& db_path) {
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
      side_{interrupts::TemporaryPath(tmp_.path() + SIDE_FILES[0]), interrupts::TemporaryPath(tmp_.path() + SIDE_FILES[1]),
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

void _sqlite_drop_indexes(SqliteConnection& conn) { exec_per_index(conn, "DROP INDEX IF EXISTS ", false); }

void _sqlite_create_indexes(SqliteConnection& conn) { exec_per_index(conn, "CREATE INDEX IF NOT EXISTS ", true); }

NodeRow node_row(const Node& n) {
  NodeRow r{.id = n.id, .kind = n.kind, .path = n.path, .ext = n.ext, .size = n.size, .keywords = &n.keywords};
  // The row is the node's mapping: a file node has no symbol fields and a
  // symbol node no file fields, so those columns take their defaults.
  if (n.kind == "file") {
    r.content = n.content;
    r.summary = n.summary;
    r.file_hash = n.file_hash;
  } else {
    r.symbol_type = n.symbol_type;
    r.name = n.name;
    r.line_start = n.line_start;
    r.line_end = n.line_end;
    r.body_hash = n.body_hash;
    r.confidence = n.confidence;
    r.exported = n.exported;
  }
  return r;
}

NodeRowWriter::NodeRowWriter(SqliteConnection& conn) : conn_(conn), st_(conn.statement(INSERT_NODE)) {}

void NodeRowWriter::insert(const NodeRow& r) {
  keywords_.clear();
  if (r.keywords) json::JsonWriter(keywords_, 0).value(*r.keywords);
  else keywords_ = "[]";
  sqlite3_stmt* st = st_;
  bind_text(conn_, st, 1, r.id);
  bind_text(conn_, st, 2, r.kind);
  bind_text(conn_, st, 3, r.path);
  bind_text(conn_, st, 4, r.ext);
  sqlite3_bind_int64(st, 5, r.size);
  bind_text(conn_, st, 6, keywords_);
  bind_text(conn_, st, 7, r.content);
  bind_text(conn_, st, 8, r.summary);
  bind_text(conn_, st, 9, r.file_hash);
  bind_text(conn_, st, 10, r.symbol_type);
  bind_text(conn_, st, 11, r.name);
  sqlite3_bind_int64(st, 12, r.line_start);
  sqlite3_bind_int64(st, 13, r.line_end);
  bind_text(conn_, st, 14, r.body_hash);
  bind_text(conn_, st, 15, r.confidence);
  sqlite3_bind_int64(st, 16, r.exported ? 1 : 0);
  step_done(conn_, st);
}

void _sqlite_insert_edges(SqliteConnection& conn, const std::vector<EdgeRecord>& edges) {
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
  Query q(conn, snapshot ? SELECT_FILES_AND_ROWID : SELECT_FILES);
  ExistingNodes existing;
  // Each row becomes its node at once, so the contents are held only once.
  while (q.next(conn)) {
    ordered_json row = ordered_json::object();
    row["id"] = column_value(q.st, 0);
    row["kind"] = column_value(q.st, 1);
    row["path"] = column_value(q.st, 2);
    row["ext"] = column_value(q.st, 3);
    row["size"] = column_value(q.st, 4);
    const ordered_json kw = column_value(q.st, 5);
    if (kw.is_null() || kw == "") row["keywords"] = ordered_json::array();
    else if (kw.is_string()) row["keywords"] = ordered_json::parse(kw.get_ref<const std::string&>());
    else throw std::runtime_error("keywords column holds no JSON text");
    for (const auto& [key, col] : {std::pair{"content", 6}, {"summary", 7}, {"file_hash", 8}}) {
      ordered_json v = column_value(q.st, col);
      const bool blank = v.is_null() || v == "" || (v.is_number() && v == 0);
      row[key] = blank ? ordered_json("") : std::move(v);
    }
    // An id that is not text can never equal a file id.
    if (!row["id"].is_string()) continue;
    PriorNode p = prior_from_json(row);
    if (snapshot && p.content && !p.content->empty()) {
      // Checked above; read again from the same snapshot if reused.
      p.content.reset();
      p.content_source = snapshot;
      p.content_offset = static_cast<uint64_t>(sqlite3_column_int64(q.st, 9));
    }
    existing[row["id"].get<std::string>()] = std::move(p);
  }
  return existing;
}

}  // namespace

ExistingNodes _sqlite_get_existing_nodes(const std::string& db_path, bool defer_content) {
  if (!files::exists(db_path)) return {};
  try {
    return read_existing_nodes(db_path, defer_content);
  } catch (const std::exception&) {
    if (!defer_content) return {};
  }
  // A table without row ids, or a journal that will not stay open: read
  // everything now.
  try {
    return read_existing_nodes(db_path, false);
  } catch (const std::exception&) {
    return {};
  }
}

void for_each_symbol_row(SqliteConnection& conn, const std::function<void(SymbolRow&)>& fn) {
  Query q(conn, SELECT_SYMBOLS);
  SymbolRow r;
  while (q.next(conn)) {
    r.id = column_text(q.st, 0);
    r.line_start = sqlite3_column_int64(q.st, 1);
    r.line_end = sqlite3_column_int64(q.st, 2);
    r.body_hash = column_text(q.st, 3);
    r.confidence = column_text(q.st, 4);
    r.path = column_text(q.st, 5);
    fn(r);
  }
}

}  // namespace corvane::mapsmith
