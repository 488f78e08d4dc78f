// A large project's graph as the scanner keeps it in SQLite: the node and
// edge rows read back into the lists the JSON graph would hold.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::audit {

// Fills `nodes` and `edges` from the database at `db_path`, each node and
// edge with the keys the audit keeps of the JSON graph, in the same order and
// with the same types. Throws std::runtime_error naming the file when it is
// missing, not a graph database, or cannot be read to the end.
void read_graph_database(const std::string& db_path, nlohmann::ordered_json& nodes, nlohmann::ordered_json& edges);

}  // namespace corvane::audit
