// The project's stored graph as the audit reads it, and the helpers the
// checks read it through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>  // SymbolView holds values

namespace corvane::audit {

using nlohmann::ordered_json;

// The project's stored graph, or an empty object when there is no usable one.
// A stub left for a graph kept in SQLite is read with the database's nodes
// and edges; a database that cannot be read throws std::runtime_error.
ordered_json load_graph(const std::string& root);

// Helpers over the loaded graph --------------------------------------------

// The list under `key`, or an empty list when it is absent or no list.
const ordered_json& list_at(const ordered_json& obj, std::string_view key);
// The text under `key` when it is a string, else nothing.
std::optional<std::string_view> str_at(const ordered_json& obj, std::string_view key);
// Whether `obj[key]` is `value` exactly.
bool str_is(const ordered_json& obj, std::string_view key, std::string_view value);
// Truth as the graph's writers meant it: absent, false, null, 0, "" and empty
// containers are false.
bool truthy(const ordered_json& obj, std::string_view key);

// A symbol node as the checks see it. Graphs come in two forms: with a "file"
// key and 1-based lines, or as our scanners write them, the file under
// "path" (or before "::" in the id) and 0-based lines, which are moved up by
// one here so every check counts from 1.
struct SymbolView {
  std::string file;
  std::optional<ordered_json> line_start;  // absent when the node has none
  std::optional<ordered_json> line_end;
};
SymbolView symbol_view(const ordered_json& node);

}  // namespace corvane::audit
