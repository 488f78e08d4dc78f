// The seven checks of an audit, each a function over the loaded graph (and,
// for those that read sources, the project root).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane::audit {

using nlohmann::ordered_json;

// Exported symbols of source files that no import, reference or containment
// edge targets; at most 50, by file.
ordered_json check_dead_exports(const ordered_json& graph);
// Source files with and without a test file of the same stem.
ordered_json check_test_coverage(const ordered_json& graph, const std::string& root);
// Cycles among import and reference edges, searched from the first 300
// source ids; at most 10, in the order found.
ordered_json check_circular_deps(const ordered_json& graph);
// Groups of sizeable symbols with equal body hashes.
ordered_json check_copy_paste(const ordered_json& graph);
// Route-like source files whose text calls the database.
ordered_json check_db_in_routes(const ordered_json& graph, const std::string& root);
// TODO, FIXME, HACK and XXX markers in source files.
ordered_json check_todos(const ordered_json& graph, const std::string& root);
// Symbols that call out to the network without any error handling.
ordered_json check_missing_error_handling(const ordered_json& graph, const std::string& root);

}  // namespace corvane::audit
