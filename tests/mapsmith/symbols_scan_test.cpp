// Symbols through the whole mapsmith run: symbol nodes after their file node,
// "contains" edges in the same order, and one symbol index entry each.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture.hpp"

using meshlore_test::run;
using meshlore_test::TempDir;
using ordered_json = nlohmann::ordered_json;

namespace {

struct Scanned {
  ordered_json graph;
  ordered_json index;
};

Scanned scan_project(const TempDir& t) {
  const std::string out = t / "out/info_graph.json";
  const auto r = run(meshlore_test::bin("mapsmith") + " --root " + (t / "p") + " --out " + out);
  EXPECT_EQ(r.status, 0) << r.err;
  return {ordered_json::parse(meshlore_test::read_file(out)),
          ordered_json::parse(meshlore_test::read_file(t / "out/symbol_index.json"))};
}

// Symbol ids of each file, in node order, checking that every symbol node
// directly follows its file node or a sibling symbol.
std::map<std::string, std::vector<std::string>> symbols_by_file(const ordered_json& graph) {
  std::map<std::string, std::vector<std::string>> out;
  std::string current;
  for (const auto& n : graph["nodes"]) {
    if (n["kind"] == "file") {
      current = n["id"];
      continue;
    }
    EXPECT_EQ(n["path"], current) << n["id"];
    out[current].push_back(n["id"]);
  }
  return out;
}

}  // namespace

TEST(SymbolScan, OneFilePerFamily) {
  TempDir t;
  t.write("p/web/api.ts",
          "export function GET(req) {\n"
          "  return ok();\n"
          "}\n"
          "export const useCart = () => {\n"
          "}\n"
          "interface Cart {\n"
          "  items: Item[];\n"
          "}\n");
  t.write("p/svc/views.py",
          "class Order:\n"
          "    pass\n"
          "\n"
          "@app.post('/orders')\n"
          "def create_order():\n"
          "    return Order()\n");
  t.write("p/core/lib.rs", "pub struct Engine;\npub fn start() {}\n");
  t.write("p/notes.md", "# Notes\n");
  const Scanned s = scan_project(t);

  const std::map<std::string, std::vector<std::string>> want = {
      {"web/api.ts", {"web/api.ts::GET", "web/api.ts::useCart", "web/api.ts::Cart"}},
      {"svc/views.py", {"svc/views.py::create_order", "svc/views.py::Order"}},
      {"core/lib.rs", {"core/lib.rs::start", "core/lib.rs::Engine"}},
  };
  EXPECT_EQ(symbols_by_file(s.graph), want);
  EXPECT_EQ(s.graph["symbol_count"], 7);
  EXPECT_EQ(s.graph["file_count"], 4);

  // "contains" edges: file to symbol, in the order of the symbol nodes.
  std::vector<std::string> node_order, edge_order;
  for (const auto& n : s.graph["nodes"])
    if (n["kind"] == "symbol") node_order.push_back(n["id"]);
  for (const auto& e : s.graph["edges"]) {
    if (e["rel"] != "contains") continue;
    const std::string to = e["to"];
    EXPECT_EQ(e["from"], to.substr(0, to.find("::")));
    edge_order.push_back(to);
  }
  EXPECT_EQ(edge_order, node_order);

  // One symbol node in full, and its index entry.
  const ordered_json* route = nullptr;
  for (const auto& n : s.graph["nodes"])
    if (n["id"] == "svc/views.py::create_order") route = &n;
  ASSERT_NE(route, nullptr);
  EXPECT_EQ((*route)["ext"], ".py");
  EXPECT_EQ((*route)["symbol_type"], "api_route");
  EXPECT_EQ((*route)["name"], "create_order");
  EXPECT_EQ((*route)["line_start"], 4);
  EXPECT_EQ((*route)["line_end"], 5);
  EXPECT_EQ((*route)["size"], 2);
  EXPECT_EQ((*route)["confidence"], "high");
  EXPECT_EQ((*route)["exported"], true);

  ASSERT_EQ(s.index.size(), node_order.size());
  for (const auto& n : s.graph["nodes"]) {
    if (n["kind"] != "symbol") continue;
    const ordered_json want_entry = {{"line_start", n["line_start"]},
                                     {"line_end", n["line_end"]},
                                     {"body_hash", n["body_hash"]},
                                     {"confidence", n["confidence"]},
                                     {"path", n["path"]}};
    EXPECT_EQ(s.index[n["id"].get<std::string>()], want_entry) << n["id"];
  }
}

TEST(SymbolScan, OtherLineBreaksDoNotShiftLineRanges) {
  // A form feed, vertical tab or line separator before a declaration is not a
  // line end: ranges and hashes count "\n" alone, as any reader of the lines does.
  const std::string body =
      "export function later() {\n"
      "  return 1;\n"
      "}\n";
  const std::string py_body = "def later():\n    return 1\n";
  TempDir t;
  t.write("p/plain.ts", "const a = 1;\n" + body);
  t.write("p/ff.ts", "const a = 1;\x0c\n" + body);
  t.write("p/vt.ts", "const a = 1;\x0b\xe2\x80\xa8\n" + body);
  t.write("p/plain.py", "X = 1\n\n" + py_body);
  t.write("p/ff.py", "X = 1\n\x0c\n" + py_body);
  const Scanned s = scan_project(t);

  std::map<std::string, ordered_json> entry;
  for (const auto& [id, e] : s.index.items()) entry[id] = e;
  for (const char* file : {"ff.ts", "vt.ts"}) {
    const auto& got = entry[std::string(file) + "::later"];
    const auto& plain = entry["plain.ts::later"];
    EXPECT_EQ(got["line_start"], 1) << file;
    EXPECT_EQ(got["line_end"], 3) << file;
    EXPECT_EQ(got["body_hash"], plain["body_hash"]) << file;
  }
  EXPECT_EQ(entry["ff.py::later"]["line_start"], 2);
  EXPECT_EQ(entry["ff.py::later"]["line_end"], 3);
  EXPECT_EQ(entry["ff.py::later"]["body_hash"], entry["plain.py::later"]["body_hash"]);
}
