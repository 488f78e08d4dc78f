// Colours, the source-suffix rule and the readers of the graph and of project files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"
#include "corvane/audit/project_files.hpp"
#include "corvane/audit/terminal.hpp"
#include "support/fixture.hpp"

using namespace corvane::audit;
using meshlore_test::TempDir;
using nlohmann::ordered_json;

// An unknown colour name gets no opening code, yet the reset still follows, so "nope" turns x into
// x plus the reset. Empty text keeps both codes. Passing false as the third argument gives back
// the bare text without a reset.
TEST(AuditColour, WrapsInTheNamedSequenceAndAlwaysResets) {
  EXPECT_EQ(colored("red", "x"), "\x1b[91mx\x1b[0m");
  EXPECT_EQ(colored("orange", "x"), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(colored("yellow", "x"), "\x1b[93mx\x1b[0m");
  EXPECT_EQ(colored("nope", "x"), "x\x1b[0m");
  EXPECT_EQ(colored("red", ""), "\x1b[91m\x1b[0m");
  EXPECT_EQ(colored("red", "x", false), "x");
}

// The suffix runs from the last dot of the last path component. A dot that opens the name (".py")
// or closes it ("a.") gives none, while "..ts" gives ".ts" because its last dot is the second
// character. A trailing slash leaves an empty last component, so "src/a.ts/" has no suffix.
TEST(AuditSuffix, TakenFromTheLastComponentCaseKept) {
  const struct {
    const char* path;
    const char* suffix;
    // Having a suffix is not enough to be code: ".hpp" and ".kts" are found but refused, and
    // ".TSX" fails because its case is kept.
    bool code;
  } cases[] = {
      {"src/App.TSX", ".TSX", false}, {"types.d.ts", ".ts", true}, {".py", "", false},
      {"Makefile", "", false},        {"a.", "", false},           {"dir.v2/file", "", false},
      {"x/..ts", ".ts", true},        {"lib/.eslintrc", "", false}, {"a/b.hpp", ".hpp", false},
      {"build.kts", ".kts", false},   {"m.zig", ".zig", true},     {"src/a.ts/", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_suffix(c.path), c.suffix) << c.path;
    EXPECT_EQ(is_code_file(c.path), c.code) << c.path;
  }
  // Pins the size of the set, so adding or dropping an extension has to be matched here.
  EXPECT_EQ(CODE_EXTS.size(), 24u);
}

TEST(AuditLoadGraph, AnythingButAJsonObjectIsNoGraph) {
  TempDir t;
  // Covers a byte order mark, JSON values that are not objects, cut-off and empty text, and a lone
  // surrogate escape. Each gives an empty object, not null and not an exception, so callers can
  // look up members without a check first.
  const std::string unusable[] = {"\xEF\xBB\xBF{\"nodes\": []}", "[]", "\"x\"", "3", "null", "{\"a\":", "{}", "",
                                  "{\"s\": \"\\ud800\"}"};
  for (const auto& text : unusable) {
    t.write(".meshlore/info_graph.json", text);
    EXPECT_EQ(load_graph(t.path()), ordered_json::object()) << text;
  }
  TempDir missing;
  EXPECT_EQ(load_graph(missing.path()), ordered_json::object());
  // A folder in the graph file's place counts as no graph, the same as a missing file.
  TempDir folder;
  folder.mkdir(".meshlore/info_graph.json");
  EXPECT_EQ(load_graph(folder.path()), ordered_json::object());

  t.write(".meshlore/info_graph.json", "{\"foo\": 1}");
  // Nothing is filled in: a graph without "nodes" or "edges" comes back without them.
  EXPECT_EQ(load_graph(t.path()).dump(), R"({"foo":1})");
  // A bad byte inside a text does not lose the graph; CRLF reads as LF; bulky
  // per-node texts that no check reads are left out.
  t.write(".meshlore/info_graph.json",
          "{\"root\": \"r\",\r\n \"nodes\": [{\"id\": \"a\xFF.ts\", \"content\": \"big\", \"summary\": \"s\", "
          "\"kind\": \"file\"}],"
          " \"ast_mode\": true}");
  EXPECT_EQ(load_graph(t.path()).dump(),
            "{\"root\":\"r\",\"nodes\":[{\"id\":\"a\xEF\xBF\xBD.ts\",\"kind\":\"file\"}],\"ast_mode\":true}");

  // Only what the checks read is kept, whatever shape the rest has.
  t.write(".meshlore/info_graph.json", R"({"meta": {"deep": [1, {"x": 2}]}, "nodes": [
      {"id": "s", "keywords": [["k"]], "exported": [0], "line_start": {"odd": [1]}, "kind": "symbol", "id": "t"},
      [1, {"a": 2}], 7,
      {"id": "f", "content": {"text": "long"}, "kind": "file"}],
    "edges": [{"from": "a", "to": "b", "rel": "imports", "weight": [1]}], "nodes_count": 3})");
  // The object under "meta" becomes null but its key stays. The repeated "id" keeps its first
  // place with the later value "t". "line_start" is kept whole although it is an object, and list
  // entries that are not objects pass through unchanged.
  EXPECT_EQ(
      load_graph(t.path()).dump(),
      R"({"meta":null,"nodes":[{"id":"t","exported":[0],"line_start":{"odd":[1]},"kind":"symbol"},)"
      R"([1,{"a":2}],7,{"id":"f","kind":"file"}],"edges":[{"from":"a","to":"b","rel":"imports"}],"nodes_count":3})");
  // "nodes" and "edges" become null unless they are lists, even for a plain number such as 3,
  // which another top-level key would keep.
  t.write(".meshlore/info_graph.json", R"({"nodes": {"a": [1]}, "edges": 3})");
  EXPECT_EQ(load_graph(t.path()).dump(), R"({"nodes":null,"edges":null})");
}

