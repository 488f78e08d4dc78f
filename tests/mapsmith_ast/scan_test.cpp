// The syntax-tree scan of small projects: nodes, edges, reuse and the flag.
#include "corvane/mapsmith_ast/scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvane/mapsmith_ast/syntax.hpp"
#include "support/fixture.hpp"
#include "support/threads_setting.hpp"

namespace ast = corvane::mapsmith_ast;
using corvane::mapsmith::EdgeRecord;
using corvane::mapsmith::ExistingNodes;
using corvane::mapsmith::Node;
using corvane::mapsmith::PriorNode;
using meshlore_test::TempDir;

namespace {

// Scans small projects written into temporary folders and checks the resulting graph: its nodes,
// edges, counts, reused fields and grammar flag. The helpers flatten nodes and edges into strings
// in graph order, so a test can look for one entry, check what stands next to it or compare two
// scans whole. One test feeds a hash from a first scan into a second, and the last compares
// tree-sitter's allocations for a scan with those of a single parse. A temporary folder has to
// stay alive until its scan is done.
std::vector<std::string> node_ids(const ast::AstGraph& g) {
  std::vector<std::string> ids;
  for (const Node& n : g.graph.nodes) ids.push_back(n.kind + " " + n.id);
  return ids;
}

// Repeated edges are kept, so callers can count them. The target of an import is the module text,
// as in "a.ts imports y", not the path of a file.
std::vector<std::string> edge_list(const ast::AstGraph& g) {
  std::vector<std::string> out;
  for (const EdgeRecord& e : g.graph.edges) out.push_back(e.from + " " + e.rel + " " + e.to);
  return out;
}

// Gives the first match or null. The pointer leads into g, so it is valid only while that graph
// lives and its node list is unchanged.
const Node* file_node(const ast::AstGraph& g, const std::string& id) {
  for (const Node& n : g.graph.nodes)
    if (n.kind == "file" && n.id == id) return &n;
  return nullptr;
}

// Files in one folder only, so walk order is the listing order of one folder;
// tests that care about order use separate folders.
std::string project_with_peers(const TempDir& dir) {
  dir.write("api/routes.ts",
            "import { h } from './handlers';\nimport { h } from './handlers';\n"
            "export function getUser() {\n  return 1;\n}\n");
  dir.write("api/middleware.py", "import os\n\ndef check_token():\n    pass\n");
  dir.write("docs/guide.md", "# Guide\nimport os\nfunction notASymbol() {}\n");
  return dir.path();
}

}  // namespace

TEST(AstScan, EmptyProject) {
  TempDir dir;
  // The null entry stands for a scan without grammars and is swapped for an empty set below, so
  // both kinds run through the same checks.
  for (const auto* langs : {&ast::languages(), static_cast<const ast::Languages*>(nullptr)}) {
    const ast::Languages none{};
    const ast::AstGraph g = ast::scan(dir.path(), nullptr, langs ? *langs : none);
    EXPECT_EQ(g.graph.node_count + g.graph.edge_count + g.graph.file_count + g.graph.symbol_count, 0);
    EXPECT_TRUE(g.graph.nodes.empty());
    // The flag follows the grammars given, not the files found: it is true even for an empty
    // project.
    EXPECT_EQ(g.ast_mode, langs != nullptr);
    EXPECT_EQ(g.graph.root, dir.path());
  }
}

TEST(AstScan, NodesEdgesAndPeersOfAProject) {
  TempDir dir;
  const ast::AstGraph g = ast::scan(project_with_peers(dir));
  const auto ids = node_ids(g);
  // A file node comes right before its own symbols.
  const auto routes = std::find(ids.begin(), ids.end(), "file api/routes.ts");
  ASSERT_NE(routes, ids.end());
  EXPECT_EQ(*(routes + 1), "symbol api/routes.ts::getUser");
  const auto py = std::find(ids.begin(), ids.end(), "file api/middleware.py");
  ASSERT_NE(py, ids.end());
  EXPECT_EQ(*(py + 1), "symbol api/middleware.py::check_token");
  // Markdown gets its file node and pattern edges, never symbols.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "file docs/guide.md"), ids.end());
  EXPECT_EQ(g.graph.symbol_count, 2);
  EXPECT_EQ(g.graph.file_count, 3);
  EXPECT_EQ(g.graph.node_count, 5);
  EXPECT_TRUE(g.ast_mode);

  const auto edges = edge_list(g);
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "api/routes.ts imports ./handlers"), 1);
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "docs/guide.md imports os"), 1);
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "api/routes.ts contains api/routes.ts::getUser"), 1);
  // The peer edges close the list.
  ASSERT_GE(edges.size(), 2u);
  // Taken from the very end, so no other edge may follow the peer pair. Which file leads depends
  // on the order in which the folder lists them, hence the two accepted orders.
  const std::vector<std::string> tail(edges.end() - 2, edges.end());
  EXPECT_TRUE(tail == (std::vector<std::string>{"api/routes.ts structural_peer api/middleware.py",
                                                "api/middleware.py structural_peer api/routes.ts"}) ||
              tail == (std::vector<std::string>{"api/middleware.py structural_peer api/routes.ts",
                                                "api/routes.ts structural_peer api/middleware.py"}));
  EXPECT_EQ(g.graph.edge_count, static_cast<int64_t>(edges.size()));

  const Node* ts = file_node(g, "api/routes.ts");
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->path, "api/routes.ts");
  EXPECT_EQ(ts->ext, ".ts");
  // Two import lines of 32 bytes, then lines of 28, 12 and 2, newlines included: 64 + 42 = 106.
  // Editing the text in project_with_peers changes this number.
  EXPECT_EQ(ts->size, 106);  // bytes on disk
  EXPECT_EQ(ts->file_hash.size(), 8u);
  // A fresh node gets this scanner's keywords and summary.
  EXPECT_EQ(ts->keywords, (std::vector<std::string>{"getuser", "get", "user"}));
  EXPECT_EQ(ts->summary, "import { h } from './handlers';. Handles api routes. Contains 1 function: getUser.");
}

