// The side-by-side report against the graph scanner.
#include "corvane/mapsmith_ast/compare.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/common/text/text.hpp"
#include "support/fixture.hpp"

namespace ast = corvane::mapsmith_ast;
using corvane::mapsmith::InfoGraph;
using corvane::mapsmith::Node;
using meshlore_test::read_file;
using meshlore_test::TempDir;

namespace {

// Runs the comparison report end to end against temporary folders and checks the printed text and
// the saved graph files. The graph scanner reaches `compare` as a provider function, so the tests
// swap in one that returns nothing or one whose scan gives a fixed graph. With a fixed graph, the
// right-hand column, the breakdown and the "only by" lists have known values, while the
// syntax-tree side really scans a small Python file. Scan times vary from run to run, so they are
// matched by pattern or left out of the compared text. The last test pins how ids are quoted in
// those lists.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  for (auto piece : corvane::text::split(s, "\n")) out.emplace_back(piece);
  return out;
}

// Built by appending because the rule character takes several bytes in UTF-8, and the fill
// constructor of `std::string` can only repeat a single `char`.
std::string heavy() {
  std::string s;
  for (int i = 0; i < 60; ++i) s += "═";
  return s;
}
// The default of 60 matches the heavy rule; the symbol breakdown uses a narrower rule of 55.
std::string light(int n = 60) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "─";
  return s;
}

// An empty optional is how a provider says that no graph scanner is available; `compare` then
// prints its warning and leaves the second column as dashes.
std::optional<ast::GraphScanner> missing() { return std::nullopt; }

// A graph scanner whose scan returns a fixed graph: symbols of two types, one
// shared with the syntax-tree side and six of its own.
InfoGraph fixed_regex_graph(const std::string& root, const corvane::mapsmith::ExistingNodes*,
                            const corvane::mapsmith::OwnFiles*) {
  // Counts and nodes are filled in separately, so a change to the node list must be carried over
  // to the counts below by hand.
  InfoGraph g;
  g.root = root;
  auto symbol = [&](const std::string& id, const std::string& type) {
    Node n;
    n.id = id;
    n.kind = "symbol";
    n.symbol_type = type;
    g.nodes.push_back(n);
  };
  Node file;
  file.id = "a.py";
  file.kind = "file";
  g.nodes.push_back(file);
  symbol("a.py::shared", "utility");
  // Six ids, because the report names at most five and gives the full total beside them. The
  // fourth holds an apostrophe, so the printed list must switch to double quotes for that entry
  // alone.
  for (const char* id : {"a.py::r1", "a.py::r2", "a.py::r3", "a.py::it's", "a.py::r5", "a.py::r6"})
    symbol(id, "api_route");
  g.file_count = 1;
  g.symbol_count = 7;
  g.node_count = 8;
  // No edges are added to the graph, so the 42 in the report and in the saved file can only come
  // from this field.
  g.edge_count = 42;
  return g;
}

// Only the scan function is set, which is enough for `compare`; the two symbol extractors keep
// their defaults.
std::optional<ast::GraphScanner> fixed() { return ast::GraphScanner{.scan = &fixed_regex_graph}; }

}  // namespace

TEST(Compare, WithoutTheGraphScannerTheSyntaxTreeSideStandsAlone) {
  TempDir dir;
  const std::string root = dir.mkdir("shop");
  dir.write("shop/a.py", "def shared():\n    pass\n");
  // An old second graph is put in place first, so the test can show that a run without the scanner
  // neither rewrites nor removes it.
  dir.write("out/info_graph_regex.json", "left alone");
  std::ostringstream out;
  ast::compare(root, dir / "out/info_graph.json", dir / "out/info_graph_regex.json", out, ast::languages(), missing);
  const auto lines = lines_of(out.str());
  // The report closes with a blank line. Splitting on the newline gives one empty piece for that
  // line and another for what follows the final newline, hence two empty entries at the end.
  const std::vector<std::string> expected = {
      "",
      heavy(),
      "  Comparing AST vs Regex on: shop",
      heavy(),
      "  [warn] Original mapsmith not found — skipping regex comparison",
      "",
      light(),
      "  Metric" + std::string(29, ' ') + " " + std::string(7, ' ') + "AST " + std::string(5, ' ') + "Regex",
      light(),
      "SCAN TIME",
      "  Files indexed                                1          -",
      "  Symbols extracted                            1          -",
      "  Edges (imports/refs)                         1          -",
      "",
      "  AST graph:   " + (dir / "out/info_graph.json"),
      "",
      ""};
  ASSERT_EQ(lines.size(), expected.size()) << out.str();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // This entry is a marker, not expected text. The measured time may be any number with two
    // decimals, but the other column must be exactly 0.00, padded to its ten-character width,
    // since nothing was scanned there.
    if (expected[i] == "SCAN TIME") {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(  Scan time \(s\) +\d+\.\d\d {7}0\.00)"))) << lines[i];
    } else {
      EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    }
  }
  EXPECT_EQ(read_file(dir / "out/info_graph_regex.json"), "left alone");
  EXPECT_NE(read_file(dir / "out/info_graph.json").find("\"ast_mode\": true"), std::string::npos);
}

