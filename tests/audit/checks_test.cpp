// The seven checks over small hand-written graphs, in the form with "file"
// keys and 1-based lines and in the form our scanners write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "corvane/audit/checks.hpp"
#include "support/fixture.hpp"

using namespace corvane::audit;
using meshlore_test::TempDir;
using nlohmann::ordered_json;

namespace {

// Parsing throws on malformed text, so a typo in a literal fails the test. Objects of ordered_json
// keep their members in sequence and compare in that sequence, so an expected value written this
// way also fixes the order of the keys.
ordered_json J(const std::string& text) { return ordered_json::parse(text); }

ordered_json graph(ordered_json nodes, ordered_json edges = ordered_json::array()) {
  return ordered_json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
}

// The id doubles as the path, so tests that read contents write a file of that name under their
// temporary directory.
ordered_json file_node(const std::string& id) { return ordered_json{{"id", id}, {"kind", "file"}, {"path", id}}; }

// Holds what the dead export check needs to report the symbol. Tests then change or erase one key
// at a time, so a different result can be traced to that key.
ordered_json exported_symbol(const std::string& file, const std::string& name, int line) {
  return ordered_json{{"id", file + "::" + name}, {"kind", "symbol"}, {"name", name}, {"file", file},
                      {"line_start", line}, {"symbol_type", "utility"}, {"exported", true}};
}

}  // namespace

// ---------------------------------------------------------------- dead exports

TEST(DeadExports, OnlyImportsReferencesAndContainsProtectATarget) {
  // One exported symbol and one edge pointing at it per case. "Imports" is expected to protect
  // nothing, so relation names are matched with their case.
  const struct {
    const char* rel;
    bool reported;
  } cases[] = {{"imports", false},  {"references", false}, {"contains", false},        {"requires", true},
               {"includes", true},  {"Imports", true},     {"structural_peer", true}};
  for (const auto& c : cases) {
    // ordered_json::array is spelled out because plain braces around a single value may be read as
    // a copy of it instead of a list of one.
    const auto g = graph(ordered_json::array({exported_symbol("src/a.ts", "f", 3)}),
                         ordered_json::array({{{"from", "src/b.ts"}, {"to", "src/a.ts::f"}, {"rel", c.rel}}}));
    EXPECT_EQ(check_dead_exports(g).size(), c.reported ? 1u : 0u) << c.rel;
  }
}

TEST(DeadExports, ExportedMeansTruthyAndFileMustBeSourceCode) {
  const struct {
    const char* exported;
    bool reported;
  } flags[] = {{"true", true}, {"\"no\"", true}, {"1", true},   {"false", false}, {"null", false},
               {"0", false},   {"\"\"", false},  {"[]", false}, {"{}", false}};
  // The flag is parsed, not stored as text, so each case has its real JSON type. The text "no"
  // counts as exported because it is not empty.
  for (const auto& f : flags) {
    auto node = exported_symbol("src/a.ts", "f", 1);
    node["exported"] = J(f.exported);
    EXPECT_EQ(check_dead_exports(graph(ordered_json::array({node}))).size(), f.reported ? 1u : 0u) << f.exported;
  }
  // Each of the four symbols misses one condition: no flag, an upper-case suffix, a header suffix
  // and a kind in the wrong case. They share one graph, so a single wrong report makes the list
  // non-empty.
  auto unexported = exported_symbol("src/a.ts", "f", 1);
  unexported.erase("exported");
  auto upper = exported_symbol("src/A.TS", "g", 1);
  auto header = exported_symbol("src/a.hpp", "h", 1);
  auto file_kind = exported_symbol("src/a.ts", "k", 1);
  file_kind["kind"] = "Symbol";
  EXPECT_EQ(check_dead_exports(graph(ordered_json::array({unexported, upper, header, file_kind}))), J("[]"));
}

TEST(DeadExports, EntriesCopyStoredValuesSortedByFileAndCappedAt50) {
  // The file numbers run from 10 to 69, all of two digits, so that sorting by text and by number
  // agree.
  ordered_json nodes = ordered_json::array();
  // 60 files in reverse order; within src/f10.ts the later node has the smaller line.
  for (int i = 59; i >= 0; --i) nodes.push_back(exported_symbol("src/f" + std::to_string(10 + i) + ".ts", "s", 20));
  nodes.push_back(exported_symbol("src/f10.ts", "t", 2));
  const auto dead = check_dead_exports(graph(nodes));
  ASSERT_EQ(dead.size(), 50u);
  EXPECT_EQ(dead[0], J(R"({"file": "src/f10.ts", "symbol": "s", "line": 20, "type": "utility"})"));
  EXPECT_EQ(dead[1]["symbol"], "t");
  // Of 61 candidates the first 50 remain: two from f10 and 48 from f11 to f58.
  EXPECT_EQ(dead[49]["file"], "src/f58.ts");

  // A missing line and a stored null must be told apart: the first is shown as 0, the second stays
  // null. A missing type becomes empty text.
  auto no_line = exported_symbol("a.py", "x", 0);
  no_line.erase("line_start");
  no_line.erase("symbol_type");
  auto null_line = exported_symbol("b.py", "y", 0);
  null_line["line_start"] = nullptr;
  const auto shown = check_dead_exports(graph(ordered_json::array({no_line, null_line})));
  EXPECT_EQ(shown, J(R"([{"file": "a.py", "symbol": "x", "line": 0, "type": ""},
                         {"file": "b.py", "symbol": "y", "line": null, "type": "utility"}])"));
}

