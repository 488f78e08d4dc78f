// The graph document and symbol index written while scanning must be the
// bytes the whole-graph writers produce from the same nodes and edges.
#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/fixture.hpp"
#include "support/graph_files.hpp"
#include "support/graph_stream_nodes.hpp"

using namespace corvane::mapsmith;

namespace {

struct FileScan {
  std::vector<Node> nodes;
  std::vector<EdgeRecord> edges;
};

Node file_node(const std::string& id, std::string content = "x") {
  Node n{.id = id, .kind = "file", .path = id, .ext = ".c", .size = 1, .keywords = {"k\xC3\xA9"}};
  n.content = std::move(content);
  n.summary = "summary of " + id;
  n.file_hash = "0badf00d";
  return n;
}

Node symbol_node(const std::string& file, const std::string& name, int64_t line) {
  Node n{.id = file + "::" + name, .kind = "symbol", .path = file, .ext = ".c", .size = 1, .keywords = {}};
  n.symbol_type = "function";
  n.name = name;
  n.line_start = n.line_end = line;
  n.body_hash = "12345678";
  n.confidence = "high";
  return n;
}

// Streams `files` and checks both written documents against the writers
// of a whole graph.
void expect_same_documents(const std::vector<FileScan>& files) {
  meshlore_test::TempDir t;
  GraphStream stream(t.path());
  InfoGraph whole;
  whole.root = "/project";
  std::vector<EdgeRecord> edges;
  for (const auto& f : files) {
    meshlore_test::add_nodes(stream, f.nodes, f.edges);
    whole.nodes.insert(whole.nodes.end(), f.nodes.begin(), f.nodes.end());
    edges.insert(edges.end(), f.edges.begin(), f.edges.end());
  }
  whole.edges = dedupe_edges(edges);
  for (const auto& n : whole.nodes) whole.symbol_count += n.kind == "symbol";
  whole.node_count = static_cast<int64_t>(whole.nodes.size());
  whole.file_count = whole.node_count - whole.symbol_count;
  whole.edge_count = static_cast<int64_t>(whole.edges.size());
  SymbolIndex index;
  index.put_symbols(whole.nodes);

  meshlore_test::write_graph_document(stream, t / "graph.json", "/project");
  meshlore_test::write_symbol_index(stream, t / "index.json");
  EXPECT_EQ(meshlore_test::read_file(t / "graph.json"), graph_to_json(whole));
  EXPECT_EQ(meshlore_test::read_file(t / "index.json"), index.to_json());
  EXPECT_EQ(stream.index_size(), index.size());
  const InfoGraph h = stream.header("/project");
  EXPECT_EQ(h.edge_count, whole.edge_count);
  EXPECT_EQ(h.file_count, whole.file_count);
}

}  // namespace

TEST(GraphStream, EmptyAndEdgelessGraphs) {
  expect_same_documents({});
  expect_same_documents({{{file_node("a.md")}, {}}, {{file_node("b.md")}, {}}});
}

TEST(GraphStream, RepeatedEdgesAndSymbolIdsKeepTheirFirstPlace) {
  // A file reached twice (through a link) repeats its id, its edges and its
  // symbols; a repeated symbol id takes the later values. Ids hold quotes,
  // escapes and non-ASCII text, as file names can.
  const std::string odd = "we\"ird\\: \": \xC3\xA9.c";
  Node later = symbol_node("a.c", "f", 40);
  later.confidence = "medium";
  const std::vector<FileScan> files = {
      {{file_node("a.c"), symbol_node("a.c", "f", 1), symbol_node("a.c", "g", 2), symbol_node("a.c", "f", 9)},
       {{"a.c", "stdio.h", "includes"}, {"a.c", "stdio.h", "includes"}, {"a.c", "a.c::f", "contains"},
        {"a.c", "a.c::g", "contains"}, {"a.c", "a.c::f", "contains"}}},
      {{file_node(odd), symbol_node(odd, "h", 3), symbol_node(odd, "\": x", 4)},
       {{odd, "a.c", "includes"}, {odd, odd + "::h", "contains"}, {"a.c", "stdio.h", "includes"}}},
      {{file_node("a.c"), later, symbol_node("a.c", "g", 2)},
       {{"a.c", "stdio.h", "includes"}, {"a.c", "a.c::f", "contains"}, {"a.c", "stdlib.h", "includes"}}},
  };
  expect_same_documents(files);
}

