#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <string>

#include "corvane/kx/retrieve.hpp"
#include "support/threads_setting.hpp"

namespace corvane::kx {
namespace {

using nlohmann::ordered_json;

Graph graph_of(const char* json) { return Graph::parse(json); }

std::vector<std::string> ids(const RetrieveResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.files) out.push_back(f.value("id", "<none>"));
  return out;
}

std::vector<std::string> edge_texts(const RetrieveResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.edges) out.push_back(e.value("from", "") + " " + e.value("rel", "") + " " + e.value("to", ""));
  return out;
}

using Strings = std::vector<std::string>;

TEST(Retrieve, EmptyGraphs) {
  for (const char* g : {"{}", R"({"nodes": [], "edges": []})"}) {
    const auto r = retrieve(graph_of(g), "anything", 20, 40, {});
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.edges.empty());
  }
}

// Query "zeta": ".rb" files weigh 1 (general intent, code role), a hit in the
// id adds 3; ".md" files weigh -3.
const char* kRanked = R"({"nodes": [
  {"id": "src/a.rb", "kind": "file", "path": "src/a.rb", "ext": ".rb", "size": 1, "keywords": ["alpha"],
   "content": "body", "summary": "alpha", "file_hash": "h"},
  {"id": "src/a.rb::Zeta", "kind": "symbol", "path": "src/a.rb", "ext": ".rb", "confidence": "medium"},
  {"id": "src/a.rb::zeta2", "kind": "symbol", "path": "src/a.rb", "ext": ".rb", "confidence": "medium"},
  {"id": "src/c.rb", "kind": "file", "ext": ".rb"},
  {"id": "src/b.rb", "kind": "file", "ext": ".rb"},
  {"id": "README.md", "kind": "file", "ext": ".md"}
], "edges": [
  {"from": "src/a.rb", "to": "src/a.rb::Zeta", "rel": "contains"},
  {"from": "src/a.rb", "to": "./b", "rel": "imports"},
  {"from": "src/c.rb", "to": "./a", "rel": "imports"},
  {"from": "README.md", "to": "x", "rel": "references"}
]})";

TEST(Retrieve, OneRowPerFileBestFirstTiesById) {
  const auto r = retrieve(graph_of(kRanked), "zeta", 3, 40, {});
  // The symbol outranks its file; its sibling and the file are skipped
  // without using up the file count; b and c tie and come by id.
  EXPECT_EQ(ids(r), (Strings{"src/a.rb::Zeta", "src/b.rb", "src/c.rb"}));
  EXPECT_EQ(r.files[0]["_score"], 3 + 1 + 3);
  EXPECT_EQ(r.files[0]["_role"], "code");
  EXPECT_EQ(r.files[0]["_intent"], "general");
  // The contains edge touches the chosen symbol (+4) and names the term
  // (+2); imports score 1, or 5 when they touch a chosen id; the docs edge
  // scores nothing and is dropped.
  EXPECT_EQ(edge_texts(r),
            (Strings{"src/a.rb contains src/a.rb::Zeta", "src/c.rb imports ./a", "src/a.rb imports ./b"}));
}

TEST(Retrieve, RowsKeepNodeKeyOrderWithoutContent) {
  const auto r = retrieve(graph_of(kRanked), "alpha", 1, 0, {});
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].dump(), ordered_json::parse(R"({"id": "src/a.rb", "kind": "file", "path": "src/a.rb",
    "ext": ".rb", "size": 1, "keywords": ["alpha"], "summary": "alpha", "file_hash": "h", "_score": 6,
    "_role": "code", "_intent": "general"})").dump());
  EXPECT_TRUE(r.edges.empty());
}

TEST(Retrieve, FallbacksWhenNothingRanks) {
  const char* g = R"({"nodes": [
    {"id": "a.md", "ext": ".md", "content": "A"}, {"id": "b.md", "ext": ".md"}, {"id": "c.md", "ext": ".md"}
  ], "edges": [
    {"from": "a.md", "to": "b.md", "rel": "contains"}, {"from": "b.md", "to": "c.md", "rel": "contains"},
    {"from": "c.md", "to": "a.md", "rel": "contains"}
  ]})";
  const Graph graph = graph_of(g);
  const auto r = retrieve(graph, "fix nothing", 2, 40, {});
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0], graph.node(0));  // as stored: content, no added keys
  EXPECT_EQ(r.files[0]["content"], "A");
  EXPECT_EQ(r.edges.size(), 3u);
  EXPECT_EQ(ids(retrieve(graph, "fix nothing", -2, 40, {})), (Strings{"a.md"}));
  EXPECT_TRUE(retrieve(graph, "fix nothing", 0, 40, {}).files.empty());
  EXPECT_EQ(retrieve(graph, "fix nothing", 2, -2, {}).edges.size(), 1u);
  EXPECT_TRUE(retrieve(graph, "fix nothing", 2, 0, {}).edges.empty());
  EXPECT_TRUE(retrieve(graph, "fix nothing", -5, -5, {}).files.empty());
}

