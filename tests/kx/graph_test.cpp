#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <utility>

#include <nlohmann/json.hpp>

#include "corvane/kx/graph.hpp"
#include "support/fixture.hpp"
#include "support/kx_graph_lists.hpp"
#include "support/threads_setting.hpp"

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

TEST(GraphParse, NotesRankedFieldsAndGivesNodesAsStored) {
  const Graph g = Graph::parse(kStored);
  const ordered_json full = ordered_json::parse(kStored);
  ASSERT_EQ(g.node_count(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.node(i).dump(), full["nodes"][i].dump()) << i;
  EXPECT_EQ(g.to_json().dump(), full.dump());
  EXPECT_EQ(meshlore_test::graph_edges(g), full["edges"]);
  // Without content, key order kept; a duplicate key keeps its first place
  // and its last value.
  EXPECT_EQ(meshlore_test::graph_nodes(g)[0].dump(), R"({"id":"a.py","kind":"file","summary":"S"})");
  EXPECT_EQ(g.node(3).dump(), R"({"id":"c.py","content":"again"})");
  EXPECT_EQ(g.node(3, false).dump(), R"({"id":"c.py"})");

  const auto& f = g.node_fields();
  EXPECT_EQ(f[0].id.text, "a.py");
  EXPECT_TRUE(f[0].summary.is_string);
  EXPECT_FALSE(f[2].is_mapping);
  EXPECT_EQ(f[2].kind_found, "text");
}

// Mappings large enough to be indexed, at the top, in a node and nested in
// one, with repeated keys: as the library reads them, each repeat in its
// first place with its last value.
TEST(GraphParse, ManyKeysWithRepeatsReadAsTheLibraryReadsThem) {
  std::string many;
  for (int i = 0; i < 50; ++i) many += "\"k" + std::to_string(i % 37) + "\": " + std::to_string(i) + ", ";
  const std::string nested = "{" + many + "\"k3\": {\"x\": 1}}";
  const std::string stored = "{\"root\": \"/p\", " + many + "\"nodes\": [{\"id\": \"a.py\", " + many +
                             "\"content\": \"c\", \"n\": " + nested + ", \"id\": \"b.py\"}], \"root\": \"/q\", " +
                             many + "\"edges\": [], \"tail\": " + nested + "}";
  const Graph g = Graph::parse(stored);
  const ordered_json full = ordered_json::parse(stored);
  EXPECT_EQ(g.to_json().dump(), full.dump());
  EXPECT_EQ(g.node(0).dump(), full["nodes"][0].dump());
  ordered_json without = full["nodes"][0];
  without.erase("content");
  EXPECT_EQ(g.node(0, false).dump(), without.dump());
  EXPECT_EQ(g.root(), "/q");
  EXPECT_EQ(g.node_fields()[0].id.text, "b.py");
}

TEST(GraphParse, FieldsTakenAsText) {
  const Graph g = Graph::parse(R"({"nodes": [
    {"id": 12, "kind": null, "ext": "\u00e9", "summary": null, "keywords": ["a\tb", "c"]},
    {"summary": 3, "keywords": "x"}, {"keywords": [1]}],
    "edges": [{"from": true, "to": "t"}, 5]})");
  const auto& n = g.node_fields();
  EXPECT_EQ(n[0].id.text, "12");
  EXPECT_FALSE(n[0].id.is_string);
  EXPECT_EQ(n[0].kind.text, "None");
  EXPECT_EQ(n[0].ext.text, "\u00e9");
  EXPECT_FALSE(n[0].summary.present);
  EXPECT_TRUE(n[0].bad_summary.empty());
  ASSERT_EQ(n[0].keywords_count, 2u);
  EXPECT_EQ(g.keyword_pool()[n[0].keywords_begin], "a\tb");
  EXPECT_EQ(n[1].bad_summary, "integer");
  EXPECT_EQ(n[1].bad_keywords, "text");
  EXPECT_EQ(n[2].bad_keyword, "integer");
  EXPECT_EQ(g.edge_fields()[0].from.text, "True");
  EXPECT_FALSE(g.edge_fields()[0].rel.present);
  EXPECT_FALSE(g.edge_fields()[1].is_mapping);
  EXPECT_THROW(Graph::parse(R"({"nodes": {}})").check_lists(), std::runtime_error);
  EXPECT_THROW(meshlore_test::graph_edges(Graph::parse(R"({"edges": 1})")), std::runtime_error);
}

