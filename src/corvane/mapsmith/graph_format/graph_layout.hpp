// The graph's records as the streamed documents hold them: a node or an edge
// as an element of the indented "nodes" or "edges" list, a symbol-index entry
// as a member of the one-line index. A large project writes millions of
// them, so the fixed text around their values (separators, indentation,
// quoted key names) is laid out once, by the generic writers (write_node,
// write_edge, and the JSON writer for an index entry) themselves, and then
// only copied: both ways give the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"

namespace corvane::mapsmith {

// Each appends one record to `out`; `first` says whether it is the first
// element of its list (no separator before it).
void append_list_node(std::string& out, const Node& n, bool first);
void append_list_edge(std::string& out, const EdgeRecord& e, bool first);
void append_list_edge(std::string& out, std::string_view from, std::string_view to, std::string_view rel,
                      bool first);
// An entry of the symbol index; returns the length of its key, the quoted id.
std::size_t append_index_entry(std::string& out, const SymbolEntry& e, bool first);
// The same of a symbol node.
std::size_t append_index_entry(std::string& out, const Node& n, bool first);

// The symbols of one file as append_symbol_nodes makes them (symbol nodes,
// index entries, "contains" edges), laid out from the records themselves.
// What all of them share, the file's id and ext and the fixed text around
// them, is laid out once per file.
struct FileSymbolText {
  std::string node_middle;  // a symbol node's text from after its id to its size
  std::string quoted_path;  // an index entry's path as it is written
  std::string edge_from;    // a "contains" edge's text from its source to its target
  std::string edge_tail;    // and after its target
  void lay_out(std::string_view file_id, std::string_view ext);
};
void append_list_symbol(std::string& out, const SymbolRecord& s, const FileSymbolText& file, bool first);
std::size_t append_index_entry(std::string& out, const SymbolRecord& s, const FileSymbolText& file, bool first);
void append_contains_edge(std::string& out, std::string_view symbol_id, const FileSymbolText& file, bool first);
// What stands between two elements of the "nodes" list, of the "edges"
// list, and between two members of the index.
std::string_view node_separator();
std::string_view edge_separator();
std::string_view entry_separator();

}  // namespace corvane::mapsmith
