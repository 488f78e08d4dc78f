// A scan fills the same symbol records, keyword lists and scanned-file
// storage again from file to file, and writes symbols straight from their
// records. None of that may show: what is left from an earlier file never
// leaks into a later one, and the streamed documents are the bytes the
// whole-graph writers make of the same scan.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "corvane/mapsmith/scan_to_json.hpp"
#include "support/fixture.hpp"
#include "support/graph_stream_nodes.hpp"
#include "support/regex_extraction.hpp"

using namespace corvane::mapsmith;

namespace {

std::string c_file(const std::string& prefix, int functions) {
  std::string text = "#include <stdio.h>\n";
  for (int i = 0; i < functions; ++i) {
    text += "static int " + prefix + "_handler_with_a_rather_long_name_" + std::to_string(i) + "(int x)\n{\n";
    text += "\treturn x + " + std::to_string(i) + ";\n}\n\n";
  }
  return text;
}

// Texts whose symbol lists grow and shrink, with long ids and keywords,
// non-ASCII names and a file without symbols between them.
struct Source {
  std::string text, id, ext;
};
std::vector<Source> sources() {
  return {
      {c_file("alpha", 40), "drivers/net/ethernet/vendor/alpha_main.c", ".c"},
      {c_file("b", 2), "b.c", ".c"},
      {"export function getUserAccountSettingsForTheCurrentSession() {}\n"
       "export const ÉtéHandler = () => {};\nfunction useThing() {}\n",
       "web/src/café.ts", ".ts"},
      {"plain text, no symbols\n", "README.txt", ".txt"},
      {"class JSONResponseParserFactory:\n    def parse_the_whole_thing(self):\n        pass\n"
       "def déjà_vu_handler():\n    return 1\n",
       "pkg/mo\"d\\tab.py", ".py"},
      {c_file("gamma", 60), "fs/gamma/super_long_folder_name/inode_operations.c", ".c"},
      {c_file("d", 1), "d.h", ".h"},
  };
}

std::vector<std::vector<SymbolRecord>> extract_all(bool recycle) {
  std::vector<std::vector<SymbolRecord>> out;
  for (const Source& s : sources()) {
    std::vector<SymbolRecord> records = extract_symbols_for_file(s.text, s.id, s.ext);
    out.push_back(records);
    if (recycle) recycle_symbols(std::move(records));
  }
  return out;
}

void expect_same_records(const std::vector<SymbolRecord>& a, const std::vector<SymbolRecord>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].symbol_type, b[i].symbol_type);
    EXPECT_EQ(a[i].line_start, b[i].line_start);
    EXPECT_EQ(a[i].line_end, b[i].line_end);
    EXPECT_EQ(a[i].body_hash, b[i].body_hash);
    EXPECT_EQ(a[i].confidence, b[i].confidence);
    EXPECT_EQ(a[i].exported, b[i].exported);
    EXPECT_EQ(a[i].keywords, b[i].keywords) << a[i].id;
  }
}

}  // namespace

// Records handed back are filled again by the next files, in both orders of
// large and small lists; a thread of its own starts with no spares at all.
TEST(RecordReuse, RecycledRecordsGiveWhatFreshOnesGive) {
  std::vector<std::vector<SymbolRecord>> fresh;
  std::thread([&] { fresh = extract_all(false); }).join();
  ASSERT_GT(fresh.front().size(), fresh[1].size());
  for (int round = 0; round < 2; ++round) {
    const auto reused = extract_all(true);
    ASSERT_EQ(reused.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) expect_same_records(reused[i], fresh[i]);
  }
}

TEST(RecordReuse, KeywordListsFilledAgain) {
  const std::vector<std::string> names = {"getUserAccountSettingsForTheCurrentSession", "ab", "HTTPServer_request_id",
                                          "x_y", "déjà_vuHandler", "",
                                          "alpha_beta_gamma_delta_epsilon_zeta_eta_theta_iota_kappa_lambda"};
  std::vector<std::string> reused = {"left over from an earlier name, longer than any token", "another"};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) {
      name_keywords_into(name, reused);
      EXPECT_EQ(reused, name_keywords(name)) << name;
    }
  }
}

// A fixture project scanned into the streamed documents and into one graph
// in memory gives the same bytes either way.
TEST(RecordReuse, StreamedScanIsTheWholeGraphsBytes) {
  meshlore_test::TempDir t;
  for (const Source& s : sources()) t.write("p/" + s.id, s.text);
  t.write("p/lib/util.c", "#include \"util.h\"\n#include <stdlib.h>\nint util_main(void)\n{\n\treturn 0;\n}\n");
  t.write("p/lib/util.h", "int util_main(void);\nstruct util_state { int x; };\n");
  const std::string root = t / "p";

  const InfoGraph whole = scan(root);
  ASSERT_GT(whole.symbol_count, 50);
  SymbolIndex index;
  index.put_symbols(whole.nodes);

  const StreamedScan streamed = scan_to_json(root, {t / "graph.json", t / "index.json"});
  EXPECT_EQ(meshlore_test::read_file(t / "graph.json"), graph_to_json(whole));
  EXPECT_EQ(meshlore_test::read_file(t / "index.json"), index.to_json());
  EXPECT_EQ(streamed.index_size, index.size());
  EXPECT_EQ(streamed.graph.symbol_count, whole.symbol_count);
  EXPECT_EQ(streamed.graph.edge_count, whole.edge_count);
}

// A scanned file laid out from its records, and the same file made into
// nodes and edges first, stream the same bytes.
TEST(RecordReuse, ScannedFileStreamsAsItsNodesAndEdges) {
  meshlore_test::TempDir t;
  GraphStream from_records(t.path());
  GraphStream from_nodes(t.path());
  for (int round = 0; round < 2; ++round) {
    for (const Source& s : sources()) {
      ScannedFile f;
      f.id = s.id;
      f.ext = s.ext;
      f.file = Node{.id = s.id, .kind = "file", .path = s.id, .ext = s.ext, .size = 3, .keywords = {"kw"}};
      f.file.content = s.text;
      f.relations = {{s.id, "stdio.h", "includes"}, {s.id, "other", "imports"}};
      f.symbols = extract_symbols_for_file(s.text, s.id, s.ext);
      meshlore_test::add_file(from_records, f);
      std::vector<Node> nodes;
      std::vector<EdgeRecord> edges;
      f.append_to(nodes, edges);
      meshlore_test::add_nodes(from_nodes, nodes, edges);
    }
  }
  meshlore_test::write_graph_document(from_records, t / "a.json", "/r");
  meshlore_test::write_graph_document(from_nodes, t / "b.json", "/r");
  meshlore_test::write_symbol_index(from_records, t / "a-index.json");
  meshlore_test::write_symbol_index(from_nodes, t / "b-index.json");
  EXPECT_EQ(meshlore_test::read_file(t / "a.json"), meshlore_test::read_file(t / "b.json"));
  EXPECT_EQ(meshlore_test::read_file(t / "a-index.json"), meshlore_test::read_file(t / "b-index.json"));
}
