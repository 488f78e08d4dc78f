// Context packing: turns a retrieval result, the project's structured
// summaries and the information graph into the Markdown context handed to the
// assistant, within a token budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/kx/graph.hpp"
#include "corvane/kx/retrieve.hpp"

namespace corvane::satchel {

using nlohmann::ordered_json;

// Estimated tokens of a text: code points / 3.2, rounded up; 0 for empty text.
int64_t estimate_tokens(std::string_view text);

// The file id an entry of a retrieval result stands for.
std::string entry_file_id(const ordered_json& entry);
// The part of `path` after its last "/".
std::string base_name(std::string_view path);

// <root>/.meshlore/structured_summaries.json as a mapping from file id to
// summary; anything unusable (missing, unreadable, not UTF-8, not JSON, not an
// object) gives an empty mapping.
ordered_json load_summaries(const std::string& project_root);

// Multi-line rendering of one structured summary. Throws std::invalid_argument
// for a summary that is not a mapping and std::runtime_error for entries of a
// kind the format does not allow.
std::string expand_summary(const ordered_json& summary);
// One-line rendering of at most 300 code points.
std::string condense_summary(const ordered_json& summary);

// One symbol whose lines an excerpt may show (0-based, inclusive end).
struct SymbolRange {
  std::string name;
  std::optional<int64_t> line_start;
  std::optional<int64_t> line_end;
};

// Cuts up to three symbols' lines from a project file, each under a header
// naming the file, the symbol and the 1-based lines shown, within `max_lines`
// source lines. Empty text when nothing can be read or shown.
std::string read_symbol_content(const std::string& project_root, const std::string& file_id,
                                const std::vector<SymbolRange>& functions, int64_t max_lines = 80);

struct PackOptions {
  int64_t token_budget = 5000;
  int64_t max_files = 8;
  int64_t max_read_targets = 8;
};

// Packs a retrieval result (its chosen files, rows or ids, and its edges)
// with the summaries and the graph's nodes into one Markdown text.
std::string pack(const kx::RetrieveResult& result, const ordered_json& summaries, const kx::Graph& graph,
                 const std::string& project_root, const PackOptions& options = {});
// The same with the graph as a mapping (only its "nodes" are read).
std::string pack(const kx::RetrieveResult& result, const ordered_json& summaries, const ordered_json& graph,
                 const std::string& project_root, const PackOptions& options = {});

// Takes the stored graph when it was scanned from `project_root` (else scans
// that project and stores its graph), retrieves for `query` (8 files, 40
// edges), loads the summaries of `project_root` and packs.
std::string pack_for_query(const std::string& query, const std::string& project_root, int64_t token_budget = 5000);

// The satchel program: `satchel "query" [project_root]`, or `satchel -h`.
int main(int argc, char** argv);

}  // namespace corvane::satchel
