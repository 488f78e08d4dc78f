/*
 * Turns the node and edge lists of a loaded graph into JSON findings, one independent function per
 * check. A check filters nodes or edges by kind or relation, skips the entries it cannot use,
 * gathers its findings and cuts them to a fixed limit. The checks share no changing state, so they
 * can run in any order. Those given a root also read sizes or text of project files, and do so
 * only after the graph fields have passed their filters. Every sort is stable, so findings that
 * tie keep the order of the graph.
 */
#include "corvane/audit/checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"
#include "corvane/audit/patterns.hpp"
#include "corvane/audit/project_files.hpp"
#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::audit {

namespace {

// The value under `key`, or `fallback` when the node has no such key.
ordered_json value_or(const ordered_json& node, std::string_view key, ordered_json fallback) {
  // Only a missing key selects the fallback: a key present with null yields that null.
  const auto it = node.find(key);
  return it == node.end() ? fallback : *it;
}

// Starts from an explicit array, so no items gives [] in the report and not null.
ordered_json first_n(const std::vector<ordered_json>& items, std::size_t n) {
  ordered_json out = ordered_json::array();
  for (std::size_t i = 0; i < items.size() && i < n; ++i) out.push_back(items[i]);
  return out;
}

// The file-id part of a path: after its last "/", without its suffix.
std::string_view stem_of(std::string_view id) {
  // An id without a slash is taken whole. For src/user.test.ts with the code suffix .ts, the
  // result is user.test, so a test marker is still there for the caller to remove. The result is a
  // view into id and must not outlive it.
  const std::size_t slash = id.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? id : id.substr(slash + 1);
  return last.substr(0, last.size() - code_suffix(last).size());
}

// A line number as the checks use it: absent, null, false and 0 count as
// "none"; whole non-negative numbers count; anything else makes the node
// unusable.
enum class LineKind { None, Value, Bad };
// Sets out to 0 for None and Bad, so a caller that accepts None can calculate with it directly.
// Value covers any nonzero number, negative and fractional ones too; a caller that indexes lines
// has to reject those itself.
LineKind line_value(const std::optional<ordered_json>& v, double& out) {
  out = 0;
  if (!v || v->is_null() || (v->is_boolean() && !v->get<bool>())) return LineKind::None;
  if (v->is_boolean()) {
    out = 1;
    return LineKind::Value;
  }
  if (!v->is_number()) return LineKind::Bad;
  out = v->get<double>();
  return out == 0 ? LineKind::None : LineKind::Value;
}

}  // namespace

ordered_json check_dead_exports(const ordered_json& graph) {
  // Collected in full before any node is looked at, because an edge may come anywhere in the list;
  // each symbol then costs one lookup.
  std::unordered_set<std::string> imported;
  for (const auto& e : list_at(graph, "edges")) {
    if (!str_is(e, "rel", "imports") && !str_is(e, "rel", "references") && !str_is(e, "rel", "contains")) continue;
    // An edge with no target at all is recorded as the empty id, which keeps a symbol whose id is
    // empty off the list.
    if (!e.contains("to")) {
      imported.emplace();
    } else if (const auto to = str_at(e, "to")) {
      imported.emplace(*to);
    }
  }
  std::vector<ordered_json> dead;
  for (const auto& node : list_at(graph, "nodes")) {
    if (!str_is(node, "kind", "symbol") || !truthy(node, "exported")) continue;
    const auto id = str_at(node, "id");
    if (!id || imported.count(std::string(*id))) continue;
    SymbolView v = symbol_view(node);
    if (!is_code_file(v.file)) continue;
    ordered_json entry = ordered_json::object();
    entry["file"] = v.file;
    entry["symbol"] = value_or(node, "name", "");
    entry["line"] = v.line_start.value_or(0);
    entry["type"] = value_or(node, "symbol_type", "");
    dead.push_back(std::move(entry));
  }
  // Sorting comes before the cut, so the 50 kept are the first by file name and not the first in
  // the graph.
  std::stable_sort(dead.begin(), dead.end(), [](const ordered_json& a, const ordered_json& b) {
    return a["file"].get_ref<const std::string&>() < b["file"].get_ref<const std::string&>();
  });
  return first_n(dead, 50);
}

