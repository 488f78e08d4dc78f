#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/kx/graph.hpp"

namespace corvane::kx {
namespace {

using nlohmann::ordered_json;

const char* kStored = R"({
  "root": "/p",
  "node_count": 3,
  "nodes": [
    {"id": "a.py", "kind": "file", "content": "line \"one\"\n\u00e9\ud83d\ude00 \\ end", "summary": "S"},
    {"id": "b.py", "content": 7},
    "odd",
    {"id": "c.py", "content": "second", "content": "again"}
  ],
  "edges": [{"from": "a.py", "to": "b", "rel": "imports"}],
  "extra": {"nested": [1, 2.5, null, true]}
})";

TEST(GraphParse, HoldsBackContentButGivesNodesAsStored) {
  const Graph g = Graph::parse(kStored);
  const ordered_json full = ordered_json::parse(kStored);
  ASSERT_EQ(g.nodes().size(), 4u);
  // Ranking never sees the text; key order stays.
  EXPECT_FALSE(g.nodes()[0]["content"].is_string());
  EXPECT_EQ(g.nodes()[0].begin().key(), "id");
  EXPECT_EQ(g.nodes()[0]["summary"], "S");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.node_as_stored(i).dump(), full["nodes"][i].dump()) << i;
  EXPECT_EQ(g.to_json().dump(), full.dump());
  EXPECT_EQ(g.edges(), full["edges"]);
}

TEST(GraphParse, ByteOrderMarkAndEmptyLists) {
  const Graph g = Graph::parse("\xEF\xBB\xBF{\"nodes\": [], \"edges\": []}");
  EXPECT_TRUE(g.nodes().empty());
  EXPECT_TRUE(Graph::parse("{}").edges().empty());
}

TEST(GraphParse, Failures) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"[]", "found list"},
      {"null", "found null"},
      {"\"x\"", "found text"},
      {"", "invalid JSON"},
      {"{", "invalid JSON"},
      {"{\"nodes\": [{\"content\": \"a\\qb\"}]}", "invalid JSON"},
      {"{\"nodes\": [{\"content\": \"a\tb\"}]}", "invalid JSON"},
      {"{\"nodes\": [{\"content\": \"open}]}", "invalid JSON"},
      {"{\"nodes\": [{\"id\": tru}]}", "invalid JSON"},
      {"{\"a\": 1} x", "invalid JSON"},
      {"{\"a\": 1,}", "invalid JSON"},
      {"{\"a\": \xEF\xBB\xBF" "1}", "invalid JSON"},
      {"{\"nodes\": [{\"content\": \"\xff\"}]}", "UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      Graph::parse(c.text);
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.text << " -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace corvane::kx
