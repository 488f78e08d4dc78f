// The rows of a graph database as tests compare them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace meshlore_test {

using Row = std::vector<std::string>;

// Every row of a query, each value as "typeof:text" so types are pinned too.
inline std::vector<Row> query(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    throw std::runtime_error("cannot open " + db);
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    const std::string err = sqlite3_errmsg(h);
    sqlite3_close(h);
    throw std::runtime_error(err);
  }
  std::vector<Row> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    Row r;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      static const char* types[] = {"", "int", "real", "text", "blob", "null"};
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      r.push_back(std::string(types[sqlite3_column_type(st, i)]) + ":" +
                  (p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : ""));
    }
    rows.push_back(std::move(r));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

inline std::string one(const std::string& db, const std::string& sql) {
  const auto rows = query(db, sql);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

// Runs SQL that returns nothing (changes planted behind a scan's back).
inline void exec(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
  const std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << msg << "\n" << sql;
}

}  // namespace meshlore_test