TEST(AstScan, SizeLimitAndUnreadableFilesLeaveNoNodeAndNoPeer) {
  TempDir dir;
  // The limit itself is still allowed: exactly MAX_FILE_BYTES gives a node, one byte more does
  // not.
  dir.write("a/routes.ts", std::string(ast::MAX_FILE_BYTES, 'x'));
  dir.write("b/routes.ts", std::string(ast::MAX_FILE_BYTES + 1, 'x'));
  // A partner for b/routes.ts: a peer edge would appear if the oversized file still took part in
  // pairing.
  dir.write("b/middleware.ts", "x");
  dir.write("c/routes.ts", "x");
  const std::string locked = dir.write("c/middleware.ts", "x");
  ::chmod(locked.c_str(), 0);
  // Mode 0 does not stop a privileged user from reading, so the checks that need an unreadable
  // file run only if access really fails.
  const bool root_reads_anyway = ::access(locked.c_str(), R_OK) == 0;
  const ast::AstGraph g = ast::scan(dir.path());
  EXPECT_NE(file_node(g, "a/routes.ts"), nullptr);
  EXPECT_EQ(file_node(g, "b/routes.ts"), nullptr);
  for (const auto& e : edge_list(g)) EXPECT_EQ(e.find("b/routes.ts"), std::string::npos) << e;
  if (!root_reads_anyway) {
    EXPECT_EQ(file_node(g, "c/middleware.ts"), nullptr);
    // No peer edge may exist at all: folder a has one file, b lost its routes file and c its
    // middleware.
    for (const auto& e : edge_list(g)) EXPECT_EQ(e.find("structural_peer"), std::string::npos) << e;
  }
}

TEST(AstScan, ReuseKeepsKeywordsSummaryAndContentButRedoesSymbolsAndEdges) {
  TempDir dir;
  dir.write("src/a.ts", "import x from './x';\nexport function fresh() {}\n");
  dir.write("src/b.py", "def b():\n    pass\n");
  const ast::AstGraph first = ast::scan(dir.path());
  const Node* a = file_node(first, "src/a.ts");
  ASSERT_NE(a, nullptr);

  ExistingNodes prior;
  // The hash comes from the first scan, so it matches and the prior node is taken over. The size
  // of 7 differs from the real 48 bytes, which lets the check below tell a reused value from a
  // measured one.
  prior["src/a.ts"] = PriorNode{.id = "src/a.ts", .kind = "file", .path = "src/a.ts", .ext = ".ts", .size = 7,
                                .keywords = std::vector<std::string>{"kept"}, .content = std::nullopt,
                                .summary = "Kept summary.", .file_hash = a->file_hash};
  // This hash does not match the file's text, so the prior keywords and summary must be ignored
  // and the node built afresh.
  prior["src/b.py"] = PriorNode{.id = "src/b.py", .keywords = std::vector<std::string>{"stale"},
                                .summary = "Stale.", .file_hash = "00000000"};
  const ast::AstGraph second = ast::scan(dir.path(), &prior);
  const Node* reused = file_node(second, "src/a.ts");
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->keywords, std::vector<std::string>{"kept"});
  EXPECT_EQ(reused->summary, "Kept summary.");
  EXPECT_EQ(reused->size, 7);
  EXPECT_EQ(reused->content, a->content);  // missing content: taken from the text
  const Node* fresh = file_node(second, "src/b.py");
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->summary, "Stale.");
  // Symbols and import edges of the reused file come from its text as before.
  EXPECT_EQ(node_ids(second), node_ids(first));
  EXPECT_EQ(edge_list(second), edge_list(first));
}