// Without a "file" key the lines are taken as 0-based, so 0 is shown as 1 and 11 as 12. The second
// symbol has no path either, and its file is the part of the id before "::". The third is
// protected by its contains edge, which shows that such an edge in scanner graphs keeps a symbol
// out of the report.
TEST(DeadExports, ScannerFormTakesFileFromPathOrIdAndCountsLinesFromOne) {
  const auto g = J(R"({"nodes": [
      {"id": "src/a.ts::f", "kind": "symbol", "path": "src/a.ts", "name": "f", "line_start": 0, "exported": true},
      {"id": "lib/b.go::g", "kind": "symbol", "name": "g", "line_start": 11, "exported": true},
      {"id": "lib/c.go::h", "kind": "symbol", "path": "lib/c.go", "name": "h", "line_start": 4, "exported": true}],
    "edges": [{"from": "lib/c.go", "to": "lib/c.go::h", "rel": "contains"}]})");
  EXPECT_EQ(check_dead_exports(g), J(R"([{"file": "lib/b.go", "symbol": "g", "line": 12, "type": ""},
                                        {"file": "src/a.ts", "symbol": "f", "line": 1, "type": ""}])"));
}

// An edge lacking "to" is read as pointing at "", which matches the node whose id was emptied. The
// second expectation has no edges and reports such nodes, so the zero above it comes from the
// edge.
TEST(DeadExports, EdgeWithoutTargetProtectsTheEmptyId) {
  auto node = exported_symbol("src/a.ts", "f", 1);
  node["id"] = "";
  EXPECT_EQ(check_dead_exports(graph(ordered_json::array({node}), J(R"([{"from": "x", "rel": "imports"}])"))).size(),
            0u);
  EXPECT_EQ(check_dead_exports(graph(ordered_json::array({node, node}))).size(), 2u);  // no de-duplication
}

// --------------------------------------------------------------- test coverage

TEST(TestCoverage, TestFilesCoverCodeFilesOfTheSameStemAnywhere) {
  // Pairs and exceptions share one graph, so a wrongly classified id shifts the totals checked
  // below. "latest_news.py" counts as a test file because "test_" occurs inside its name.
  const std::vector<std::string> ids = {
      "src/components/Button.tsx", "src/components/__tests__/Button.test.tsx",  // tested
      "pkg/store/cache.go",        "pkg/store/cache_test.go",                   // tested
      "src/utils.py",              "tests/test_utils.py",                       // tested
      "src/config.ts",             "src/tests/fixtures/config.json",            // covered by a fixture
      "tests/factories.py",                                                     // code: no leading "/"
      "src/tests/factories_x.py",                                               // a test file
      "app/models/user_spec.rb",                                               // code, untested
      "src/latest_news.py",                                                     // test file through test_
      "src/__TESTS__/Widget.Test.jsx", "src/widget.js",                         // stem widget
      "src/index.ts", "cmd/server/main.go", "lib/init.lua", "src/App.tsx",      // entry names
      "src/__init__.py",                                                        // not exempt
      "src/Main.TS", "README.md", "lib/test_foo_test.py", "lib/foo.rb",         // foo tested
  };
  ordered_json nodes = ordered_json::array();
  for (const auto& id : ids) nodes.push_back(file_node(id));
  // A symbol's id may also look like a source path; it must not add to the number of files.
  nodes.push_back(J(R"({"id": "src/sym.ts::x", "kind": "symbol"})"));
  // Nothing is written here, so the counts rest on the ids in the graph and not on files on disk.
  TempDir t;
  const auto r = check_test_coverage(graph(nodes), t.path());
  // Six files have a test of their stem (Button, cache, utils, config, widget, foo) and four count
  // through their entry names, which makes 10 of 13, or 76.9 percent, rounded to 77. Main.TS is
  // not among the 13 because of its upper-case suffix.
  EXPECT_EQ(r, J(R"({"total_code_files": 13, "tested_files": 10, "coverage_pct": 77,
                     "untested": ["tests/factories.py", "app/models/user_spec.rb", "src/__init__.py"]})"));
}

