// Ways into the graph database that only tests take: one node row written
// on its own, and the symbol rows read back whole.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "corvane/mapsmith/records.hpp"
#include "corvane/mapsmith/sqlite_store.hpp"

namespace meshlore_test {

// Inserts the node's row, replacing a row with the same id whole. Does not commit.
inline void insert_node(corvane::mapsmith::SqliteConnection& conn, const corvane::mapsmith::Node& n) {
  corvane::mapsmith::NodeRowWriter(conn).insert(corvane::mapsmith::node_row(n));
}

// Every symbol-node row of the database at `db_path`, in the order SQLite returns them.
inline std::vector<corvane::mapsmith::SymbolRow> read_symbol_rows(const std::string& db_path) {
  corvane::mapsmith::SqliteConnection conn(db_path, SQLITE_OPEN_READWRITE);
  std::vector<corvane::mapsmith::SymbolRow> rows;
  corvane::mapsmith::for_each_symbol_row(conn, [&](corvane::mapsmith::SymbolRow& r) { rows.push_back(std::move(r)); });
  return rows;
}

}  // namespace meshlore_test