TEST(GraphParse, ByteOrderMarkAndEmptyLists) {
  const Graph g = Graph::parse("\xEF\xBB\xBF{\"nodes\": [], \"edges\": []}");
  EXPECT_TRUE(meshlore_test::graph_nodes(g).empty());
  EXPECT_TRUE(meshlore_test::graph_edges(Graph::parse("{}")).empty());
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
      {"{\"nodes\": [{\"content\": \"0123456789abcdef0123\x01tail\"}]}", "invalid JSON"},
      {"{\"nodes\": [{\"content\": \"0123456789abcdef0123\\x\"}]}", "invalid JSON"},
      {"{\"nodes\": [{\"content\": \"open}]}", "invalid JSON"},
      {"{\"nodes\": [{\"id\": tru}]}", "invalid JSON"},
      {"{\"a\": 1} x", "invalid JSON"},
      {"{\"a\": 1,}", "invalid JSON"},
      {"{\"nodes\": [{\"path\": [1 2]}]}", "invalid JSON"},
      {"{\"nodes\": [{\"size\": 01}]}", "invalid JSON"},
      {"{\"edges\": [{\"x\": {\"y\" 1}}]}", "invalid JSON"},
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

// The failures of a bad graph say where the text went wrong and how, in our
// own words (never the JSON library's, which name its internals), with
// nesting judged by where the value lies in the graph.
TEST(GraphParse, FailuresWordedExactly) {
  const auto deep = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {R"({"a": 1,})", "invalid JSON at byte 8: expected a key"},
      {R"({"nodes": [{"content": "a\qb"}]})", "invalid JSON at byte 26: bad escape"},
      {R"({"nodes": [{"content": "abc\u12"}]})", "invalid JSON at byte 28: bad \\u escape"},
      {"{\"nodes\": [{\"content\": \"a\x01" "b\"}]}", "invalid JSON at byte 25: control character in string"},
      {R"({"nodes": [{"content": "open}]})", "invalid JSON at byte 31: unterminated string"},
      {R"({"nodes": [{"id": "\ud800", "content": "\q"}]})", "invalid JSON at byte 18: unpaired surrogate \\u escape"},
      {R"({"nodes": [{"size": 01}]})", "invalid JSON at byte 20: expected a value"},
      {R"({"a": [1 2]})", "invalid JSON at byte 9: expected ']'"},
      {R"({"a" 1})", "invalid JSON at byte 5: expected ':'"},
      {R"({"a": 1} x)", "invalid JSON at byte 9: extra data after the graph"},
      {R"({"a": tru})", "invalid JSON at byte 6: expected a value"},
      {R"({"a": tru)", "invalid JSON at byte 9: the text ends too early"},
      {R"({"a": [1, 2)", "invalid JSON at byte 11: the text ends too early"},
      {R"({"a": [1, )", "invalid JSON at byte 10: the text ends too early"},
      {R"({"a": {"b")", "invalid JSON at byte 10: the text ends too early"},
      {R"({"a": {)", "invalid JSON at byte 7: the text ends too early"},
      {R"({"a": 1e400})", "invalid JSON at byte 6: number out of range"},
      {R"({"a": -1e400, "b": 1})", "invalid JSON at byte 6: number out of range"},
      {"", "invalid JSON at byte 0: the text ends too early"},
      {"  [1, 2", "invalid JSON at byte 7: the text ends too early"},
      {"nope", "invalid JSON at byte 1: unexpected text"},
      {"[1 2]", "invalid JSON at byte 3: unexpected text"},
      {R"({"a": })", "invalid JSON at byte 6: expected a value"},
      {"{\"a\": \xEF\xBB\xBF" "1}", "invalid JSON near byte 6: unexpected byte-order mark"},
      {R"({"nodes": [{"id": "a", "content": )" + deep(256) + "}]}", "invalid JSON at byte 288: nested too deeply"},
      {R"({"nodes": [{"id": )" + deep(256) + "}]}", "invalid JSON at byte 273: nested too deeply"},
      {R"({"x": )" + deep(257) + "}", "invalid JSON at byte 263: nested too deeply"},
  };
  for (const auto& c : cases) {
    try {
      Graph::parse(c.text);
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.says) << c.text;
    }
  }
  // A field's value may nest one level deeper than a node's other members,
  // and an empty list one deeper than a list with an element.
  EXPECT_NO_THROW(Graph::parse(R"({"nodes": [{"id": )" + deep(254) + "}]}"));
  EXPECT_THROW(Graph::parse(R"({"nodes": [{"id": "a", "content": )" + deep(254) + "}]}"), std::runtime_error);
  EXPECT_NO_THROW(Graph::parse(R"({"x": )" + std::string(257, '[') + std::string(257, ']') + "}"));
  // A string that loading steps over is checked when its node is built.
  const Graph g = Graph::parse(R"({"nodes": [{"id": "a", "path": "\ud800"}]})");
  EXPECT_EQ(g.node_fields()[0].id.text, "a");
  EXPECT_THROW(g.check_node_texts(), std::runtime_error);
  EXPECT_NO_THROW(Graph::parse(R"({"nodes": [{"id": "a", "path": "\ud83d\ude00"}]})").check_node_texts());
  EXPECT_NO_THROW(Graph::parse(R"({"nodes": [{"id": "a", "content": "\ud800"}]})").check_node_texts());
  EXPECT_NO_THROW(Graph::parse(R"({"nodes": [{"content": {"a": ["\ud800"]}, "id": "a"}]})").check_node_texts());
  EXPECT_THROW(Graph::parse(R"({"nodes": [{"content": "", "meta": {"a": ["\udc00"]}}]})").check_node_texts(),
               std::runtime_error);
  EXPECT_THROW(Graph::parse(R"({"nodes": ["\udc00"]})").check_node_texts(), std::runtime_error);
  try {
    g.node(0);
    ADD_FAILURE() << "no failure building the node";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "invalid JSON at byte 31: unpaired surrogate \\u escape");
  }
}