// 12.5 goes to the even 12 and 37.5 to 38. The other halves depend on the order of the arithmetic:
// 23 / 40 * 100 comes out just under 57.5 and gives 57, 109 / 200 * 100 just over 54.5 and gives
// 55. Multiplying before dividing would give 58 and 54. No files at all counts as 100.
TEST(TestCoverage, PercentageRoundsHalfToEvenOnTheComputedDouble) {
  const struct {
    int tested, total, pct;
  } cases[] = {{1, 8, 12}, {3, 8, 38}, {2, 3, 67}, {23, 40, 57}, {109, 200, 55}, {0, 0, 100}};
  TempDir t;
  for (const auto& c : cases) {
    ordered_json nodes = ordered_json::array();
    for (int i = 0; i < c.total; ++i) nodes.push_back(file_node("m" + std::to_string(i) + ".py"));
    // The added test files are no code files themselves, so the total stays at c.total.
    for (int i = 0; i < c.tested; ++i) nodes.push_back(file_node("tests/test_m" + std::to_string(i) + ".py"));
    const auto r = check_test_coverage(graph(nodes), t.path());
    EXPECT_EQ(r["coverage_pct"], c.pct) << c.tested << "/" << c.total;
    EXPECT_EQ(r["tested_files"], c.tested);
  }
  // Compares the dumped text, which pins the key order and shows that a graph without "nodes" is
  // accepted.
  EXPECT_EQ(check_test_coverage(J("{}"), t.path()).dump(),
            R"({"total_code_files":0,"tested_files":0,"coverage_pct":100,"untested":[]})");
}

TEST(TestCoverage, ListsTheLargestOfTheFirstTwentyUntestedFiles) {
  TempDir t;
  ordered_json nodes = ordered_json::array();
  for (int i = 0; i < 30; ++i) {
    const std::string id = "src/m" + std::to_string(i) + ".ts";
    nodes.push_back(file_node(id));
    // m3 and m5 are missing; m24 is the largest but comes 25th.
    if (i != 3 && i != 5) t.write(id, std::string(i == 24 ? 5000 : 10 + i, 'x'));
  }
  // Larger than every other file, so it would head the list if the climbing id below were resolved
  // and its size read.
  t.write("outside.ts", std::string(9000, 'x'));
  // An id that climbs out of the root and back in still counts as missing.
  nodes.insert(nodes.begin(), file_node("../" + std::filesystem::path(t.path()).filename().string() + "/outside.ts"));
  const auto r = check_test_coverage(graph(nodes), t.path());
  const auto& untested = r["untested"];
  // The first twenty untested are the climbing id and m0 to m18. Sizes are 10 + i, so m18 with 28
  // bytes leads, and 15 of the twenty are kept. The larger m24 never enters the comparison.
  ASSERT_EQ(untested.size(), 15u);
  EXPECT_EQ(untested[0], "src/m18.ts");
  for (const auto& id : untested) EXPECT_NE(id, "src/m24.ts");
}

// ---------------------------------------------------------- circular deps

namespace {
// Three pairs that each begin with a text make the inner braces an object, so each tuple becomes
// one edge.
ordered_json edges_of(const std::vector<std::tuple<std::string, std::string, std::string>>& list) {
  ordered_json edges = ordered_json::array();
  for (const auto& [from, to, rel] : list) edges.push_back({{"from", from}, {"to", to}, {"rel", rel}});
  return edges;
}
}  // namespace