TEST(AuditLoadGraph, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
  // Objects short and long, at the top level (where lists and objects stay
  // as null) and as a value kept whole; keys repeat, in any order.
  TempDir t;
  // The fixed seed gives the same keys and shapes on each run, so a failing width can be repeated.
  std::mt19937 random(7);
  for (const int width : {3, 16, 17, 40, 300}) {
    std::string members;
    ordered_json top = ordered_json::object();
    // One and a half times as many members as there are key names makes repeats certain: width 3
    // gives 4 members drawn from 3 names.
    for (int i = 0; i < width * 3 / 2; ++i) {
      const std::string key = "k" + std::to_string(random() % width);
      const int shape = static_cast<int>(random() % 3);
      const std::string value = shape == 0   ? std::to_string(i)
                                : shape == 1 ? "[" + std::to_string(i) + "]"
                                             : "{\"x\": 1}";
      members += (members.empty() ? "" : ", ") + ("\"" + key + "\": ") + value;
      // Assigning to a key that is already there changes its value but not its place in an
      // ordered_json, which is the rule the reader has to match.
      top[key] = shape == 0 ? ordered_json(i) : ordered_json(nullptr);
    }
    const std::string object = "{" + members + "}";
    // The same members inside a node's "name" must survive whole, lists and objects included, so
    // here the library's own parse is the expected value.
    top["nodes"] = ordered_json::array({{{"id", "a"}, {"name", ordered_json::parse(object)}}});
    t.write(".meshlore/info_graph.json", "{" + members + ", \"nodes\": [{\"id\": \"a\", \"name\": " + object + "}]}");
    EXPECT_EQ(load_graph(t.path()).dump(), top.dump()) << width;
  }
}

TEST(AuditLoadGraph, NestingBeyondAnyGraphIsNoGraph) {
  TempDir t;
  // The brackets go into "name" because a node keeps that value whole, so deep nesting would reach
  // the returned graph if it were not refused.
  const auto nested = [](int depth) {
    return "{\"nodes\": [{\"id\": \"a\", \"name\": " + std::string(depth, '[') + std::string(depth, ']') + "}]}";
  };
  t.write(".meshlore/info_graph.json", nested(100));
  EXPECT_EQ(load_graph(t.path())["nodes"][0]["id"], "a");
  // Deep enough to exhaust the stack when the value is copied or printed.
  t.write(".meshlore/info_graph.json", nested(200000));
  EXPECT_EQ(load_graph(t.path()), ordered_json::object());
}

TEST(AuditRead, ReadsOnlyRegularFilesInsideTheProject) {
  TempDir t;
  // The secret file lies beside the project folder p, not in it, so reading it means leaving the
  // root.
  t.write("p/src/a.py", "one\r\ntwo\rthree\xC3");
  t.write("secret.py", "outside");
  t.mkdir("p/folder.py");
  ::mkfifo((t / "p/pipe.py").c_str(), 0600);
  const std::string root = t / "p";
  EXPECT_EQ(project_file_text(root, "src/a.py"), "one\ntwo\nthree\xEF\xBF\xBD");
  // The last id holds a NUL after a real path; its length of 10 is given so that the string keeps
  // the NUL. Cut at the NUL, it would name src/a.py and be read.
  for (const std::string& id :
       std::vector<std::string>{"folder.py", "missing.py", "pipe.py", "../secret.py", "src/../../secret.py",
                                t / "secret.py", std::string("src/a.py\0x", 10)})
    EXPECT_EQ(project_file_text(root, id), "") << id;
  // The size counts the bytes on disk, not the converted text: 15 bytes here, while the text above
  // has 16, as CRLF shrinks to one byte and the bad byte grows to three.
  EXPECT_EQ(project_file_size(root, "src/a.py"), 15);
  EXPECT_EQ(project_file_size(root, "../secret.py"), 0);
  EXPECT_EQ(project_file_size(root, "missing.py"), 0);
}

// Without a "file" member, lines count from zero and gain one, so 0 and 9 become 1 and 10. With
// the member present, even empty, they stay as they are, so 3 remains 3. The file name falls back
// from "file" to "path" and then to the part of "id" before the first "::".
TEST(AuditSymbolView, BothGraphFormsGiveFileAndOneBasedLines) {
  const struct {
    const char* node;
    const char* file;
    // A null pointer means the line must be absent, while the text "null" means it is present and
    // holds a JSON null.
    const char* start;
    const char* end;
  } cases[] = {
      {R"({"id": "x::f", "file": "src/a.ts", "path": "p.ts", "line_start": 4, "line_end": 9})", "src/a.ts", "4", "9"},
      {R"({"id": "x::f", "path": "src/b.ts", "line_start": 0, "line_end": 9})", "src/b.ts", "1", "10"},
      {R"({"id": "lib/c.go::T::m", "line_start": null})", "lib/c.go", "null", nullptr},
      {R"({"id": "x::f", "file": "", "path": "d.py", "line_start": 3})", "d.py", "3", nullptr},
      {R"({"file": 5})", "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto v = symbol_view(ordered_json::parse(c.node));
    EXPECT_EQ(v.file, c.file) << c.node;
    EXPECT_EQ(v.line_start.has_value(), c.start != nullptr) << c.node;
    // EXPECT does not stop the test, so this guard keeps an empty optional from being dereferenced
    // after a mismatch.
    if (c.start && v.line_start) {
      EXPECT_EQ(v.line_start->dump(), c.start) << c.node;
    }
    EXPECT_EQ(v.line_end.has_value(), c.end != nullptr) << c.node;
    if (c.end && v.line_end) {
      EXPECT_EQ(v.line_end->dump(), c.end) << c.node;
    }
  }
}