// Pairs files by lower-cased stem alone, ignoring folders: one test file named user.test.ts marks
// every user.* source file as tested, wherever it lies. Test files themselves are not part of the
// total.
ordered_json check_test_coverage(const ordered_json& graph, const std::string& root) {
  static const re::Regex trailing_marker(R"((?:\.test|\.spec|_test|_spec)$)", re::I);
  static const re::Regex leading_marker(R"(^(?:test_|spec_))", re::I);
  static const std::string_view entry_names[] = {"index", "main", "init", "app"};

  std::vector<std::string_view> code_files;
  std::unordered_set<std::string> tested;
  for (const auto& node : list_at(graph, "nodes")) {
    if (!str_is(node, "kind", "file")) continue;
    const auto id = str_at(node, "id");
    if (!id) continue;
    if (TEST_PAT().test(*id)) {
      std::string stem(stem_of(*id));
      // Both markers can be removed from one name: test_user_spec loses _spec, then test_, and
      // leaves user. The source stems are lower-cased in the same way below, or the lookup would
      // miss names that differ in case.
      if (const auto m = trailing_marker.search(stem)) stem.erase(m->start(), m->end() - m->start());
      if (const auto m = leading_marker.match(stem)) stem.erase(0, m->end());
      tested.insert(text::to_lower(stem));
    } else if (is_code_file(*id)) {
      code_files.push_back(*id);
    }
  }
  std::vector<std::string_view> untested;
  for (const auto id : code_files) {
    const std::string stem = text::to_lower(stem_of(id));
    // The usual entry-point names count as tested even without a test file, so they stay in the
    // total and raise the percentage.
    if (tested.count(stem) || std::find(std::begin(entry_names), std::end(entry_names), stem) != std::end(entry_names))
      continue;
    untested.push_back(id);
  }
  const auto total = static_cast<int64_t>(code_files.size());
  // With 8 files of which 3 are untested, 5 / 8 * 100 is 62.5 and becomes 62; 7 of 8 is 87.5 and
  // becomes 88. A project with no code files gets 100, which also avoids dividing by zero.
  const int64_t tested_count = total - static_cast<int64_t>(untested.size());
  // Half-to-even on the very double the percentage is computed as.
  const int64_t pct = total == 0 ? 100
                                 : static_cast<int64_t>(std::nearbyint(static_cast<double>(tested_count) /
                                                                       static_cast<double>(total) * 100));
  // Only the first 20 untested files are measured: a bounded number of stats
  // whatever the project's size.
  std::vector<std::pair<std::string_view, int64_t>> sized;
  for (std::size_t i = 0; i < untested.size() && i < 20; ++i)
    sized.emplace_back(untested[i], project_file_size(root, untested[i]));
  // The largest come first, but only among the files measured above. With 30 untested files, 20
  // are measured and 15 listed, so the length of the list is not the number of untested files.
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  ordered_json listed = ordered_json::array();
  for (std::size_t i = 0; i < sized.size() && i < 15; ++i) listed.push_back(sized[i].first);

  ordered_json out = ordered_json::object();
  out["total_code_files"] = total;
  out["tested_files"] = tested_count;
  out["coverage_pct"] = pct;
  out["untested"] = std::move(listed);
  return out;
}