// A cycle is listed from the id where the search entered it. In the case with both a to c and c to
// a, c has already been visited through b when a's second edge is reached, so the shorter cycle a,
// c is not listed. Self-edges and empty ends are ignored, and "./b" is not resolved to "src/b.ts":
// ids are compared as written.
TEST(CircularDeps, FindsCyclesAmongImportAndReferenceEdges) {
  const struct {
    std::vector<std::tuple<std::string, std::string, std::string>> edges;
    const char* cycles;
  } cases[] = {
      {{{"a", "b", "imports"}, {"b", "a", "imports"}}, R"([["a", "b"]])"},
      {{{"a", "b", "imports"}, {"b", "a", "references"}}, R"([["a", "b"]])"},
      {{{"a", "b", "imports"}, {"b", "a", "requires"}}, "[]"},
      {{{"a", "b", "imports"}, {"b", "a", "Imports"}}, "[]"},
      {{{"a", "b", "imports"}, {"b", "a", "contains"}}, "[]"},
      {{{"a", "a", "imports"}, {"a", "", "imports"}}, "[]"},
      {{{"a", "b", "imports"}, {"b", "c", "imports"}, {"c", "a", "imports"}}, R"([["a", "b", "c"]])"},
      {{{"a", "b", "imports"}, {"b", "c", "imports"}, {"c", "a", "imports"}, {"a", "c", "imports"}},
       R"([["a", "b", "c"]])"},
      {{{"src/a.ts", "./b", "imports"}, {"src/b.ts", "./a", "imports"}}, "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_circular_deps(graph(J("[]"), edges_of(c.edges))), J(c.cycles)) << c.cycles;
  // An edge lacking either end must be dropped, not joined with the other through a shared empty
  // id.
  EXPECT_EQ(
      check_circular_deps(graph(J("[]"), J(R"([{"from": "a", "rel": "imports"}, {"to": "a", "rel": "imports"}])"))),
      J("[]"));
}

TEST(CircularDeps, StopsAtTheLimitAndStartsAreCapped) {
  // p11 closes a cycle with each of p0..p10; the search stops at the tenth,
  // and the searches from q0 and q1 never begin.
  std::vector<std::tuple<std::string, std::string, std::string>> list;
  for (int i = 0; i < 11; ++i) list.emplace_back("p" + std::to_string(i), "p" + std::to_string(i + 1), "imports");
  for (int i = 0; i < 11; ++i) list.emplace_back("p11", "p" + std::to_string(i), "imports");
  list.emplace_back("q0", "q1", "imports");
  list.emplace_back("q1", "q0", "imports");
  const auto cycles = check_circular_deps(graph(J("[]"), edges_of(list)));
  // The chain offers eleven cycles. The first runs from p0 to p11 and has twelve ids; the tenth is
  // closed by the edge from p11 to p9 and has three.
  ASSERT_EQ(cycles.size(), 10u);
  EXPECT_EQ(cycles[0].size(), 12u);
  EXPECT_EQ(cycles[0][0], "p0");
  EXPECT_EQ(cycles[9], J(R"(["p9", "p10", "p11"])"));

  // The 300 sources before u use up every allowed start. The "dead" ids have no outgoing edges and
  // so are no sources, which makes u the 301st and leaves its cycle unfound.
  std::vector<std::tuple<std::string, std::string, std::string>> late;
  for (int i = 0; i < 300; ++i) late.emplace_back("s" + std::to_string(i), "dead" + std::to_string(i), "imports");
  late.emplace_back("u", "v", "imports");
  late.emplace_back("v", "u", "imports");
  EXPECT_EQ(check_circular_deps(graph(J("[]"), edges_of(late))), J("[]"));
}

TEST(CircularDeps, LongChainClosedFromItsEndGivesOnlyTheFirstTen) {
  // The end of the chain reaches back to every id above it: recorded whole,
  // the cycles would hold the square of the chain's length in ids.
  constexpr int kLength = 2000;
  ordered_json edges = ordered_json::array();
  const auto id = [](int i) { return "c" + std::to_string(i); };
  // The bound i + 1 < kLength makes the last id the end of the chain; in the next loop the same
  // bound keeps it from pointing at itself.
  for (int i = 0; i + 1 < kLength; ++i) edges.push_back({{"from", id(i)}, {"to", id(i + 1)}, {"rel", "references"}});
  for (int i = 0; i + 1 < kLength; ++i)
    edges.push_back({{"from", id(kLength - 1)}, {"to", id(i)}, {"rel", "references"}});
  const auto cycles = check_circular_deps(graph(J("[]"), edges));
  // The back edges close 1999 cycles of 2000 down to 2 ids, about two million ids in all if each
  // were stored. Cycle k starts at id k and always ends at the last id, hence the size kLength -
  // k.
  ASSERT_EQ(cycles.size(), 10u);
  for (std::size_t k = 0; k < cycles.size(); ++k) {
    EXPECT_EQ(cycles[k].size(), kLength - k);
    EXPECT_EQ(cycles[k].front(), id(static_cast<int>(k)));
    EXPECT_EQ(cycles[k].back(), id(kLength - 1));
  }
}

namespace {
// The search written as plainly as it can be, recursive and without the
// early end: a step that has begun records every cycle its neighbours close,
// and the limit is looked at only when a step begins.
ordered_json unbounded_cycles(const std::vector<std::tuple<std::string, std::string, std::string>>& edges) {
  // Keeps the sources in the order they first appear. The map sorts its keys, so walking it
  // instead would start the searches in another order and give other cycles.
  std::vector<std::string> sources;
  std::map<std::string, std::vector<std::string>> adj;
  for (const auto& [from, to, rel] : edges) {
    if ((rel != "imports" && rel != "references") || from.empty() || to.empty() || from == to) continue;
    auto [it, fresh] = adj.try_emplace(from);
    if (fresh) sources.push_back(from);
    // A repeated edge is stored once; otherwise the same cycle would be recorded again for each
    // copy.
    if (std::find(it->second.begin(), it->second.end(), to) == it->second.end()) it->second.push_back(to);
  }
  ordered_json cycles = ordered_json::array();
  std::set<std::string> seen;
  std::set<std::string> on_stack;
  std::function<void(const std::string&, std::vector<std::string>)> dfs = [&](const std::string& node,
                                                                             std::vector<std::string> path) {
    // Tested on entry alone, so a step already running can take the list past ten; the test that
    // calls this cuts the surplus.
    if (cycles.size() >= 10) return;
    const auto it = adj.find(node);
    if (it == adj.end()) return;
    for (const auto& nb : it->second) {
      // on_stack holds the same ids as path, for a quick lookup. With path a, b, c and neighbour
      // b, the recorded cycle is b, c.
      if (on_stack.count(nb)) {
        const auto from = std::find(path.begin(), path.end(), nb);
        cycles.push_back(std::vector<std::string>(from, path.end()));
      } else if (!seen.count(nb)) {
        seen.insert(nb);
        on_stack.insert(nb);
        // Each call gets its own copy of the path, so nothing has to be removed on return.
        // on_stack is shared and needs the erase after the call, while seen keeps the id for good,
        // so later searches don't enter it again.
        auto longer = path;
        longer.push_back(nb);
        dfs(nb, std::move(longer));
        on_stack.erase(nb);
      }
    }
  };
  for (std::size_t s = 0; s < sources.size() && s < 300; ++s) {
    if (seen.count(sources[s])) continue;
    // The start is put on the stack before the search and into seen after it. An edge back to it
    // is therefore taken as a cycle, because the stack is tested first.
    on_stack = {sources[s]};
    dfs(sources[s], {sources[s]});
    seen.insert(sources[s]);
  }
  return cycles;
}
}  // namespace

TEST(CircularDeps, SameCyclesAsTheUnboundedSearchUpToTheLimit) {
  // Dense random graphs over few ids, so that many of them hold more than
  // ten cycles and a step often closes several.
  std::mt19937 random(25);
  // The third relation is one the cycle check ignores, so the random graphs also test the filter.
  const char* rels[] = {"imports", "references", "requires"};
  int over_limit = 0;
  for (int round = 0; round < 1000; ++round) {
    // Gives 2 to 10 ids and from none to ids * ids edges. Self-edges and repeated edges are drawn
    // as well, so their removal is tested too.
    const int ids = 2 + static_cast<int>(random() % 9);
    const int count = static_cast<int>(random() % (ids * ids + 1));
    std::vector<std::tuple<std::string, std::string, std::string>> edges;
    for (int e = 0; e < count; ++e)
      edges.emplace_back("n" + std::to_string(random() % ids), "n" + std::to_string(random() % ids),
                         rels[random() % 3]);
    const ordered_json full = unbounded_cycles(edges);
    // The reference may hold more than ten cycles, and its first ten must equal the result in
    // content and order.
    ordered_json expected = ordered_json::array();
    for (std::size_t i = 0; i < full.size() && i < 10; ++i) expected.push_back(full[i]);
    if (full.size() > 10) ++over_limit;
    // The round number is printed so that a failing graph can be found again; the assertion ends
    // the test at the first mismatch.
    ASSERT_EQ(check_circular_deps(graph(J("[]"), edges_of(edges))), expected) << round;
  }
  EXPECT_GT(over_limit, 0);  // the table did reach past the limit
}

// The chain and its closing edge form a single cycle through n0 to n100000, so the search has to
// go 100000 steps deep. A search with one call per step could run out of stack here. The recursive
// reference is not used for the same reason, and because it copies the path at each step.
TEST(CircularDeps, DeepChainDoesNotExhaustTheStack) {
  constexpr int kDepth = 100000;
  std::string edges = "[";
  for (int i = 0; i < kDepth; ++i)
    edges +=
        R"({"from": "n)" + std::to_string(i) + R"(", "to": "n)" + std::to_string(i + 1) + R"(", "rel": "imports"},)";
  // The entries above each end in a comma, so this closing edge must come last to keep the text
  // valid JSON.
  edges += R"({"from": "n)" + std::to_string(kDepth) + R"(", "to": "n0", "rel": "references"}])";
  const auto cycles = check_circular_deps(graph(J("[]"), J(edges)));
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].size(), static_cast<std::size_t>(kDepth + 1));
}

