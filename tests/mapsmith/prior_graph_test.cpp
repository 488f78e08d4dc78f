// The previous-graph reader against the rules of a parsed document: the
// streaming reader (text in memory, and a file read in pieces with contents
// left in the file) must keep exactly the nodes that parsing the whole
// document and reading it node by node keeps.
#include "corvane/mapsmith/graph_format/prior_graph.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "corvane/common/text/text.hpp"
#include "support/fixture.hpp"
#include "support/mapsmith_records.hpp"

using namespace corvane::mapsmith;
using nlohmann::ordered_json;

namespace {

// The rules as first written, over a whole parsed document.
ExistingNodes parsed_document_nodes(std::string_view text) {
  ExistingNodes existing;
  const ordered_json doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return existing;
  const auto nodes = doc.find("nodes");
  if (nodes == doc.end() || !nodes->is_array()) return existing;
  for (const auto& el : *nodes) {
    if (!el.is_object()) return {};
    const auto kind = el.find("kind");
    if (kind == el.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "file") continue;
    const auto id = el.find("id");
    if (id == el.end()) return {};
    if (!id->is_string()) continue;
    existing[id->get<std::string>()] = meshlore_test::prior_from_json(el);
  }
  return existing;
}

std::string describe(const ExistingNodes& nodes) {
  ordered_json out = ordered_json::object();
  for (const auto& [id, p] : nodes) {
    const auto opt = [](const auto& o) { return o ? ordered_json(*o) : ordered_json("<absent>"); };
    ordered_json& fields = out[id] = ordered_json::array();
#define MESHLORE_NODE_EACH_X(name, type) \
  fields.push_back(std::string_view(#name) == "content" ? opt(prior_content(p)) : opt(p.name));
    MESHLORE_NODE_COMMON_FIELDS
    MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
  }
  std::string text = out.dump();
  return text;
}

// Every reading of `text` gives what the parsed document gives.
void expect_same_nodes(const meshlore_test::TempDir& t, const std::string& text) {
  SCOPED_TRACE(text.substr(0, 300));
  const std::string expected = describe(parsed_document_nodes(text));
  EXPECT_EQ(describe(prior_file_nodes(text)), expected);
  const std::string path = t.write("graph.json", text);
  const bool readable = corvane::text::is_valid_utf8(text) && !text.starts_with("\xEF\xBB\xBF");
  EXPECT_EQ(describe(read_prior_graph(path)), readable ? expected : describe({}));
}

const std::string kDocuments[] = {
    R"({"root": "/p", "nodes": [{"id": "a.py", "kind": "file", "path": "a.py", "ext": ".py", "size": 3,
        "keywords": ["x", "y"], "content": "abc", "summary": "s", "file_hash": "0badf00d"},
       {"id": "a.py::f", "kind": "symbol", "content": "not a file"}], "edges": [{"from": "a.py"}]})",
    // Repeated keys: the last one counts, in the document and in a node.
    R"({"nodes": 1, "nodes": [{"id": "a", "kind": "file", "content": "kept"}]})",
    R"({"nodes": [{"id": "a", "kind": "file"}], "nodes": {"id": "a"}})",
    R"({"nodes": [{"kind": "file"}], "nodes": [{"id": "b", "kind": "file"}]})",
    R"({"nodes": [{"id": "a", "kind": "file", "kind": "symbol"}, {"id": "b", "kind": "x", "kind": "file"}]})",
    R"({"nodes": [{"id": "a", "kind": "file", "content": "one", "content": "two", "id": "c"}]})",
    R"({"nodes": [{"id": "a", "kind": "file", "content": "one", "content": 5}]})",
    R"({"nodes": [{"id": "a", "kind": "file", "summary": "x", "summary": null, "size": 4, "size": 4.0}]})",
    // A later node with the same id wins.
    R"({"nodes": [{"id": "a", "kind": "file", "summary": "first"}, {"id": "a", "kind": "file", "size": 2}]})",
    // What spoils the whole list, and what only passes a node over.
    R"({"nodes": [{"id": "a", "kind": "file"}, 3]})",
    R"({"nodes": [{"id": "a", "kind": "file"}, []]})",
    R"({"nodes": [{"id": "a", "kind": "file"}, null]})",
    R"({"nodes": [{"id": "a", "kind": "file"}, {"kind": "file"}]})",
    R"({"nodes": [{"id": 7, "kind": "file"}, {"id": null, "kind": "file"}, {"id": "b", "kind": "file"}]})",
    R"({"nodes": [{"id": "a"}, {"kind": 1}, {"kind": ["file"]}, {"id": "b", "kind": "file"}]})",
    R"({"nodes": null})", R"({"nodes": "x"})", R"({"nodes": []})", R"({"edges": []})", "[]", "3", "\"x\"", "",
    "{not json", R"({"nodes": []} x)", R"({"nodes": [}]})",
    // Wrong types are absent keys.
    R"({"nodes": [{"id": "a", "kind": "file", "size": -3, "keywords": ["a", 1], "content": {"x": "y"},
        "path": ["p"], "ext": true, "summary": 2, "file_hash": {}}]})",
    R"({"nodes": [{"id": "a", "kind": "file", "size": 18446744073709551615, "keywords": [["a"]]},
                  {"id": "b", "kind": "file", "size": 1e3, "keywords": {"a": "b"}},
                  {"id": "c", "kind": "file", "size": 123456789012345678901234, "keywords": []}]})",
    // Keywords of longer lists before a shorter one.
    R"({"nodes": [{"id": "s", "kind": "symbol", "keywords": ["a", "b", "c"]}, {"kind": "x", "keywords": ["d", "e"]},
                  {"id": "f", "kind": "file", "keywords": ["z"]}, {"id": "g", "kind": "file", "keywords": []}]})",
    // Nested lists and objects, and "nodes" below the top level.
    R"({"meta": {"nodes": [1]}, "nodes": [{"id": "a", "kind": "file", "extra": {"nodes": [], "content": "no"},
        "content": "yes", "more": [{"id": "z", "kind": "file"}]}]})",
    R"({"nodes": [{"id": "a", "kind": "file", "keywords": ["k", {"id": "b", "kind": "file"}, "j"]}]})",
    // Escapes in the content whose place in the file is kept.
    R"({"nodes": [{"id": "q\"\\", "kind": "file", "content": "a\\\"b\"c\\", "summary": "\\"},
                  {"id": "u", "kind": "file", "content": "\u00e9\ud83d\ude00\/\b\f\n\r\t\u0000", "file_hash": "\""}]})",
    "{\"nodes\": [{\"id\": \"\xC3\xA9\", \"kind\": \"file\", \"content\": \"\xF0\x9F\x98\x80 \xE2\x82\xAC\"}]}",
    // Not UTF-8, and a byte-order mark: no reuse from a file.
    "{\"nodes\": [{\"id\": \"a\", \"kind\": \"file\", \"content\": \"\xC3\"}]}",
    "{\"nodes\": [{\"id\": \"a\", \"kind\": \"file\", \"content\": \"\xED\xA0\x80\"}]}",
    "\xEF\xBB\xBF{\"nodes\": [{\"id\": \"a\", \"kind\": \"file\"}]}",
    // A NUL byte ends the document; what follows must still be UTF-8 in a file.
    R"({"nodes": [{"id": "a", "kind": "file"}]})" + std::string(1, '\0') + " [x \xC3\xA9",
    R"({"nodes": [{"id": "a", "kind": "file"}]})" + std::string(1, '\0') + " \xC3",
};

}  // namespace

