/*
 * Builds small projects in a temporary folder, scans them in memory and checks the resulting
 * nodes, counts and edges. Most tests follow one path: files are written under "p", scan() turns
 * the folder into an InfoGraph, and nodes are looked up by their path relative to that root. The
 * last test goes a level lower and compares the streamed scan with a walk that feeds scan_file()
 * one index at a time. Each test owns its folder, so no state passes between them.
 */
#include "corvane/mapsmith/scan.hpp"

#include <gtest/gtest.h>

#include <map>

#include "corvane/common/md5.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "support/fixture.hpp"
#include "support/graph_files.hpp"

using namespace corvane::mapsmith;

namespace {
// Returns a pointer into g.nodes, so the graph must outlive it and stay unchanged; null means no
// file node has that id, and symbol nodes are passed over.
const Node* find_node(const InfoGraph& g, const std::string& id) {
  for (const auto& n : g.nodes)
    if (n.id == id && n.kind == "file") return &n;
  return nullptr;
}
}  // namespace

TEST(Scan, SizeLimitAndDecoding) {
  meshlore_test::TempDir t;
  // The size limit is inclusive: 300000 bytes are kept, one more leaves the file out of both the
  // nodes and file_count.
  t.write("p/limit.md", std::string(300000, 'a'));
  t.write("p/over.md", std::string(300001, 'a'));
  // Decoding turns both CRLF and a lone CR into a newline and drops the invalid byte 0xFF, which
  // leaves exactly the text of lf.md and hence the same hash.
  t.write("p/crlf.md", "one\r\ntwo\rthree\xFF\n");
  t.write("p/lf.md", "one\ntwo\nthree\n");
  const InfoGraph g = scan(t / "p");
  EXPECT_TRUE(find_node(g, "limit.md"));
  EXPECT_FALSE(find_node(g, "over.md"));
  const Node* crlf = find_node(g, "crlf.md");
  const Node* lf = find_node(g, "lf.md");
  ASSERT_TRUE(crlf && lf);
  EXPECT_EQ(crlf->content, "one\ntwo\nthree\n");
  EXPECT_EQ(crlf->file_hash, lf->file_hash);
  EXPECT_EQ(crlf->file_hash, corvane::md5::hex8("one\ntwo\nthree\n"));
  // The decoded text has 14 bytes; the second line-end byte of the CRLF and the 0xFF make it 16.
  EXPECT_EQ(crlf->size, 16);  // bytes on disk
  EXPECT_EQ(find_node(g, "limit.md")->content.size(), 24000u);
  EXPECT_EQ(g.file_count, 3);
  EXPECT_EQ(g.root, t / "p");
}

TEST(Scan, ContentCutCountsCodePoints) {
  meshlore_test::TempDir t;
  std::string s;
  // Each character takes two bytes, so 24001 of them are 48002 bytes; cutting at 24000 characters
  // leaves 48000, where a cut by bytes would leave 24000.
  for (int i = 0; i < 24001; ++i) s += "\xC3\xA9";
  t.write("p/wide.md", s);
  const InfoGraph g = scan(t / "p");
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0].content.size(), 48000u);
}

TEST(Scan, ExtensionIsLowerCasedAndFifoSkipped) {
  meshlore_test::TempDir t;
  t.write("p/App.TS", "export function go() {}\n");
  // The name has an accepted extension, so only the file type can rule it out; opening a FIFO to
  // read would normally block until a writer came.
  ASSERT_EQ(::mkfifo((t / "p/pipe.md").c_str(), 0644), 0);
  const InfoGraph g = scan(t / "p");
  ASSERT_EQ(g.file_count, 1);
  EXPECT_EQ(g.nodes[0].ext, ".ts");
}

TEST(Scan, ReuseKeepsPreviousFieldsOnlyWhenTheHashMatches) {
  meshlore_test::TempDir t;
  t.write("p/same.md", "# same\n");
  t.write("p/changed.md", "# new\n");
  ExistingNodes prior;
  // The size and content disagree with the disk on purpose: seeing them in the result proves they
  // came from the prior node. The hash is the one field that must match.
  prior["same.md"] = PriorNode{.id = "same.md", .kind = "file", .path = "same.md", .ext = ".md", .size = 999,
                               .keywords = std::vector<std::string>{"kept"}, .content = "old content",
                               .summary = "old summary", .file_hash = corvane::md5::hex8("# same\n")};
  prior["changed.md"] = PriorNode{.id = "changed.md", .summary = "stale", .file_hash = "00000000"};
  const InfoGraph g = scan(t / "p", &prior);
  const Node* same = find_node(g, "same.md");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->size, 999);
  EXPECT_EQ(same->content, "old content");
  EXPECT_EQ(same->summary, "old summary");
  EXPECT_EQ(same->keywords, std::vector<std::string>{"kept"});
  EXPECT_NE(find_node(g, "changed.md")->summary, "stale");
  EXPECT_EQ(find_node(g, "changed.md")->content, "# new\n");

  // Right hash but missing fields: the fallbacks apply.
  ExistingNodes sparse;
  // With no id stored, the node takes its own; keywords and summary stay empty, while content and
  // size come from the file (7 bytes).
  sparse["same.md"] = PriorNode{.file_hash = corvane::md5::hex8("# same\n")};
  const InfoGraph g2 = scan(t / "p", &sparse);
  const Node* s2 = find_node(g2, "same.md");
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->id, "same.md");
  EXPECT_TRUE(s2->keywords.empty());
  EXPECT_EQ(s2->summary, "");
  EXPECT_EQ(s2->content, "# same\n");
  EXPECT_EQ(s2->size, 7);
}