// A depth-first search over numbered ids, with its own stack so that a long import chain cannot
// exhaust the call stack. Each id is entered at most once, which keeps the search linear but means
// that not every cycle is reported. With A to B, B to D, D to A, A to C and C to D, the search
// records A, B, D; when it later comes to D from C, D is already explored, and the cycle A, C, D
// is not recorded.
ordered_json check_circular_deps(const ordered_json& graph) {
  constexpr std::size_t kMaxStarts = 300;
  constexpr std::size_t kMaxCycles = 10;

  // Ids are numbered in order of first sight; sources keep their order.
  std::vector<std::string> ids;
  std::unordered_map<std::string, int> index;
  const auto intern = [&](std::string_view s) {
    const auto [it, fresh] = index.try_emplace(std::string(s), static_cast<int>(ids.size()));
    if (fresh) ids.emplace_back(s);
    return it->second;
  };
  std::vector<std::vector<int>> adj;
  std::vector<int> sources;
  // Holds both ends of an edge in one number, the source in the high 32 bits: from 2 to 5 is 2 *
  // 4294967296 + 5 = 8589934597. Without it, an import and a reference between the same two ids
  // would record their cycle twice.
  std::unordered_set<uint64_t> edge_seen;
  for (const auto& e : list_at(graph, "edges")) {
    if (!str_is(e, "rel", "imports") && !str_is(e, "rel", "references")) continue;
    const auto from = str_at(e, "from");
    const auto to = str_at(e, "to");
    // An id that points at itself is dropped here, so it is never reported as a cycle.
    if (!from || !to || from->empty() || to->empty() || *from == *to) continue;
    const int a = intern(*from);
    const int b = intern(*to);
    // Interning may have added ids, so the table has to grow before it is indexed by a.
    if (adj.size() < ids.size()) adj.resize(ids.size());
    if (adj[a].empty()) sources.push_back(a);  // a source's first edge is always new
    if (edge_seen.insert((static_cast<uint64_t>(a) << 32) | static_cast<uint32_t>(b)).second) adj[a].push_back(b);
  }
  adj.resize(ids.size());

  ordered_json cycles = ordered_json::array();
  std::vector<char> seen(ids.size(), 0);
  std::vector<int> depth(ids.size(), -1);  // position on the current path, -1 when off it
  std::vector<int> path;
  // An id on the path and the position of the next edge to try from it, which is where the search
  // resumes when it comes back.
  struct Frame {
    int node;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const auto enter = [&](int node) {
    depth[node] = static_cast<int>(path.size());
    path.push_back(node);
    stack.push_back({node, 0});
  };
  // The search ends as soon as the limit is recorded. One id can close a
  // cycle with every id above it on a long path, and recording them all
  // would cost the square of the path's length; the cycles found before the
  // limit are the same either way, in the same order.
  for (std::size_t s = 0; s < sources.size() && s < kMaxStarts; ++s) {
    const int start = sources[s];
    if (seen[start]) continue;
    enter(start);
    while (!stack.empty()) {
      // Kept as an index, not a reference, because enter can reallocate the stack.
      const std::size_t top = stack.size() - 1;
      const int node = stack[top].node;
      // Every edge of this id has been tried. Taking it off the path keeps a later edge into it
      // from passing for a cycle.
      if (stack[top].next == adj[node].size()) {
        depth[node] = -1;
        path.pop_back();
        stack.pop_back();
        continue;
      }
      const int nb = adj[node][stack[top].next++];
      // The neighbour is on the current path, so the cycle runs from its position to the end. With
      // path A, B, C and an edge from C to B, depth[B] is 1 and the cycle is B, C; the first id is
      // not repeated at the end.
      if (depth[nb] >= 0) {
        ordered_json cycle = ordered_json::array();
        for (std::size_t i = static_cast<std::size_t>(depth[nb]); i < path.size(); ++i) cycle.push_back(ids[path[i]]);
        cycles.push_back(std::move(cycle));
        if (cycles.size() == kMaxCycles) return cycles;
        continue;
      }
      if (seen[nb]) continue;
      seen[nb] = 1;
      enter(nb);
    }
    seen[start] = 1;
  }
  return cycles;
}

ordered_json check_copy_paste(const ordered_json& graph) {
  struct Group {
    std::vector<ordered_json> members;
    ordered_json span;
    double product = 0;
  };
  std::vector<Group> groups;
  // Maps a hash to a position in groups, not to a pointer, because groups may move its elements as
  // it grows.
  std::unordered_map<std::string, std::size_t> by_hash;
  for (const auto& node : list_at(graph, "nodes")) {
    if (!str_is(node, "kind", "symbol")) continue;
    const auto hash = str_at(node, "body_hash");
    if (!hash || hash->empty()) continue;
    SymbolView v = symbol_view(node);
    double start = 0, end = 0;
    if (line_value(v.line_start, start) == LineKind::Bad || line_value(v.line_end, end) == LineKind::Bad) continue;
    // The difference of the two line numbers, not a count of both ends: 10 to 20 gives 10 and is
    // kept, 10 to 19 gives 9 and is dropped. A missing end counts as 0, so with a start of 1 or
    // more the span is negative and the symbol is dropped.
    const double span = end - start;
    if (span < 10 || !is_code_file(v.file)) continue;
    const auto [it, fresh] = by_hash.try_emplace(std::string(*hash), groups.size());
    if (fresh) {
      Group g;
      // The first member sets the span for the whole group. A whole span is stored as an integer
      // so that the report shows 12 and not 12.0.
      const bool whole = std::floor(span) == span;
      g.span = whole ? ordered_json(static_cast<int64_t>(span)) : ordered_json(span);
      groups.push_back(std::move(g));
    }
    ordered_json member = ordered_json::object();
    member["file"] = v.file;
    member["name"] = value_or(node, "name", "");
    member["line"] = v.line_start.value_or(0);
    groups[it->second].members.push_back(std::move(member));
  }
  // Points into groups, which must not grow from here on.
  std::vector<Group*> repeated;
  for (auto& g : groups) {
    if (g.members.size() < 2) continue;
    // Ranks by repeated volume: 3 copies spanning 40 come to 120 and go ahead of 2 copies spanning
    // 50, which come to 100.
    g.product = static_cast<double>(g.members.size()) * g.span.get<double>();
    repeated.push_back(&g);
  }
  std::stable_sort(repeated.begin(), repeated.end(),
                   [](const Group* a, const Group* b) { return a->product > b->product; });
  ordered_json out = ordered_json::array();
  for (std::size_t i = 0; i < repeated.size() && i < 12; ++i) {
    ordered_json entry = ordered_json::object();
    // Counts all members, while the symbols entry below names at most 5 of them.
    entry["copies"] = repeated[i]->members.size();
    entry["lines"] = repeated[i]->span;
    entry["symbols"] = first_n(repeated[i]->members, 5);
    out.push_back(std::move(entry));
  }
  return out;
}

ordered_json check_db_in_routes(const ordered_json& graph, const std::string& root) {
  std::vector<ordered_json> found;
  for (const auto& node : list_at(graph, "nodes")) {
    if (!str_is(node, "kind", "file")) continue;
    const auto id = str_at(node, "id");
    // The id is tested first, so only files that look like routes are read.
    if (!id || !ROUTE_RE().test(*id) || !is_code_file(*id)) continue;
    const std::string content = project_file_text(root, *id);
    int64_t count = 0;
    ordered_json patterns = ordered_json::array();
    DB_RE().for_each(content, [&](const re::Match& m) {
      ++count;
      const std::string_view hit = m.group();
      // Keeps the first three distinct hits as samples; the count above goes on past them.
      if (patterns.size() < 3 && std::none_of(patterns.begin(), patterns.end(), [&](const ordered_json& p) {
            return p.get_ref<const std::string&>() == hit;
          }))
        patterns.push_back(hit);
      return true;
    });
    if (count == 0) continue;
    ordered_json lines = ordered_json::array();
    int64_t number = 0;
    for (const auto line : text::split_lines(content)) {
      ++number;
      if (DB_RE().test(line)) lines.push_back(number);
      if (lines.size() == 5) break;
    }
    ordered_json entry = ordered_json::object();
    entry["file"] = *id;
    entry["count"] = count;
    entry["lines"] = std::move(lines);
    entry["patterns"] = std::move(patterns);
    found.push_back(std::move(entry));
  }
  std::stable_sort(found.begin(), found.end(), [](const ordered_json& a, const ordered_json& b) {
    return a["count"].get<int64_t>() > b["count"].get<int64_t>();
  });
  return first_n(found, 10);
}

ordered_json check_todos(const ordered_json& graph, const std::string& root) {
  constexpr std::size_t kMax = 40;
  ordered_json results = ordered_json::array();
  for (const auto& node : list_at(graph, "nodes")) {
    if (results.size() == kMax) break;  // later files could only add entries past the limit
    if (!str_is(node, "kind", "file")) continue;
    const auto id = str_at(node, "id");
    if (!id || !is_code_file(*id)) continue;
    const std::string content = project_file_text(root, *id);
    int64_t number = 0;
    for (const auto line : text::split_lines(content)) {
      ++number;
      // Takes one match per line, so a line with two markers gives one entry.
      const auto m = TODO_RE().search(line);
      if (!m) continue;
      ordered_json entry = ordered_json::object();
      entry["file"] = *id;
      entry["line"] = number;
      // Cut first and stripped after, so a space left at the cut goes too.
      entry["text"] = text::strip(text::cp_prefix(m->group(), 90));
      results.push_back(std::move(entry));
      // Leaves only the loop over lines; the test at the top of the node loop then ends the check.
      if (results.size() == kMax) break;
    }
  }
  return results;
}

ordered_json check_missing_error_handling(const ordered_json& graph, const std::string& root) {
  constexpr std::size_t kMax = 25;
  struct Source {
    std::string text;
    std::vector<std::string_view> lines;
  };
  // Each file is read and split once, however many symbols it holds. The lines are views into the
  // text beside them, so the text must be in its final place before it is split; entries of an
  // unordered_map do not move when it grows, so the views stay valid.
  std::unordered_map<std::string, Source> cache;
  ordered_json issues = ordered_json::array();
  for (const auto& node : list_at(graph, "nodes")) {
    if (!str_is(node, "kind", "symbol")) continue;
    SymbolView v = symbol_view(node);
    if (!is_code_file(v.file)) continue;
    double start = 0, end = 0;
    const LineKind sk = line_value(v.line_start, start);
    const LineKind ek = line_value(v.line_end, end);
    // Negative or fractional line numbers name no lines of the file.
    if (sk == LineKind::Bad || ek == LineKind::Bad || start < 0 || end < 0 || std::floor(start) != start ||
        std::floor(end) != end)
      continue;
    auto [it, fresh] = cache.try_emplace(v.file);
    if (fresh) {
      it->second.text = project_file_text(root, v.file);
      it->second.lines = text::split_lines(it->second.text);
    }
    const auto& lines = it->second.lines;
    const auto ls = static_cast<int64_t>(sk == LineKind::None ? 1 : start) - 1;
    int64_t le = ek == LineKind::None ? ls + 1 : static_cast<int64_t>(end);
    // The graph may name lines that the file does not have. Clamping, then skipping an empty
    // range, keeps both lookups below within the file, also when it has no lines.
    le = std::min<int64_t>(le, static_cast<int64_t>(lines.size()));
    if (ls >= le) continue;
    // Lines are consecutive in the text, so the body is one span of it.
    const std::string_view first = lines[static_cast<std::size_t>(ls)];
    const std::string_view last = lines[static_cast<std::size_t>(le - 1)];
    const std::string_view body(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
    // One match of the error pattern anywhere in the body clears the whole symbol, whichever call
    // it belongs to.
    if (!EXTERNAL_RE().test(body) || ERR_RE().test(body)) continue;
    ordered_json entry = ordered_json::object();
    entry["file"] = v.file;
    entry["symbol"] = value_or(node, "name", "");
    entry["line"] = ls + 1;
    issues.push_back(std::move(entry));
    if (issues.size() == kMax) break;
  }
  return issues;
}

}  // namespace corvane::audit