// -------------------------------------------------------------- copy-paste

namespace {
// A symbol node with a "file" key; a discarded line value leaves the key out.
const ordered_json kAbsent = ordered_json::value_t::discarded;
ordered_json ranged(const std::string& file, const std::string& name, ordered_json start, ordered_json end) {
  ordered_json n = {{"id", file + "::" + name}, {"kind", "symbol"}, {"name", name}, {"file", file}};
  if (!start.is_discarded()) n["line_start"] = start;
  if (!end.is_discarded()) n["line_end"] = end;
  return n;
}
// Symbols with equal hashes form a group. Tests pass short made-up hashes, so no source text is
// needed.
ordered_json sym(const std::string& file, const std::string& name, const std::string& hash, ordered_json start,
                 ordered_json end) {
  ordered_json n = ranged(file, name, std::move(start), std::move(end));
  n["body_hash"] = hash;
  return n;
}
}  // namespace

TEST(CopyPaste, SelectsSymbolsOfTenLinesOrMoreInSourceFiles) {
  const struct {
    ordered_json node;
    bool selected;
  } cases[] = {
      {sym("src/a.ts", "f", "h", 1, 10), false},        // span 9
      {sym("src/a.ts", "f", "h", 1, 11), true},         // span 10
      {sym("src/a.ts", "f", "h", kAbsent, 12), true},   // missing start counts as 0
      {sym("src/a.ts", "f", "h", kAbsent, kAbsent), false},
      {sym("src/Util.TS", "f", "h", 1, 40), false},
      {sym("src/util.test.ts", "f", "h", 1, 40), true},
      {sym("src/a.ts", "f", "", 1, 40), false},
  };
  // The second symbol always qualifies and shares the hash. A group needs two members, so the
  // result is non-empty exactly when the tested symbol is selected.
  for (const auto& c : cases) {
    const auto out = check_copy_paste(graph(ordered_json::array({c.node, sym("lib/b.py", "g", "h", 100, 200)})));
    EXPECT_EQ(out.size(), c.selected ? 1u : 0u) << c.node.dump();
  }
  // Both symbols are long enough and share a hash, which leaves the case of the kind as the reason
  // for the empty result.
  auto wrong_kind = sym("src/a.ts", "f", "h", 1, 40);
  wrong_kind["kind"] = "Symbol";
  EXPECT_EQ(check_copy_paste(graph(ordered_json::array({wrong_kind, sym("lib/b.py", "g", "h", 1, 40)}))), J("[]"));
}

