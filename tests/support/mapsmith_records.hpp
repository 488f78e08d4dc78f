// Ways into the graph scanner's records that only tests take: a previous
// node read from a parsed JSON mapping, one node row written on its own, and
// the symbol rows of a database read back whole.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"

namespace meshlore_test {

// One key of a parsed node mapping, when of the field's type.
inline void prior_field(std::optional<std::string>& out, const nlohmann::ordered_json& j, const char* key) {
  if (const auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
}
inline void prior_field(std::optional<int64_t>& out, const nlohmann::ordered_json& j, const char* key) {
  if (const auto it = j.find(key); it != j.end() && it->is_number_integer()) out = it->get<int64_t>();
}
inline void prior_field(std::optional<std::vector<std::string>>& out, const nlohmann::ordered_json& j,
                        const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return;
  std::vector<std::string> items;
  for (const auto& k : *it) {
    if (!k.is_string()) return;
    items.push_back(k.get<std::string>());
  }
  out = std::move(items);
}

// A previous file node read from a parsed node mapping; type mismatches
// become absent keys.
inline corvane::mapsmith::PriorNode prior_from_json(const nlohmann::ordered_json& j) {
  corvane::mapsmith::PriorNode p;
  if (!j.is_object()) return p;
#define MESHLORE_NODE_EACH_X(name, type) prior_field(p.name, j, #name);
  MESHLORE_NODE_COMMON_FIELDS
  MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
  return p;
}

// Inserts the node's row, replacing a row with the same id whole. Does not commit.
inline void insert_node(corvane::mapsmith::SqliteConnection& conn, const corvane::mapsmith::Node& n) {
  corvane::mapsmith::NodeRowWriter(conn).insert(corvane::mapsmith::node_row(n));
}

// A symbol-node row kept after the database has moved on.
struct SymbolRow : corvane::mapsmith::SymbolIndexEntry {
  std::string id;

  explicit SymbolRow(const corvane::mapsmith::SymbolEntry& e) : id(e.id) {
#define MESHLORE_INDEX_EACH_X(name, type) this->name = e.name;
    MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
  }
};

// Every symbol-node row of the database at `db_path`, in the order SQLite returns them.
inline std::vector<SymbolRow> read_symbol_rows(const std::string& db_path) {
  corvane::mapsmith::SqliteConnection conn(db_path, SQLITE_OPEN_READWRITE);
  std::vector<SymbolRow> rows;
  corvane::mapsmith::for_each_symbol_row(conn, [&](const corvane::mapsmith::SymbolEntry& e) { rows.emplace_back(e); });
  return rows;
}

}  // namespace meshlore_test
