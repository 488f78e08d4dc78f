// What every audit check shares: the colour switch, the source-file suffixes,
// the audit's patterns, and the readers of the stored graph and of project
// files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>  // SymbolView holds values

namespace corvane::re {
class Regex;
}

namespace corvane::audit {

using nlohmann::ordered_json;

// Whether standard output is a terminal, asked once per run.
bool COLOR();

// Wraps `text` in the ANSI sequence of a colour name and the reset sequence;
// an unknown name gets the reset alone. Disabled, the text comes back as is.
std::string _c(std::string_view code, std::string_view text, bool enabled = true);

// Source-file suffixes, lower case with their dot.
extern const std::vector<std::string_view> CODE_EXTS;

// Suffix of the last "/"-component: from its last "." to the end, when that
// dot is neither the component's first nor last character. Case is kept.
std::string_view code_suffix(std::string_view path);
bool is_code_file(std::string_view path);

// The audit's patterns, compiled once, all case-insensitive.
const re::Regex& TEST_PAT();
const re::Regex& DB_RE();
const re::Regex& ROUTE_RE();
const re::Regex& TODO_RE();
const re::Regex& EXTERNAL_RE();
const re::Regex& ERR_RE();

// The project's stored graph, or an empty object when there is no usable one.
ordered_json _load_graph(const std::string& root);

// Whole text of one project file, or "" when it is missing or unreadable. A
// file id that could read outside the project (absolute, with a ".."
// component, or holding a NUL) counts as missing.
std::string _read(const std::string& root, std::string_view file_id);
// Byte size of a project file (links followed), 0 on any failure; same rule
// for ids that leave the project.
int64_t _size(const std::string& root, std::string_view file_id);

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