TEST(GraphStream, ScratchFilesLargerThanTheirBuffers) {
  // Megabytes of nodes and edges: repeats are confirmed against text that
  // already went to the scratch file, and the lists are copied back whole.
  std::vector<FileScan> files;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "dir/file" + std::to_string(i) + ".c";
    FileScan f;
    f.nodes.push_back(file_node(id, std::string(9000 + i, 'c')));
    for (int s = 0; s < 40; ++s) {
      f.nodes.push_back(symbol_node(id, "fn" + std::to_string(s % 37), s));
      f.edges.push_back({id, id + "::fn" + std::to_string(s % 37), "contains"});
      f.edges.push_back({id, "header" + std::to_string((i * 7 + s) % 50) + ".h", "includes"});
    }
    files.push_back(f);
    if (i % 60 == 59) files.push_back(files[static_cast<std::size_t>(i / 3)]);
  }
  expect_same_documents(files);
}

TEST(GraphStream, RecordsOfEveryShapeAsTheGenericWriterLaysThemOut) {
  // Records are laid out from pieces cut once out of the generic writer's
  // text; every value that could be mistaken for a piece, or that changes
  // the shape, is here: empty and many keywords, kinds other than "file"
  // and "symbol", values that look like the fixed text, control characters
  // like the cutting markers, large and negative numbers.
  Node many = file_node("\xF0\x9F\x98\x80/\x01\x7f.c", "line\n\t\"quoted\"\\\r\n\x09\x0a");
  many.keywords = {"", "\x07", "\x08", "kind", "\": ", ",\n      \"", "\xE2\x82\xAC"};
  many.size = -1;
  Node empty = file_node("", "");
  empty.keywords.clear();
  empty.summary = "";
  empty.file_hash = "";
  Node dir = symbol_node("a.c", "d", 9000000001);
  dir.kind = "directory";
  dir.keywords = {"x"};
  dir.exported = true;
  dir.line_end = INT64_MIN;
  Node bare = symbol_node("a.c", "\x09\x0b\x0c", 0);
  bare.kind = "";
  bare.exported = true;
  Node exported = symbol_node("a.c", "false", 3);
  exported.confidence = "true";
  exported.body_hash = "9000000002";
  exported.exported = true;
  expect_same_documents({{{many, dir, bare, exported, symbol_node("a.c", "f", 1)},
                          {{many.id, "\x01", "\x7f"}, {"", "", ""}}},
                         {{empty}, {{"", "", ""}, {"\": ", "\n", "includes"}}}});
}

TEST(GraphStream, ListsLongerThanOneBlockOfPlaces) {
  // Places are kept in blocks of 131072: repeats that reach back across a
  // block's end keep their first place, and the index's later values land
  // in the right block.
  FileScan f;
  f.nodes.push_back(file_node("big.c"));
  for (int i = 0; i < 140000; ++i) {
    const std::string target = "h" + std::to_string(i % 133000);
    f.edges.push_back({"big.c", target, "includes"});
    if (i % 70000 == 0) f.nodes.push_back(symbol_node("big.c", target, i));
  }
  FileScan again;
  again.nodes = {file_node("big.c"), symbol_node("big.c", "h0", 7)};
  again.edges = {{"big.c", "h131071", "includes"}, {"big.c", "h131072", "includes"}, {"big.c", "new", "includes"}};
  expect_same_documents({f, again});
}