TEST(Retrieve, NegativeCountsOnRankedLists) {
  const auto r = retrieve(graph_of(kRanked), "zeta", -2, -1, {});
  // No ranked rows for a negative count: the fallback takes all nodes but two.
  EXPECT_EQ(ids(r).size(), 4u);
  EXPECT_FALSE(r.files[0].contains("_score"));
  EXPECT_EQ(r.edges.size(), 2u);  // three ranked edges, all but the last
}

TEST(Retrieve, ConnectivityAndConsumers) {
  std::string g = R"({"nodes": [{"id": "hub.rb", "ext": ".rb"}, {"id": "three.rb", "ext": ".rb"},
    {"id": "btn.rb", "ext": ".rb"}, {"id": "badge.rb", "ext": ".rb"}, {"id": "both.rb", "ext": ".rb"}], "edges": [)";
  for (int i = 0; i < 12; ++i) g += R"({"from": "hub.rb", "to": "t)" + std::to_string(i) + R"(", "rel": "contains"},)";
  g += R"({"from": "three.rb", "to": "x", "rel": "contains"}, {"from": "x", "to": "three.rb", "rel": "contains"},
    {"from": "three.rb", "to": "three.rb", "rel": "requires"},
    {"from": "btn.rb", "to": "./components/Button", "rel": "imports"},
    {"from": "badge.rb", "to": "../ui/StatusBadge", "rel": "imports"},
    {"from": "both.rb", "to": "./Button", "rel": "imports"}, {"from": "both.rb", "to": "./Badge", "rel": "imports"}]})";
  const Graph graph = Graph::parse(g);
  const auto scores = [&](const char* query) {
    std::map<std::string, int64_t> out;
    for (const auto& f : retrieve(graph, query, 10, 0, {}).files) out[f["id"]] = f["_score"].get<int64_t>();
    return out;
  };
  // Base weight of every node is 1 (code role, general intent, ".rb").
  auto s = scores("Make the Buttons bigger");
  EXPECT_EQ(s["hub.rb"], 1 + 4);
  EXPECT_EQ(s["three.rb"], 1 + 1);  // a self edge counts at both ends
  EXPECT_EQ(s["btn.rb"], 1 + 6);
  EXPECT_EQ(s.count("badge.rb"), 0u);  // 1 - 2 is not above zero
  EXPECT_EQ(s["both.rb"], 1 + 4);
  s = scores("button badge colours");
  EXPECT_EQ(s["both.rb"], 1 + 10);
  EXPECT_EQ(s["badge.rb"], 1 + 3 + 4);  // its id also names a term
}

TEST(Retrieve, CapabilityBoostsExactAndPrefix) {
  const Graph graph = graph_of(R"({"nodes": [
    {"id": "src/api/users.ts", "ext": ".rb"}, {"id": "src/api/users.ts::getUser", "kind": "file", "ext": ".rb"},
    {"id": "src/apiClient.ts", "ext": ".rb"}, {"id": "src/other.ts", "ext": ".rb"}],
    "edges": [{"from": "src/other.ts", "to": "src/api/users.ts", "rel": "references"},
              {"from": "src/other.ts", "to": "src/api/", "rel": "references"}]})");
  const std::vector<CapabilityEntry> caps = {{"Users", {"people"}, {"src/api/", "src/api*", "src/api/users.ts"}}};
  std::map<std::string, int64_t> s;
  const auto r = retrieve(graph, "people", 10, 10, caps);
  for (const auto& f : r.files) s[f["id"]] = f["_score"].get<int64_t>();
  // Below "/api/" the base is 4: logic role weight 2 and the folder bonus 2.
  EXPECT_EQ(s["src/api/users.ts"], 4 + 6 + 6 + 6);
  EXPECT_EQ(s["src/api/users.ts::getUser"], 4 + 6 + 6);
  EXPECT_EQ(s["src/apiClient.ts"], 1 + 6);
  EXPECT_EQ(s["src/other.ts"], 1);
  // Both edges touch a chosen id (+4); only listed texts count by equality (+2).
  EXPECT_EQ(edge_texts(r), (Strings{"src/other.ts references src/api/", "src/other.ts references src/api/users.ts"}));
}