TEST(Scan, SymbolRecordsBecomeNodesAndContainsEdges) {
  std::vector<Node> nodes;
  std::vector<EdgeRecord> edges;
  SymbolRecord r{.id = "a.ts::go", .symbol_type = "utility", .name = "go", .line_start = 10, .line_end = 10,
                 .body_hash = "abcd1234", .confidence = "medium", .exported = false, .keywords = {}};
  append_symbol_nodes(nodes, edges, {r}, "a.ts", ".ts");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].size, 1);
  EXPECT_EQ(nodes[0].kind, "symbol");
  EXPECT_EQ(nodes[0].path, "a.ts");
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0], (EdgeRecord{"a.ts", "a.ts::go", "contains"}));
}

TEST(Scan, EmptyRootGivesEmptyGraph) {
  meshlore_test::TempDir t;
  // The folder was never created: a missing root gives an empty graph, not an exception.
  const InfoGraph g = scan(t / "nothing");
  EXPECT_EQ(g.node_count + g.edge_count + g.file_count + g.symbol_count, 0);
}

// The streamed scan hands a file's read buffer to its node and takes it back
// for the next file: whatever the order of large and small files, each node's
// content is its own file's text, cut where the content limit says, and the
// nodes agree with a scan that reads each file by its full path.
TEST(Scan, ReadBufferPassesFromFileToFileIntact) {
  meshlore_test::TempDir t;
  std::map<std::string, std::string> want;
  // Records the content expected after decoding and cutting, which can differ from the text
  // written.
  const auto put = [&](const std::string& id, const std::string& text, const std::string& content) {
    t.write("p/" + id, text);
    want[id] = content;
  };
  put("big.md", std::string(30000, 'a'), std::string(24000, 'a'));
  put("small.md", "b\n", "b\n");
  put("d1/huge.md", std::string(200000, 'c'), std::string(24000, 'c'));
  put("d1/tiny.md", "d", "d");
  put("d1/crlf.md", std::string(5000, 'e') + "\r\n", std::string(5000, 'e') + "\n");
  std::string wide;
  for (int i = 0; i < 25000; ++i) wide += "\xC3\xA9";
  // 25000 two-byte characters are cut to 24000, hence 48000 bytes.
  put("d2/wide.md", wide, wide.substr(0, 48000));
  put("d2/empty.md", "", "");
  put("d2/after.md", "# after the wide one\n", "# after the wide one\n");

  std::map<std::string, std::string> seen;
  // The content is copied out inside the callback because the scan takes the buffer back for the
  // next file.
  scan_each_file(t / "p", nullptr, [&](ScannedFile& file) { seen[file.file.id] = file.file.content; });
  EXPECT_EQ(seen, want);

  const std::string root = t / "p";
  // Read inside its folder, a walked file is the file read by its full path.
  ScanContext walked_ctx{root, corvane::paths::resolve(root)};
  ScanContext path_ctx{root, corvane::paths::resolve(root)};
  const ProjectFiles walked = walk_project(root);
  ASSERT_EQ(walked.files.size(), want.size());
  // Declared outside the loop so that every scan_file() call reuses the same object, where text
  // left over from a longer file would show up.
  ScannedFile file;
  for (std::size_t i = 0; i < walked.files.size(); ++i) {
    ASSERT_TRUE(scan_file(walked_ctx, walked, i, file));
    std::string text;
    int64_t size = 0;
    ASSERT_TRUE(meshlore_test::read_project_file(walked.files[i].path, text, size));
    EXPECT_EQ(file.file.id, path_ctx.file_id(walked.files[i].path));
    EXPECT_EQ(file.file.content, want.at(file.file.id));
    EXPECT_EQ(file.file.content, corvane::text::cp_prefix(text, MAX_CONTENT_CHARS));
    // The hash covers the whole decoded text, not the cut content: for big.md, 30000 characters
    // rather than 24000.
    EXPECT_EQ(file.file.file_hash, corvane::md5::hex8(text));
    EXPECT_EQ(file.file.size, size);
  }
}