TEST(GraphParse, RootOfTheStoredProject) {
  EXPECT_EQ(Graph::parse(R"({"node_count": 0, "root": "/w/caf\u00e9"})").root(), "/w/caf\u00e9");
  EXPECT_EQ(Graph::parse(R"({"root": 7})").root(), std::nullopt);
  EXPECT_EQ(Graph::parse(R"({"nodes": []})").root(), std::nullopt);
}

// The engine's own first scan, of the default project root, when no graph is
// stored: a root that is no folder is one error line and leaves nothing behind.
TEST(LoadGraph, DefaultRootThatIsNoFolderStoresNothing) {
  meshlore_test::TempDir dir;
  dir.mkdir("app");
  std::filesystem::copy_file(meshlore_test::bin("kx"), dir / "app/kx");
  dir.write("notes.txt", "x");
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const std::pair<const char*, std::string> cases[] = {
      {"missing", base + "/missing: no such folder"},
      {"notes.txt", base + "/notes.txt: not a folder"},
  };
  for (const auto& [root, why] : cases) {
    for (const std::string command : {"retrieve", "prime"}) {
      const auto r = meshlore_test::run("cd '" + base + "' && env -u KX_CAPABILITY_INDEX MESHLORE_PROJECT_ROOT=" +
                                        root + " app/kx " + command + " --query x");
      EXPECT_EQ(r.status, 1) << root << " " << command;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "kx " + command + ": error: " + why + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir / "app/data"));
    }
  }
}


namespace read_ahead {

// Everything a loaded graph holds, written out for comparison.
std::string everything(const Graph& g) {
  std::string out;
  try {
    g.check_node_texts();
    out += "texts decode\n";
  } catch (const std::exception& e) {
    return std::string("texts fail: ") + e.what();
  }
  const auto field = [&](const char* name, const FieldText& f) {
    out += std::string(" ") + name + "=" + (f.present ? (f.is_string ? "s:" : "o:") : "-:") + std::string(f.text);
  };
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const NodeFields& n = g.node_fields()[i];
    out += "node";
    field("id", n.id), field("kind", n.kind), field("path", n.path), field("ext", n.ext);
    field("summary", n.summary), field("confidence", n.confidence);
    out += " esc=" + std::to_string(n.path_escaped) + " map=" + std::to_string(n.is_mapping) + " found=" +
           std::string(n.kind_found) + " bad=" + std::string(n.bad_summary) + "/" + std::string(n.bad_keywords) + "/" +
           std::string(n.bad_keyword) + " kw=" + std::to_string(n.keywords_present) + ":";
    for (std::size_t k = 0; k < n.keywords_count; ++k) out += std::string(g.keyword_pool()[n.keywords_begin + k]) + ",";
    out += "\n  " + g.node(i, false).dump() + "\n";
  }
  for (std::size_t i = 0; i < g.edge_count(); ++i) {
    const EdgeFields& e = g.edge_fields()[i];
    out += "edge";
    field("from", e.from), field("to", e.to), field("rel", e.rel);
    out += " map=" + std::to_string(e.is_mapping) + " found=" + std::string(e.kind_found) + "\n  " + g.edge(i).dump() +
           "\n";
  }
  return out + g.to_json().dump();
}