// A graph large enough to be ranked in several parts: many equal scores,
// ids repeated at places far apart, upper-case and non-ASCII texts. The 200
// symbols of one file rank first, so a few file rows need a long stretch of
// the order. Edges repeat with an "n" of their own.
std::string large_graph() {
  constexpr int kNodes = 24000, kEdges = 24000;
  const auto id_of = [](int i) {
    if (i < 200) return "src/hot/Zeta3Core.rb::s" + std::to_string(i);
    const int f = i % 3000;
    std::string file = "src/d" + std::to_string(f % 17) + "/File" + std::to_string(f) + (f % 5 ? ".rb" : ".py");
    return i % 4 == 0 ? file : file + "::sym" + std::to_string(i % 50);
  };
  std::string g = R"({"nodes": [)";
  for (int i = 0; i < kNodes; ++i) {
    // The last node repeats file node 400 with another size.
    const int same = i == kNodes - 1 ? 400 : i;
    if (i) g += ", ";
    g += R"({"id": ")" + id_of(same) + R"(", "kind": ")" + (same < 200 || same % 4 ? "symbol" : "file") +
         R"(", "ext": ")" + (same < 200 || same % 11 ? ".rb" : ".md") + R"(", "size": )" + std::to_string(i) +
         R"(, "keywords": [)" +
         (same < 200 ? R"("Zeta3", "alpha")" : R"("Zeta)" + std::to_string(i % 13) + R"(", "alpha")") + "]" +
         (same < 200 ? R"(, "summary": "Button zeta3 beta")" : i % 29 ? "" : R"(, "summary": "Beta \u00e9")") + "}";
  }
  g += R"(], "edges": [)";
  for (int k = 0; k < kEdges; ++k) {
    const int j = k % 12000;  // each edge again 12000 places later
    if (k) g += ", ";
    const std::string to = j % 7 == 0 ? "./Button" + std::to_string(j % 3) : j % 11 == 0 ? "lib/Zeta3" : id_of(j + 1);
    g += R"({"from": ")" + id_of(j) + R"(", "to": ")" + to + R"(", "rel": ")" +
         (j % 7 == 0 ? "imports" : j % 11 == 0 ? "references" : "contains") + R"(", "n": )" + std::to_string(k) + "}";
  }
  return g + "]}";
}

std::string dumped(const RetrieveResult& r) {
  std::string out;
  for (const auto& f : r.files) out += f.dump() + "\n";
  out += "--\n";
  for (const auto& e : r.edges) out += e.dump() + "\n";
  return out;
}

TEST(Retrieve, SameAnswerForAnyThreadCount) {
  const Graph graph = Graph::parse(large_graph());
  const char* query = "Zeta3 beta alpha button";
  std::string one;
  {
    meshlore_test::ThreadsSetting threads("1");
    one = dumped(retrieve(graph, query, 20, 30, {}));
  }
  for (const char* n : {"3", "8"}) {
    meshlore_test::ThreadsSetting threads(n);
    EXPECT_EQ(dumped(retrieve(graph, query, 20, 30, {})), one) << n << " threads";
  }
}

// The first rows taken from a partial order must be the first rows of the
// whole order, with ties by id and then by stored place.
TEST(Retrieve, FirstRowsAreTheFirstOfTheWholeOrder) {
  const Graph graph = Graph::parse(large_graph());
  const char* query = "Zeta3 beta alpha button";
  const auto all = retrieve(graph, query, 1000000, 0, {});
  ASSERT_GT(all.files.size(), 3000u);
  // The hot file takes one row, the first; of two equal nodes, the one
  // stored first is shown.
  EXPECT_EQ(all.files[0]["id"].get<std::string>().rfind("src/hot/", 0), 0u);
  EXPECT_NE(all.files[1]["id"].get<std::string>().rfind("src/hot/", 0), 0u);
  int rows_of_400 = 0;
  for (const auto& f : all.files) {
    if (f["id"] != "src/d9/File400.py") continue;
    ++rows_of_400;
    EXPECT_EQ(f["size"], 400);
  }
  EXPECT_EQ(rows_of_400, 1);
  // Edge scores depend on the rows chosen: twenty rows throughout.
  const auto all_edges = retrieve(graph, query, 20, 1000000, {}).edges;
  for (const int64_t top : {1, 7, 20, 400}) {
    const auto some = retrieve(graph, query, top, 0, {});
    ASSERT_EQ(some.files.size(), static_cast<std::size_t>(top));
    for (std::size_t i = 0; i < some.files.size(); ++i) ASSERT_EQ(some.files[i], all.files[i]) << top << " " << i;
    const auto edges = retrieve(graph, query, 20, top, {}).edges;
    ASSERT_EQ(edges.size(), static_cast<std::size_t>(top));
    for (std::size_t i = 0; i < edges.size(); ++i) ASSERT_EQ(edges[i], all_edges[i]) << top << " " << i;
  }
  // All but the last few edges.
  const auto most = retrieve(graph, query, 20, -10, {}).edges;
  ASSERT_EQ(most.size() + 10, all_edges.size());
  for (std::size_t i = 0; i < most.size(); ++i) ASSERT_EQ(most[i], all_edges[i]) << i;
  // Edges equal in score, from and to keep their stored order.
  std::map<std::string, int64_t> last_n;
  for (const auto& e : all_edges) {
    const std::string key =
        e["from"].get<std::string>() + " " + e["rel"].get<std::string>() + " " + e["to"].get<std::string>();
    if (last_n.count(key)) {
      EXPECT_LT(last_n[key], e["n"].get<int64_t>()) << key;
    }
    last_n[key] = e["n"].get<int64_t>();
  }
}