TEST(AstScan, ReadTextDropsBadBytesAndReadsCrLfAsLf) {
  TempDir lf, crlf;
  lf.write("a.py", "def a():\n    pass\n");
  // Ten bytes per line with CR and LF, plus one byte that is not valid UTF-8: 21 on disk. After
  // cleaning, the text equals the other file's 18 bytes, so the hashes agree while the size stays
  // that of the raw file.
  crlf.write("a.py", "def a():\r\n    pass\r\n\xff");
  const ast::AstGraph g1 = ast::scan(lf.path()), g2 = ast::scan(crlf.path());
  ASSERT_NE(file_node(g1, "a.py"), nullptr);
  ASSERT_NE(file_node(g2, "a.py"), nullptr);
  EXPECT_EQ(file_node(g1, "a.py")->file_hash, file_node(g2, "a.py")->file_hash);
  EXPECT_EQ(file_node(g2, "a.py")->size, 21);
  // The last node is the function's, since a file node comes before its symbols and each project
  // has one file.
  EXPECT_EQ(g1.graph.nodes.back().body_hash, g2.graph.nodes.back().body_hash);
}

TEST(AstScan, WithoutGrammarsTheFallbackServesAndTheFlagSaysSo) {
  TempDir dir;
  dir.write("a.ts", "import x from 'y';\nexport function getUser() {}\n");
  dir.write("b.go", "package b\nfunc Run() {}\n");
  const ast::Languages none{};
  const ast::AstGraph g = ast::scan(dir.path(), nullptr, none);
  EXPECT_FALSE(g.ast_mode);
  const auto ids = node_ids(g);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "symbol a.ts::getUser"), ids.end());
  // The fallback gives no symbol for the Go function, while getUser above is found without a tree.
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "symbol b.go::Run"), ids.end());
  const auto edges = edge_list(g);
  EXPECT_NE(std::find(edges.begin(), edges.end(), "a.ts imports y"), edges.end());
  // The flag is expected as the last entry of the JSON object, right before the closing brace.
  EXPECT_NE(ast::graph_to_json(g).find("\"ast_mode\": false\n}"), std::string::npos);
}

// A file link gives its file's node again (its id is the file's own); a
// folder reached through a second path is walked once, so its files are not.
TEST(AstScan, AFileReachedTwiceKeepsBothNodesButNotRepeatedEdges) {
  const struct {
    const char* link;
    bool folder;
    // How often the node of real/a.py is expected: twice with a file link, once with a folder
    // link.
    int file_nodes;
  } cases[] = {{"again.py", false, 2}, {"again", true, 1}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("real/a.py", "import os\n\ndef a():\n    pass\n");
    if (c.folder)
      std::filesystem::create_directory_symlink(dir / "real", dir / c.link);
    else
      std::filesystem::create_symlink(dir / "real/a.py", dir / c.link);
    const ast::AstGraph g = ast::scan(dir.path());
    const auto ids = node_ids(g);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "file real/a.py"), c.file_nodes) << c.link;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "symbol real/a.py::a"), c.file_nodes) << c.link;
    EXPECT_EQ(g.graph.node_count, 2 * c.file_nodes) << c.link;
    EXPECT_EQ(g.graph.file_count, c.file_nodes) << c.link;
    const auto edges = edge_list(g);
    // Edges are merged even where nodes repeat: the file link gives four nodes but still these two
    // edges.
    EXPECT_EQ(edges, (std::vector<std::string>{"real/a.py imports os", "real/a.py contains real/a.py::a"})) << c.link;
  }
}

// One parse serves a file's imports and its symbols: a scan costs the
// tree-sitter allocations of a single parse of each file (and the cursors
// that walk its tree), not two.
TEST(AstScan, ParsesEachFileOnce) {
  const ast::Languages& langs = ast::languages();
  std::string py, ts, go = "package x\n\nimport \"fmt\"\n\n";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    py += "import m" + n + "\n\nclass C" + n + ":\n    def f(self):\n        return [1, 2, 3]\n\n";
    ts += "import { a" + n + " } from './m" + n + "';\nexport function f" + n + "(x: number) { return x * 2; }\n";
    go += "func F" + n + "(x int) int { return x * 2 }\n";
  }
  const struct {
    const char* name;
    const TSLanguage* grammar;
    const std::string& text;
  } cases[] = {{"a.py", langs.py, py}, {"a.ts", langs.ts, ts}, {"a.go", langs.go, go}};
  const meshlore_test::ThreadsSetting one_thread("1");  // the parse runs on this thread, where it is counted
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(c.name, c.text);
    uint64_t before = ast::tree_sitter_bytes_allocated();
    { const ast::SyntaxTree tree(c.grammar, c.text); }
    // The difference between two readings of the counter is the yardstick for this text. The tree
    // above lives in its own block, so it is gone before the scan is measured.
    const uint64_t one_parse = ast::tree_sitter_bytes_allocated() - before;
    before = ast::tree_sitter_bytes_allocated();
    const ast::AstGraph g = ast::scan(dir.path());
    const uint64_t scan = ast::tree_sitter_bytes_allocated() - before;
    EXPECT_GT(g.graph.symbol_count, 100);
    EXPECT_GE(scan, one_parse);
    // If one parse took 1000 bytes, the scan would have to stay below 1500, so a second parse, at
    // about 2000 in total, would fail. The half on top leaves room for the cursors.
    EXPECT_LT(scan, one_parse + one_parse / 2);
  }
}