TEST(Compare, BreakdownAndSamplesAgainstTheGraphScanner) {
  TempDir dir;
  dir.write("p/a.py", "def shared():\n    pass\n\ndef only_tree():\n    pass\n");
  std::ostringstream out;
  ast::compare(dir / "p", dir / "g.json", dir / "r.json", out, ast::languages(), fixed);
  const std::string report = out.str();
  // The tail starts just below the scan time, so all of it is fixed text. The tree side finds
  // `shared` and `only_tree`, the fixed graph has `shared` and six others, so the differences are
  // 1 and 6. Types are listed alphabetically, with 0 where one side has none.
  const std::string expected_tail =
      "  Files indexed                                1          1\n"
      "  Symbols extracted                            2          7\n"
      "  Edges (imports/refs)                         2         42\n"
      "\n"
      "  Symbol breakdown:\n"
      "  Type                                       AST      Regex\n"
      "  " + light(55) + "\n"
      "  api_route                                    0          6\n"
      "  use_case                                     2          0\n"
      "  utility                                      0          1\n"
      "\n"
      "  Symbols found ONLY by AST (1 total): ['a.py::only_tree']\n"
      "  Symbols found ONLY by Regex (6 total): ['a.py::r1', 'a.py::r2', 'a.py::r3', \"a.py::it's\", 'a.py::r5']\n"
      "\n"
      "  AST graph:   " + (dir / "g.json") + "\n"
      "  Regex graph: " + (dir / "r.json") + "\n"
      "\n";
  // Must stop the test here: with a shorter report the unsigned subtraction below would wrap round
  // and `substr` would throw instead of showing the difference.
  ASSERT_GE(report.size(), expected_tail.size());
  EXPECT_EQ(report.substr(report.size() - expected_tail.size()), expected_tail) << report;
  EXPECT_EQ(report.find("[warn]"), std::string::npos);
  const std::string regex_graph = read_file(dir / "r.json");
  EXPECT_NE(regex_graph.find("\"edge_count\": 42"), std::string::npos);
  // The mode marker belongs to the syntax-tree graph alone, so a reader of the two files can tell
  // them apart.
  EXPECT_EQ(regex_graph.find("ast_mode"), std::string::npos);
}

TEST(Compare, AMissingOutputFolderFailsAfterTheHeading) {
  TempDir dir;
  std::ostringstream out;
  // Neither the scanned root nor the output folder exists. Any exception type passes; what matters
  // is that the heading was already in the stream when the call failed.
  EXPECT_ANY_THROW(ast::compare(dir / "none", dir / "missing/g.json", dir / "missing/r.json", out, ast::languages(),
                                missing));
  EXPECT_NE(out.str().find("  Comparing AST vs Regex on: none\n"), std::string::npos);
}

TEST(Compare, QuotedIdsAsAListDisplayShowsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.py::f", "'a.py::f'"},
      {"a.py::it's", "\"a.py::it's\""},
      {"a'b\"c", "'a\\'b\"c'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\there", "'tab\\there'"},
      {"bell\x07", "'bell\\x07'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"a\xcc\x80 \xe4\xb8\xad", "'a\xcc\x80 \xe4\xb8\xad'"},  // a combining mark, a space, a CJK letter
      {"smile\xf0\x9f\x98\x80", "'smile\xf0\x9f\x98\x80'"},
      {"del\x7f", "'del\\x7f'"},
      {"nel\xc2\x85", "'nel\\x85'"},
      // Separators other than the ASCII space.
      {"no\xc2\xa0" "break", "'no\\xa0break'"},
      {"ideo\xe3\x80\x80space", "'ideo\\u3000space'"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "'line\\u2028para\\u2029'"},
      // Format characters.
      {"zero\xe2\x80\x8bwidth", "'zero\\u200bwidth'"},
      {"soft\xc2\xadhyphen", "'soft\\xadhyphen'"},
      {"\xef\xbb\xbf" "bom", "'\\ufeffbom'"},
      {"tag\xf3\xa0\x80\x81", "'tag\\U000e0001'"},
      // Private use and unassigned code points, in and beyond the first plane.
      {"pua\xee\x80\x80", "'pua\\ue000'"},
      {"pua\xf3\xb0\x80\x80", "'pua\\U000f0000'"},
      {"unassigned\xcd\xb8", "'unassigned\\u0378'"},
      {"last\xf4\x8f\xbf\xbf", "'last\\U0010ffff'"},
  };
  for (const auto& [id, shown] : cases) EXPECT_EQ(ast::quoted_id(id), shown) << id;
}