// The graph read as one thread reads it, and as parts read ahead by others
// are taken over; either its contents or its failure.
std::string read(const std::string& text, const char* threads, ReadOptions options = {}) {
  const meshlore_test::ThreadsSetting setting(threads);
  options.part_bytes = 64;
  std::string out;
  try {
    out = everything(Graph::parse(text, options));
  } catch (const std::exception& e) {
    out = std::string("failure: ") + e.what();
  }
  return out;
}

// Memory that runs short for the room of the `nth` run taken over (from 1;
// 0 for never) and, with `parts`, for every part read ahead; `failed` tells
// whether the room of a run did.
struct Shortage {
  std::size_t nth_run = 0;
  bool parts = false;
  std::shared_ptr<bool> failed = std::make_shared<bool>(false);

  ReadOptions options() const {
    ReadOptions o;
    o.before_room = [nth = nth_run, parts = parts, runs = std::make_shared<std::size_t>(0),
                     failed = failed](ReadAheadRoom room) {
      if (room == ReadAheadRoom::Part && parts) throw std::bad_alloc();
      if (room == ReadAheadRoom::Run && ++*runs == nth) {
        *failed = true;
        throw std::bad_alloc();
      }
    };
    return o;
  }
};

ordered_json node(int i) {
  ordered_json n = ordered_json::object();
  n["id"] = "src/f" + std::to_string(i / 3) + ".c" + (i % 3 ? "::fn" + std::to_string(i) : "");
  n["kind"] = i % 3 ? "symbol" : "file";
  n["path"] = "src/f" + std::to_string(i / 3) + ".c";
  n["ext"] = ".c";
  n["keywords"] = {"fn" + std::to_string(i), "fn", "K" + std::to_string(i % 5)};
  if (i % 3 == 0) n["content"] = std::string(i % 7 * 9, 'x') + "\n\"quoted\"\n    {\n      \"from\": 1";
  if (i % 3 == 0) n["summary"] = "Handles f" + std::to_string(i / 3) + ".";
  if (i % 3) n["confidence"] = i % 2 ? "high" : "low";
  if (i % 11 == 0) n["path"] = "src/caf\u00e9/\"q\".c";
  if (i % 13 == 0) n["meta"] = {{"nested", {{"deep", ordered_json::array({1, 2})}}}};
  return n;
}