TEST(CopyPaste, GroupsAreRankedByCopiesTimesLines) {
  ordered_json nodes = ordered_json::array();
  for (int i = 0; i < 3; ++i) nodes.push_back(sym("a" + std::to_string(i) + ".py", "three", "h3", 1, 16));  // 3 x 15
  for (int i = 0; i < 2; ++i) nodes.push_back(sym("b.py", "two" + std::to_string(i), "h2", 1, 31));         // 2 x 30
  for (int i = 0; i < 7; ++i) nodes.push_back(sym("c.go", "seven" + std::to_string(i), "h7", 5, 15));      // 7 x 10
  // The longest symbol of all, but with no twin it forms no group.
  nodes.push_back(sym("d.go", "alone", "h1", 1, 90));
  auto null_line = sym("e.go", "n", "hn", nullptr, 20);
  nodes.push_back(null_line);
  nodes.push_back(sym("e.go", "m", "hn", 1, 21));
  const auto out = check_copy_paste(graph(nodes));
  // Copies times lines gives 70 for h7, 60 for h2, 45 for h3 and 40 for hn, so neither the number
  // of copies nor the length alone decides the order. The seven copies are counted in full
  // although five symbols are listed.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]["copies"], 7);
  EXPECT_EQ(out[0]["symbols"].size(), 5u);
  EXPECT_EQ(out[0]["symbols"][4], J(R"({"file": "c.go", "name": "seven4", "line": 5})"));
  EXPECT_EQ(out[1], J(R"({"copies": 2, "lines": 30, "symbols": [{"file": "b.py", "name": "two0", "line": 1},
                                                              {"file": "b.py", "name": "two1", "line": 1}]})"));
  EXPECT_EQ(out[2]["lines"], 15);
  // A stored null line stays null; its span counts the null as 0.
  EXPECT_EQ(out[3]["lines"], 20);
  EXPECT_EQ(out[3]["symbols"][0]["line"], nullptr);

  // Thirteen groups of equal rank, one more than the report keeps.
  ordered_json many = ordered_json::array();
  for (int g = 0; g < 13; ++g)
    for (int k = 0; k < 2; ++k) many.push_back(sym("m.rs", "f", "g" + std::to_string(g), 1, 11));
  EXPECT_EQ(check_copy_paste(graph(many)).size(), 12u);
}

// The shown lines move from 0 to 1 and from 4 to 5, but the length stays at 10, since shifting
// both ends leaves the span unchanged.
TEST(CopyPaste, ScannerFormSymbolsTakeTheirFileFromPath) {
  const auto g = J(R"({"nodes": [
      {"id": "src/a.ts::f", "kind": "symbol", "path": "src/a.ts", "name": "f", "line_start": 0, "line_end": 10, )"
      R"("body_hash": "x"},
      {"id": "src/b.ts::g", "kind": "symbol", "path": "src/b.ts", "name": "g", "line_start": 4, "line_end": 14, )"
      R"("body_hash": "x"}]})");
  EXPECT_EQ(check_copy_paste(g), J(R"([{"copies": 2, "lines": 10, "symbols": [
      {"file": "src/a.ts", "name": "f", "line": 1}, {"file": "src/b.ts", "name": "g", "line": 5}]}])"));
}

// ------------------------------------------------------------ DB in routes

TEST(DbInRoutes, RouteFilesAreChosenByIdAndSourceSuffix) {
  // Every file gets the same matching call, so whether it is reported depends on its id alone.
  // "capital.py" is chosen because "api" occurs inside it, and "Views" despite its capital, while
  // the suffix must be in lower case.
  TempDir t;
  const std::string call = "x = db.users.all()\n";
  const struct {
    const char* id;
    bool route;
  } cases[] = {{"src/api/users.ts", true},   {"app/Views/home.py", true}, {"src/capital.py", true},
               {"routes/users.PY", false},   {"routes/users.json", false}, {"src/model.py", false}};
  for (const auto& c : cases) {
    t.write(c.id, call);
    EXPECT_EQ(check_db_in_routes(graph(ordered_json::array({file_node(c.id)})), t.path()).size(), c.route ? 1u : 0u)
        << c.id;
  }
}

