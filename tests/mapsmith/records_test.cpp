/*
 * Pins the exact JSON a graph is written as, and the rules for dropping repeated edges and for
 * turning paths into file ids. Key order and escapes are compared as text, so a harmless-looking
 * change to the writer fails here. Each test builds its own input, and only the path test touches
 * the disk.
 */
#include "corvane/mapsmith/graph_format/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/common/json/json.hpp"
#include "support/fixture.hpp"

using namespace corvane::mapsmith;

TEST(Node, FileKindChoosesTheNineKeyLayoutAnythingElseTheThirteen) {
  Node n{.id = "a.ts", .kind = "file", .path = "a.ts", .ext = ".ts", .size = 3, .keywords = {"abc"}};
  n.name = "ignored";
  n.line_end = 9;
  // Parsing into ordered_json keeps the keys as written; plain json would sort them and hide a
  // change of order.
  const auto keys = [](const Node& node) {
    InfoGraph g;
    g.nodes.push_back(node);
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(graph_to_json(g))["nodes"][0];
    std::string out;
    for (auto it = j.begin(); it != j.end(); ++it) out += it.key() + ",";
    return out;
  };
  EXPECT_EQ(keys(n), "id,kind,path,ext,size,keywords,content,summary,file_hash,");
  // "File" and the empty kind get the symbol layout, so the match on "file" is exact and
  // case-sensitive.
  for (const char* kind : {"symbol", "File", ""}) {
    n.kind = kind;
    EXPECT_EQ(keys(n),
              "id,kind,path,ext,size,keywords,symbol_type,name,line_start,line_end,body_hash,confidence,exported,");
  }
}

TEST(Graph, WritesTheIndentedDocumentInKeyOrder) {
  InfoGraph g;
  g.root = "/p";
  g.nodes.push_back(Node{.id = "a.md", .kind = "file", .path = "a.md", .ext = ".md", .size = 2, .keywords = {}});
  g.nodes.back().content = "\xC3\xA9";
  g.node_count = g.file_count = 1;
  EXPECT_EQ(graph_to_json(g),
            "{\n  \"root\": \"/p\",\n  \"node_count\": 1,\n  \"edge_count\": 0,\n  \"file_count\": 1,\n"
            "  \"symbol_count\": 0,\n  \"nodes\": [\n    {\n      \"id\": \"a.md\",\n      \"kind\": \"file\",\n"
            "      \"path\": \"a.md\",\n      \"ext\": \".md\",\n      \"size\": 2,\n      \"keywords\": [],\n"
            "      \"content\": \"\\u00e9\",\n      \"summary\": \"\",\n      \"file_hash\": \"\"\n    }\n  ],\n"
            "  \"edges\": []\n}");
}

TEST(DedupeEdges, KeepsFirstOccurrenceInOrder) {
  // The third edge repeats the first in all three fields and goes; the fourth differs only in its
  // relation and stays, at index 2.
  const std::vector<EdgeRecord> in = {{"a", "b", "imports"}, {"a", "c", "imports"}, {"a", "b", "imports"},
                                      {"a", "b", "requires"}};
  const auto out = dedupe_edges(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].rel, "requires");
  EXPECT_TRUE(dedupe_edges({}).empty());
}

TEST(Rel, FileIdsInsideAndOutsideTheRoot) {
  meshlore_test::TempDir t;
  t.write("proj/src/a.ts", "");
  t.write("outside/x.ts", "");
  std::filesystem::create_directory_symlink(t / "proj/src", t / "proj/alias");
  std::filesystem::create_symlink(t / "outside/x.ts", t / "proj/x.ts");
  EXPECT_EQ(rel(t / "proj/src/a.ts", t / "proj"), "src/a.ts");
  EXPECT_EQ(rel(t / "proj/alias/a.ts", t / "proj"), "src/a.ts");
  EXPECT_EQ(rel(t / "proj/x.ts", t / "proj"), "../outside/x.ts");
  // No top.md was written, so an id must also come out for a path that does not exist.
  EXPECT_EQ(rel(t / "proj/src/../top.md", t / "proj"), "top.md");
}
