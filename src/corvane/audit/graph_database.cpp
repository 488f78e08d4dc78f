#include "corvane/audit/graph_database.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "corvane/common/text/text.hpp"

namespace corvane::audit {

namespace {

using nlohmann::ordered_json;

// A connection that only reads, and its statement, closed on every path.
class GraphDatabase {
 public:
  explicit GraphDatabase(std::string path) : path_(std::move(path)) {
    // SQLite would wait on a FIFO, and takes a missing file for an empty
    // database only to fail later with a vaguer reason.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) fail("not a regular file");
    // Opened as a writer that never writes: the last connection to close a
    // database in write-ahead mode removes the journal's side files, which a
    // read-only one would leave behind in the user's folder. A file the
    // user cannot write is still opened, read-only.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail();
    if (sqlite3_exec(db_, "PRAGMA query_only=1", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    // Another connection recovering or checkpointing the journal holds a
    // reader back for a moment: wait for it rather than fail.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~GraphDatabase() {
    if (stmt_) sqlite3_finalize(stmt_);
    sqlite3_close_v2(db_);
  }
  GraphDatabase(const GraphDatabase&) = delete;
  GraphDatabase& operator=(const GraphDatabase&) = delete;

  [[noreturn]] void fail(std::string_view reason = {}) const {
    const std::string why = !reason.empty() ? std::string(reason) : db_ ? sqlite3_errmsg(db_) : "out of memory";
    throw std::runtime_error("cannot read graph database " + path_ + ": " + why);
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  }

  // Steps through the rows of `sql`, calling `row` with the statement on
  // each; a statement that cannot run or a row that cannot be read ends the
  // reading with the database's reason.
  template <typename Row>
  void each_row(const char* sql, Row&& row) {
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) row(stmt_);
    if (rc != SQLITE_DONE) fail();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// A column's value as the JSON graph holds the field: text as a string,
// whole numbers as integers (a flag as true or false), NULL as null. Text
// that is not UTF-8 gets U+FFFD in place of its bad bytes, as it does when
// read from a graph file.
ordered_json column_value(sqlite3_stmt* st, int i, bool flag = false) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: {
      const int64_t n = sqlite3_column_int64(st, i);
      return flag ? ordered_json(n != 0) : ordered_json(n);
    }
    case SQLITE_FLOAT: return sqlite3_column_double(st, i);
    default: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      const std::string_view bytes(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      return text::is_valid_utf8(bytes) ? std::string(bytes) : text::replace_invalid_utf8(bytes);
    }
  }
}

// The node columns the audit keeps, in the JSON graph's key order: the
// common ones, then a symbol node's own. A file node has the common ones only.
constexpr const char* kNodeColumns[] = {"id", "kind", "path", "symbol_type", "name",
                                        "line_start", "line_end", "body_hash", "exported"};
constexpr int kCommonColumns = 3;
constexpr int kFlagColumn = 8;

std::string select_nodes() {
  std::string sql = "SELECT ";
  for (const char* c : kNodeColumns) sql.append(c).append(", ");
  sql.resize(sql.size() - 2);
  // Row order is the order the scan wrote its nodes in.
  return sql + " FROM nodes ORDER BY rowid";
}

}  // namespace

void read_graph_database(const std::string& db_path, ordered_json& nodes, ordered_json& edges) {
  GraphDatabase db(db_path);
  nodes = ordered_json::array();
  edges = ordered_json::array();
  static const std::string kSelectNodes = select_nodes();
  // Both tables from one read transaction, so from one graph: a scan that
  // commits between the two reads would give the nodes of its predecessor
  // and its own edges.
  db.exec("BEGIN");
  db.each_row(kSelectNodes.c_str(), [&](sqlite3_stmt* st) {
    ordered_json node = ordered_json::object();
    for (int i = 0; i < kCommonColumns; ++i) node[kNodeColumns[i]] = column_value(st, i);
    if (node["kind"] != "file") {
      for (int i = kCommonColumns; i < static_cast<int>(std::size(kNodeColumns)); ++i)
        node[kNodeColumns[i]] = column_value(st, i, i == kFlagColumn);
    }
    nodes.push_back(std::move(node));
  });
  db.each_row("SELECT src, dst, rel FROM edges ORDER BY rowid", [&](sqlite3_stmt* st) {
    ordered_json edge = ordered_json::object();
    edge["from"] = column_value(st, 0);
    edge["to"] = column_value(st, 1);
    edge["rel"] = column_value(st, 2);
    edges.push_back(std::move(edge));
  });
  db.exec("COMMIT");
}

}  // namespace corvane::audit