// Edge ends meet chosen rows by kind and text: a number id only as a
// number, a row without an id as the empty text. The same with a few rows
// and with many.
TEST(Retrieve, EdgesTouchingChosenRowsByKindAndText) {
  std::string g = R"({"nodes": [{"id": 5, "ext": ".rb", "summary": "zeta", "keywords": ["zeta"]},
    {"ext": ".rb", "summary": "zeta", "keywords": ["zeta"]})";
  for (int i = 0; i < 40; ++i)
    g += R"(, {"id": "f)" + std::to_string(i) + R"(.rb", "ext": ".rb", "keywords": ["zeta"]})";
  g += R"(], "edges": [{"from": "5", "to": "a", "rel": "r"}, {"from": 5, "to": "b", "rel": "r"},
    {"from": "", "to": "c", "rel": "r"}, {"to": "d", "rel": "r"}, {"from": "x", "to": "f39.rb", "rel": "r"}]})";
  const Graph graph = Graph::parse(g);
  const auto tos = [&](int64_t rows) {
    Strings out;
    for (const auto& e : retrieve(graph, "zeta", rows, 10, {}).edges) out.push_back(e["to"]);
    return out;
  };
  EXPECT_EQ(tos(2), (Strings{"c", "b"}));
  EXPECT_EQ(tos(42), (Strings{"c", "b", "f39.rb"}));
}

// Of several faults in a graph ranked in parts, the one reported is the one
// a walk in stored order meets first: every edge before any node.
TEST(Retrieve, FirstFaultInStoredOrder) {
  const auto graph_with = [](std::map<int, std::string> bad_nodes, std::map<int, std::string> bad_edges) {
    std::string g = R"({"nodes": [)";
    for (int i = 0; i < 20000; ++i)
      g += (i ? ", " : "") + (bad_nodes.count(i) ? bad_nodes[i] : R"({"id": "n)" + std::to_string(i) + R"(.rb"})");
    g += R"(], "edges": [)";
    for (int i = 0; i < 20000; ++i)
      g += (i ? ", " : "") + (bad_edges.count(i) ? bad_edges[i] : R"({"from": "n1.rb", "to": "n2.rb", "rel": "x"})");
    return g + "]}";
  };
  const auto failure = [](const std::string& g) {
    try {
      retrieve(Graph::parse(g), "anything", 5, 5, {});
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  const struct {
    std::map<int, std::string> nodes, edges;
    const char* want;
  } cases[] = {
      {{{3000, R"({"id": "a", "keywords": "abc"})"}, {19000, "7"}}, {}, "node keywords must be a list, found text"},
      {{{3000, R"({"id": "a", "summary": 1})"}, {100, "[]"}}, {}, "graph nodes must be mappings, found list"},
      {{{15000, R"({"id": "a", "keywords": ["x", 2]})"}, {19999, R"({"id": "b", "summary": []})"}}, {},
       "node keywords must be texts, found integer"},
      {{{10, "7"}}, {{19990, "null"}}, "graph edges must be mappings, found null"},
  };
  for (const auto& c : cases) {
    const std::string g = graph_with(c.nodes, c.edges);
    for (const char* n : {"1", "8"}) {
      meshlore_test::ThreadsSetting threads(n);
      EXPECT_EQ(failure(g), c.want) << n << " threads";
    }
  }
}

TEST(Retrieve, RejectsMalformedGraphs) {
  EXPECT_THROW(retrieve(graph_of(R"({"nodes": {}})"), "q", 1, 1, {}), std::runtime_error);
  EXPECT_THROW(retrieve(graph_of(R"({"nodes": [1]})"), "q", 1, 1, {}), std::runtime_error);
  EXPECT_THROW(retrieve(graph_of(R"({"edges": ["x"]})"), "q", 1, 1, {}), std::runtime_error);
}

}  // namespace
}  // namespace corvane::kx
