/*
 * Runs both scanners over the same root and prints their results side by side. compare times and
 * writes the syntax-tree graph first, then does the same with the regex scanner if one is
 * provided. The tables read counts from the two graphs, and the symbol lists pass through
 * symbol_ids, only_in, sample and quoted_id in turn. The string views handed along there point
 * into the graphs' nodes, so both graphs must stay alive and unchanged until the report is
 * printed.
 */
#include "corvane/mapsmith_ast/compare.hpp"

#include <unicode/uchar.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith_ast/scan.hpp"

namespace corvane::mapsmith_ast {

namespace {

using mapsmith::InfoGraph;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  // The piece is a string because the rules are drawn with characters of several UTF-8 bytes,
  // which std::string's count-and-char constructor cannot repeat.
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

std::string pad_right(std::string_view s, std::size_t width) {
  // Width is counted in code points, not bytes, so a two-byte é takes one column. Text longer than
  // the width is kept whole, and the len < width test below keeps the unsigned subtraction from
  // wrapping round.
  const std::size_t len = text::cp_length(s);
  return std::string(s) + std::string(len < width ? width - len : 0, ' ');
}

std::string pad_left(std::string_view s, std::size_t width) {
  const std::size_t len = text::cp_length(s);
  return std::string(len < width ? width - len : 0, ' ') + std::string(s);
}

void row(std::ostream& out, std::string_view label, std::string_view ast, std::string_view regex) {
  out << "  " << pad_right(label, 35) << " " << pad_left(ast, 10) << " " << pad_left(regex, 10) << "\n";
}

std::string seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

template <typename F>
double timed(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Symbol ids in node order, each once.
std::vector<std::string_view> symbol_ids(const InfoGraph& g) {
  std::vector<std::string_view> ids;
  std::unordered_set<std::string_view> seen;
  for (const auto& n : g.nodes)
    if (n.kind == "symbol" && seen.insert(n.id).second) ids.push_back(n.id);
  return ids;
}

std::map<std::string, int64_t> type_counts(const InfoGraph& g) {
  std::map<std::string, int64_t> counts;
  for (const auto& n : g.nodes)
    if (n.kind == "symbol") ++counts[n.symbol_type];
  return counts;
}

// Ids of `ids` that `other` lacks, in the order of `ids`.
std::vector<std::string_view> only_in(const std::vector<std::string_view>& ids,
                                      const std::vector<std::string_view>& other) {
  const std::unordered_set<std::string_view> known(other.begin(), other.end());
  std::vector<std::string_view> only;
  for (std::string_view id : ids)
    if (!known.count(id)) only.push_back(id);
  return only;
}

std::string sample(const std::vector<std::string_view>& ids) {
  std::string s = "[";
  for (std::size_t i = 0; i < ids.size() && i < 5; ++i) {
    if (i) s += ", ";
    s += quoted_id(ids[i]);
  }
  return s + "]";
}

// Shown as it is in a list display: not a control, format, surrogate,
// private-use or unassigned character, nor a separator other than the ASCII
// space (a no-break or zero-width space would be invisible in the sample).
bool printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7f;
  // U+00A0, the no-break space, has category Zs, which the Z mask holds, so it is escaped.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_C_MASK | U_GC_Z_MASK)) == 0;
}

}  // namespace

std::string quoted_id(std::string_view id) {
  const bool has_single = id.find('\'') != std::string_view::npos;
  const bool has_double = id.find('"') != std::string_view::npos;
  // An id such as it's is put in double quotes and needs no escape; an id with both kinds of quote
  // gets single quotes, and its own single quotes are escaped below.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string s(1, quote);
  std::size_t i = 0;
  while (i < id.size()) {
    // next_cp moves i past the character, so the start is kept to copy all its bytes unchanged.
    const std::size_t from = i;
    const char32_t c = text::next_cp(id, i);
    if (c == '\\' || c == static_cast<char32_t>(quote)) {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (!printable(c)) {
      char buf[16];
      if (c < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      s += buf;
    } else {
      s.append(id.substr(from, i - from));
    }
  }
  return s + quote;
}

void compare(const std::string& root, const std::string& ast_out, const std::string& regex_out, std::ostream& out,
             const Languages& langs, const GraphScannerProvider& graph_scanner, const mapsmith::OwnFiles* own) {
  const std::string heavy = repeat("═", 60), light = repeat("─", 60);
  out << "\n" << heavy << "\n";
  out << "  Comparing AST vs Regex on: " << paths::name(root) << "\n";
  out << heavy << "\n" << std::flush;

  AstGraph ast;
  // Only the scan is timed, not the writing of its graph; the regex scan below is measured the
  // same way.
  const double ast_time = timed([&] { ast = scan(root, nullptr, langs, graph_scanner, own); });
  // Written before the regex scan starts, so this graph stands even if that scan throws.
  mapsmith::write_graph_file(ast_out, ast.graph, ast.ast_mode);

  std::optional<InfoGraph> regex;
  double regex_time = 0;
  const std::optional<GraphScanner> scanner = graph_scanner ? graph_scanner() : std::nullopt;
  // Three things can be absent: the provider, the scanner it returns and the scan function inside.
  // In each case regex stays empty, and the report leaves out the symbol comparison.
  if (!scanner || !scanner->scan) {
    out << "  [warn] Original mapsmith not found — skipping regex comparison\n";
  } else {
    regex_time = timed([&] { regex = scanner->scan(root, nullptr, own); });
    mapsmith::write_graph_file(regex_out, *regex);
  }

  const InfoGraph& a = ast.graph;
  // The member pointer lets one lambda serve the three count rows, with a dash where there is no
  // regex graph.
  const auto count_or_dash = [&](int64_t InfoGraph::*field) {
    return regex ? std::to_string((*regex).*field) : std::string("-");
  };
  out << "\n" << light << "\n";
  row(out, "Metric", "AST", "Regex");
  out << light << "\n";
  row(out, "Scan time (s)", seconds(ast_time), seconds(regex_time));
  row(out, "Files indexed", std::to_string(a.file_count), count_or_dash(&InfoGraph::file_count));
  row(out, "Symbols extracted", std::to_string(a.symbol_count), count_or_dash(&InfoGraph::symbol_count));
  row(out, "Edges (imports/refs)", std::to_string(a.edge_count), count_or_dash(&InfoGraph::edge_count));

  if (regex) {
    const auto ast_types = type_counts(a), regex_types = type_counts(*regex);
    std::map<std::string, std::pair<int64_t, int64_t>> types;  // ordered by character code
    // Indexing the map creates a missing type as a pair of zeros, so a type found 3 times by the
    // AST scan alone prints 3 and 0.
    for (const auto& [type, n] : ast_types) types[type].first = n;
    for (const auto& [type, n] : regex_types) types[type].second = n;
    out << "\n  Symbol breakdown:\n";
    row(out, "Type", "AST", "Regex");
    out << "  " << repeat("─", 55) << "\n";
    for (const auto& [type, counts] : types)
      row(out, type, std::to_string(counts.first), std::to_string(counts.second));

    const auto ast_sym_ids = symbol_ids(a), regex_sym_ids = symbol_ids(*regex);
    const auto only_ast = only_in(ast_sym_ids, regex_sym_ids), only_regex = only_in(regex_sym_ids, ast_sym_ids);
    out << "\n  Symbols found ONLY by AST (" << only_ast.size() << " total): " << sample(only_ast) << "\n";
    out << "  Symbols found ONLY by Regex (" << only_regex.size() << " total): " << sample(only_regex) << "\n";
  }

  out << "\n  AST graph:   " << ast_out << "\n";
  if (regex) out << "  Regex graph: " << regex_out << "\n";
  out << "\n" << std::flush;
}

}  // namespace corvane::mapsmith_ast