TEST(DbInRoutes, CountsNonOverlappingMatchesAndTheirLines) {
  // A match uses up its characters: in "db.execute(" the dot belongs to "db.", so ".execute(" is
  // not counted as well, whereas "db.users.find(" has a dot for each. Patterns are listed as
  // written in the text, without repeats and at most three: the last case counts four matches but
  // leaves out "dB.".
  const struct {
    const char* text;
    int count;
    const char* patterns;
  } cases[] = {
      {"db.execute(sql)", 1, R"(["db."])"},
      {"db.users.find(q)", 2, R"(["db.", ".find("])"},
      {"cursor.execute(sql)", 1, R"(["cursor.execute"])"},
      {"prisma.user.findMany()", 2, R"(["prisma.", ".findMany("])"},
      {"items.find(x)", 1, R"([".find("])"},
      {"Model.FINDONE (", 1, R"([".FINDONE ("])"},
      {"DB.a; db.b; Db.c; dB.d", 4, R"(["DB.", "db.", "Db."])"},
  };
  TempDir t;
  for (const auto& c : cases) {
    t.write("routes/r.py", c.text);
    const auto out = check_db_in_routes(graph(ordered_json::array({file_node("routes/r.py")})), t.path());
    ASSERT_EQ(out.size(), 1u) << c.text;
    EXPECT_EQ(out[0]["count"], c.count) << c.text;
    EXPECT_EQ(out[0]["patterns"], J(c.patterns)) << c.text;
  }

  std::string text;
  for (int line = 1; line <= 40; ++line) {
    if (line == 3) text += "a.save() b.save()";
    if (line == 8 || line == 12 || line == 20 || line == 31 || line == 40) text += "q.create(1)";
    text += "\n";
  }
  t.write("routes/many.py", text);
  // This match runs over a line break. It is counted in the text as a whole, but neither line
  // contains it alone, so the list of lines stays empty.
  t.write("routes/split.py", "rows = conn.query\n  (sql)\n");
  const auto out =
      check_db_in_routes(graph(ordered_json::array(
                             {file_node("routes/split.py"), file_node("routes/gone.py"), file_node("routes/many.py")})),
                         t.path());
  // gone.py was never written and is passed over without an entry. The busier file comes first
  // although it is last in the graph.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["count"], 7);
  EXPECT_EQ(out[0]["lines"], J("[3, 8, 12, 20, 31]"));
  EXPECT_EQ(out[1], J(R"({"file": "routes/split.py", "count": 1, "lines": [], "patterns": [".query\n  ("]})"));
}

TEST(DbInRoutes, KeepsTheTenBusiestFilesInGraphOrderOnTies) {
  TempDir t;
  ordered_json nodes = ordered_json::array();
  for (int i = 0; i < 11; ++i) {
    const std::string id = "api/f" + std::to_string(i) + ".js";
    std::string text;
    // Gives f10 five matches, odd numbers two and even numbers one, which makes ties on both sides
    // of the cut.
    for (int k = 0; k < (i == 10 ? 5 : 1 + i % 2); ++k) text += "db.x\n";
    t.write(id, text);
    nodes.push_back(file_node(id));
  }
  const auto out = check_db_in_routes(graph(nodes), t.path());
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0]["file"], "api/f10.js");
  EXPECT_EQ(out[1]["file"], "api/f1.js");
  EXPECT_EQ(out[5]["file"], "api/f9.js");
  EXPECT_EQ(out[6]["file"], "api/f0.js");
  EXPECT_EQ(out[9]["file"], "api/f6.js");  // f8 is the one dropped
}

// ------------------------------------------------------------------ TODOs

TEST(Todos, MarkerTextRunsFromTheMarkerToTheEndOfTheLine) {
  const struct {
    const char* line;
    const char* text;  // nullptr: no entry
  } cases[] = {
      {"    // TODO: handle the empty case   ", "TODO: handle the empty case"},
      {"# fixme(ana)\xEF\xBC\x9A retry later", "fixme(ana)\xEF\xBC\x9A retry later"},
      {"const todos = loadTodos();", "todos = loadTodos();"},
      {"x = 1  # TODO", nullptr},
      {"x = 1  # TODO:", nullptr},
      {"x = 1  # TODO: y", "TODO: y"},
      {"FIXME: a TODO: b", "FIXME: a TODO: b"},
      {"xxxx", nullptr},
      {"# HACK \xC3\xA9t\xC3\xA9 \xFF!", "HACK \xC3\xA9t\xC3\xA9 \xEF\xBF\xBD!"},
  };
  TempDir t;
  for (const auto& c : cases) {
    // Two lines come before the tested one, so its expected number is 3.
    t.write("src/app.ts", std::string("first\n\n") + c.line + "\n");
    const auto out = check_todos(graph(ordered_json::array({file_node("src/app.ts")})), t.path());
    if (!c.text) {
      EXPECT_EQ(out, J("[]")) << c.line;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.line;
    // The extra parentheses keep the preprocessor from splitting the braces at their commas into
    // further macro arguments.
    EXPECT_EQ(out[0], (ordered_json{{"file", "src/app.ts"}, {"line", 3}, {"text", c.text}}));
  }
}

TEST(Todos, CutsAtNinetyCharactersAndReadsOnlySourceFiles) {
  TempDir t;
  // The cut counts code points: 86 of them, then blanks right at the cut.
  std::string accents;
  for (int i = 0; i < 81; ++i) accents += "\xC3\xA9";
  t.write("src/long.py", "x\r# TODO " + accents + "    and more\r");
  t.write("notes.md", "TODO: not read\n");
  t.write("src/UP.PY", "TODO: not read\n");
  const auto out = check_todos(
      graph(ordered_json::array({file_node("notes.md"), file_node("src/UP.PY"), file_node("src/long.py"),
                                 file_node("src/gone.py"), file_node("../x.py")})),
      t.path());
  // The Markdown file and the upper-case suffix are not read, and the missing file and the one
  // outside the root add no entry and raise no error.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["line"], 2);
  EXPECT_EQ(out[0]["text"], "TODO " + accents);
}

TEST(Todos, KeepsTheFirstFortyInGraphOrder) {
  TempDir t;
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "// TODO item " + std::to_string(i) + "\n";
  t.write("b.go", thirty);
  t.write("a.go", thirty);
  const auto out = check_todos(graph(ordered_json::array({file_node("b.go"), file_node("a.go")})), t.path());
  ASSERT_EQ(out.size(), 40u);
  EXPECT_EQ(out[29]["file"], "b.go");
  EXPECT_EQ(out[30], J(R"({"file": "a.go", "line": 1, "text": "TODO item 0"})"));
  EXPECT_EQ(out[39]["line"], 10);
}

// ---------------------------------------------------- missing error handling


TEST(MissingErrorHandling, BodyNeedsAnOutsideCallAndNoHandlingWord) {
  // Handling words count as whole words in any case: "Try" prevents a report, but "retry", "_try",
  // "Exception" and "catcher" do not. The call is matched more loosely: "prefetch (x)" counts,
  // through the "fetch" inside it and despite the blank.
  const struct {
    const char* body;
    bool reported;
  } cases[] = {
      {"const r = fetch(url)", true},
      {"try { fetch(url) } finally {}", false},
      {"fetch(url).catch(log)", false},
      {"requests.post(x); retry(3)", true},
      {"prefetch (x) // trying, _try, Exception, catcher, rescued", true},
      {"Axios.Get(u)", true},
      {"FETCH(u)  # Try again", false},
      {"r = urllib.request.urlopen(u)\nexcept: pass", false},
      {"stub.rpc(x)", true},
      {"grpc.dial(x)", true},
      {"compute(x)", false},
  };
  TempDir t;
  for (const auto& c : cases) {
    t.write("svc/a.py", std::string("head\n") + c.body + "\n");
    const auto out =
        check_missing_error_handling(graph(ordered_json::array({ranged("svc/a.py", "f", 2, 3)})), t.path());
    EXPECT_EQ(out.size(), c.reported ? 1u : 0u) << c.body;
  }
}

TEST(MissingErrorHandling, LineRangesAreClampedToTheFile) {
  TempDir t;
  std::string text;
  for (int i = 1; i <= 15; ++i) text += i == 1 || i == 12 ? "fetch(u)\n" : "x\n";
  t.write("a.ts", text);
  const struct {
    ordered_json start, end;
    int line;  // 0: no entry
  } cases[] = {
      {10, 20, 10}, {0, 3, 1}, {kAbsent, kAbsent, 1}, {nullptr, 2, 1}, {12, kAbsent, 12},
      {11, kAbsent, 0}, {16, 30, 0}, {13, 12, 0}, {-3, 2, 0}, {1.5, 4, 0}, {"1", 4, 0},
  };
  for (const auto& c : cases) {
    const auto out =
        check_missing_error_handling(graph(ordered_json::array({ranged("a.ts", "f", c.start, c.end)})), t.path());
    if (c.line == 0) {
      EXPECT_EQ(out, J("[]")) << c.start << ".." << c.end;
    } else {
      EXPECT_EQ(out, (ordered_json::array({{{"file", "a.ts"}, {"symbol", "f"}, {"line", c.line}}}))) << c.start;
    }
  }
}

TEST(MissingErrorHandling, ScannerFormAndTheLimitOfTwentyFive) {
  TempDir t;
  t.write("src/api.ts", "export async function load() {\n  return fetch('/x')\n}\n");
  const auto g = J(R"({"nodes": [
      {"id": "src/api.ts::load", "kind": "symbol", "path": "src/api.ts", "name": "load", "line_start": 0, )"
      R"("line_end": 2},
      {"id": "src/Api.TS::x", "kind": "symbol", "file": "src/Api.TS", "name": "x", "line_start": 1, "line_end": 3}]})");
  EXPECT_EQ(check_missing_error_handling(g, t.path()), J(R"([{"file": "src/api.ts", "symbol": "load", "line": 1}])"));

  // Each symbol covers one line with its own call, so all 30 qualify. The first 25 in graph order
  // stay, and f25 is the last of them.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "fetch(" + std::to_string(i) + ")\n";
  t.write("m.js", many);
  ordered_json nodes = ordered_json::array();
  for (int i = 1; i <= 30; ++i) nodes.push_back(ranged("m.js", "f" + std::to_string(i), i, i));
  const auto out = check_missing_error_handling(graph(nodes), t.path());
  ASSERT_EQ(out.size(), 25u);
  EXPECT_EQ(out[24]["symbol"], "f25");
}