TEST(PriorGraph, KeepsWhatTheParsedDocumentKeeps) {
  meshlore_test::TempDir t;
  for (const std::string& doc : kDocuments) expect_same_nodes(t, doc);
}

TEST(PriorGraph, RandomDocumentsAndDamagedOnes) {
  meshlore_test::TempDir t;
  std::mt19937 rng(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::string keys[] = {"id", "kind", "path", "ext", "size", "keywords", "content", "summary", "file_hash", "x"};
  const std::string strings[] = {"\"a\"", "\"file\"", "\"b\\\"c\"", "\"\\\\\"", "\"\\u00e9\"", "\"\xC3\xA9\"", "\"\""};
  const std::function<std::string(int)> value = [&](int depth) -> std::string {
    switch (pick(depth > 2 ? 6 : 8)) {
      case 0: return "null";
      case 1: return std::to_string(static_cast<int>(pick(2000)) - 1000);
      case 2: return "1.5";
      case 3: return "true";
      case 4:
      case 5: return strings[pick(std::size(strings))];
      case 6: {
        std::string a = "[";
        for (std::size_t i = 0, n = pick(4); i < n; ++i) a += (i ? ", " : "") + value(depth + 1);
        return a + "]";
      }
      default: {
        std::string o = "{";
        for (std::size_t i = 0, n = pick(4); i < n; ++i)
          o += (i ? ", \"" : "\"") + keys[pick(std::size(keys))] + "\": " + value(depth + 1);
        return o + "}";
      }
    }
  };
  for (int round = 0; round < 400; ++round) {
    std::string doc = "{\"root\": \"/p\", \"nodes\": [";
    for (std::size_t i = 0, n = pick(6); i < n; ++i) {
      doc += i ? ", {" : "{";
      for (std::size_t k = 0, m = pick(9); k < m; ++k) {
        const std::string& key = keys[pick(std::size(keys))];
        std::string v = key == "kind" && pick(2) ? "\"file\""
                        : key == "id"            ? "\"" + std::to_string(pick(4)) + "\""
                                                 : value(3);
        doc += (k ? ", \"" : "\"") + key + "\": " + v;
      }
      doc += "}";
    }
    doc += "]}";
    expect_same_nodes(t, doc);
    // The same document damaged: cut short, or one byte changed.
    std::string cut = doc.substr(0, pick(doc.size() + 1));
    expect_same_nodes(t, cut);
    std::string flipped = doc;
    flipped[pick(flipped.size())] = "\"\\{}[],: x\x80"[pick(12)];
    expect_same_nodes(t, flipped);
  }
}

TEST(PriorGraph, PiecesOfTheFileSplitCharactersAndStrings) {
  // Contents of a few hundred kilobytes put the reader's piece boundaries
  // inside strings, escapes and multi-byte characters.
  meshlore_test::TempDir t;
  std::string doc = "{\"nodes\": [";
  const std::string units[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\\\"", "\\\\", "\\u00e9", "a"};
  for (int i = 0; i < 24; ++i) {
    std::string content;
    while (content.size() < 150000 + static_cast<std::size_t>(i) * 7) content += units[(content.size() + i) % 7];
    doc += std::string(i ? ", " : "") + "{\"id\": \"f" + std::to_string(i) + "\", \"kind\": \"file\", \"content\": \"" +
           content + "\", \"summary\": \"s" + std::to_string(i) + "\"}";
  }
  doc += "]}";
  expect_same_nodes(t, doc);
  // Cut inside the last character: not UTF-8, so no reuse.
  expect_same_nodes(t, doc.substr(0, doc.rfind("\xF0\x9F") + 1));
}

TEST(PriorGraph, ContentIsReadFromTheFileItWasFoundIn) {
  meshlore_test::TempDir t;
  const std::string path = t.write("graph.json", R"({"nodes": [{"id": "a", "kind": "file", "content": "old\n"}]})");
  const ExistingNodes nodes = read_prior_graph(path);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes.at("a").content);
  // The run replaces the graph file by renaming over it; the node still
  // reads the content of the file it came from.
  t.write("new.json", "{}");
  ASSERT_EQ(std::rename((t / "new.json").c_str(), path.c_str()), 0);
  EXPECT_EQ(prior_content(nodes.at("a")), "old\n");
  EXPECT_TRUE(read_prior_graph(t / "missing.json").empty());
  EXPECT_TRUE(read_prior_graph(t.path()).empty());  // a folder
}