ordered_json graph(int nodes, int edges) {
  ordered_json g = ordered_json::object();
  g["root"] = "/p";
  g["node_count"] = nodes;
  g["nodes"] = ordered_json::array();
  for (int i = 0; i < nodes; ++i) g["nodes"].push_back(node(i));
  g["edges"] = ordered_json::array();
  for (int i = 0; i < edges; ++i)
    g["edges"].push_back({{"from", "src/f" + std::to_string(i / 4) + ".c"}, {"to", "t" + std::to_string(i)},
                          {"rel", i % 2 ? "imports" : "contains"}});
  g["stats"] = ordered_json::array({ordered_json::object({{"from", "x"}}), ordered_json::object({{"id", "y"}})});
  return g;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Graphs in several layouts, odd elements and faults, each with its name.
std::vector<std::pair<std::string, std::string>> layouts_and_faults() {
  const std::string laid_out = graph(60, 90).dump(2);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"scanners' layout", laid_out},
      {"one line", graph(60, 90).dump()},
      {"tab-indented", graph(60, 90).dump(1, '\t')},
      {"empty lists",
       ordered_json{{"root", "/p"}, {"nodes", ordered_json::array()}, {"edges", ordered_json::array()}}.dump(2)},
  };
  {
    ordered_json g = graph(40, 40);
    ordered_json swapped = ordered_json::object();
    swapped["edges"] = g["edges"];
    swapped["nodes"] = g["nodes"];
    swapped["nodes_again"] = 1;
    cases.push_back({"edges first", swapped.dump(2)});
    std::string twice = g.dump(2);
    twice.insert(twice.rfind('}'), ",\n  \"nodes\": " + graph(30, 0)["nodes"].dump(2));
    cases.push_back({"nodes twice", twice});
  }
  {
    ordered_json g = graph(50, 20);
    g["nodes"][17] = "not a node";
    g["nodes"][18]["id"] = 42;
    g["nodes"][19]["summary"] = ordered_json::array({1});
    g["nodes"][20]["keywords"] = "one";
    g["nodes"][21]["keywords"] = ordered_json::array({"a", 2});
    g["nodes"][22]["id"] = "esc\u0001aped\ttext";
    g["edges"][5] = ordered_json::array({"a", "b"});
    g["edges"][6]["from"] = nullptr;
    cases.push_back({"odd elements", g.dump(2)});
  }
  // Faults in the middle of a run, at a part's first element, and at the end.
  const std::string middle = laid_out.substr(0, laid_out.size() / 2);
  const std::size_t element = laid_out.find("\n    {", laid_out.size() / 2);
  cases.push_back({"cut short", middle});
  cases.push_back(
      {"bad escape", laid_out.substr(0, element) + "\n    {\"id\": \"a\\qb\"}," + laid_out.substr(element)});
  cases.push_back({"too deep", laid_out.substr(0, element) + "\n    {\"id\": " + std::string(300, '[') +
                                   std::string(300, ']') + "}," + laid_out.substr(element)});
  cases.push_back({"lone surrogate kept", laid_out.substr(0, element) + "\n    {\"id\": \"\\ud800\"}," +
                                              laid_out.substr(element)});
  cases.push_back({"lone surrogate skipped", laid_out.substr(0, element) + "\n    {\"path\": \"\\ud800\"}," +
                                                 laid_out.substr(element)});
  cases.push_back({"bad UTF-8 after a JSON fault", middle + "\xff"});
  cases.push_back({"bad UTF-8 at the end", laid_out + "\xc3"});
  cases.push_back({"bad UTF-8 in content", laid_out.substr(0, element) + "\n    {\"content\": \"\xe2\x82\"}," +
                                               laid_out.substr(element)});
  {
    std::string crlf = laid_out;
    replace_all(crlf, "\n", "\r\n");
    cases.push_back({"carriage returns", crlf});
    std::string tabs = laid_out;
    replace_all(tabs, "\n    {", "\n\t{");
    cases.push_back({"other indentation", tabs});
    // Parts without a place where an element seems to begin, before parts
    // with one: each part's run begins in that part or nowhere.
    std::string mixed = laid_out;
    const std::size_t list = mixed.find("\"nodes\": [") + 9;
    mixed.replace(list, mixed.find("\n  ]", list) + 4 - list, graph(60, 90)["nodes"].dump());
    cases.push_back({"one-line nodes, laid-out edges", mixed});
  }
  return cases;
}

// Parts read ahead begin where an element seems to begin, and are taken over
// only where the whole document's reading meets them: whatever the layout,
// the graph, or the failure, is the one a single thread finds.
TEST(GraphParse, ReadAheadReadsAsOneThreadDoes) {
  const std::string laid_out = graph(60, 90).dump(2);
  const std::string middle = laid_out.substr(0, laid_out.size() / 2);
  for (const auto& [name, text] : layouts_and_faults()) {
    const std::string one = read(text, "1");
    EXPECT_EQ(read(text, "4"), one) << name;
    EXPECT_EQ(read(text, "2"), one) << name;
  }
  // The scanners' layout is taken over in runs, and reads as it always did.
  EXPECT_EQ(read(laid_out, "4"), everything(Graph::parse(laid_out)));
  EXPECT_EQ(read(middle + "\xff", "3"), "failure: the graph is not valid UTF-8");
}

// Memory that runs short for the reading ahead, or for the room of the runs
// it hands over, leaves the reading to go on as on one thread: the same
// graph, or the same failure.
TEST(GraphParse, ReadAheadShortOfMemoryReadsAsOneThreadDoes) {
  const std::pair<const char*, Shortage> shortages[] = {
      {"no room for the first run", {.nth_run = 1}},
      {"no room for a later run", {.nth_run = 3}},
      {"no part read ahead", {.parts = true}},
  };
  for (const auto& [name, text] : layouts_and_faults()) {
    const std::string one = read(text, "1");
    for (const auto& [shortage_name, shortage] : shortages)
      EXPECT_EQ(read(text, "4", shortage.options()), one) << name << ", " << shortage_name;
  }
  // The shortage is met where runs are taken over.
  const std::string laid_out = graph(60, 90).dump(2);
  for (const std::size_t nth : {1, 3}) {
    const Shortage shortage{.nth_run = nth};
    EXPECT_EQ(read(laid_out, "4", shortage.options()), read(laid_out, "1"));
    EXPECT_TRUE(*shortage.failed) << nth;
  }
}

}  // namespace read_ahead

}  // namespace
}  // namespace corvane::kx
