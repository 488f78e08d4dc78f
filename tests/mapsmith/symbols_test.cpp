// The helpers every extractor shares: body hash, block ends, the TypeScript
// name classifier, the record-adding rule and the dispatch by extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "support/regex_extraction.hpp"

using namespace corvane::mapsmith;

namespace {

// Splits text into the form that body_hash and the block-end finders take; line numbers in these
// tests are zero-based indexes into it.
Lines lines_of(const std::string& text) { return corvane::text::split_lines(text); }

// Keeps the extractor's order, so a comparison with a list of names checks order as well as
// content.
std::vector<std::string> names(const std::vector<SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms) out.push_back(s.name);
  return out;
}

}  // namespace

// Both ends of the range are included. The final line feed of the text starts no fourth line:
// otherwise 1..99 would hash "b\nc\n" and differ from 1..2. A range that selects nothing still
// gives a hash, the same one whether start lies after end or past the last line.
TEST(BodyHash, JoinsTheInclusiveRangeWithLineFeeds) {
  const std::string text = "a\nb\nc\n";
  const Lines lines = lines_of(text);
  struct Case {
    int64_t start, end;
    const char* hash;
  } cases[] = {
      {0, 2, "c32b2057"},   // "a\nb\nc", no line feed after the last line
      {1, 2, "8bb38b69"},   // "b\nc"
      {1, 99, "8bb38b69"},  // an end past the last line stops there
      {2, 1, "d41d8cd9"},   // start after end: no lines
      {5, 9, "d41d8cd9"},   // start past the last line: no lines
  };
  for (const auto& c : cases) EXPECT_EQ(body_hash(lines, c.start, c.end), c.hash) << c.start << ".." << c.end;

  // A single line is hashed with no line feed added, even when start and end are the same line.
  const std::string one = "function f() {";
  EXPECT_EQ(body_hash(lines_of(one), 0, 0), "b1d61fc2");
  EXPECT_EQ(body_hash(lines_of("caf\xC3\xA9"), 0, 0), "07117fe4");  // hashed as UTF-8
}

TEST(BlockEndBraces, FollowsTheFirstBraceBlock) {
  struct Case {
    const char* name;
    std::string text;
    int64_t start, end;
  } cases[] = {
      {"one-line body", "function f() { return 1; }\nx\n", 0, 0},
      {"brace on the next line", "function f()\n{\n  a();\n  b();\n}\nafter\n", 0, 4},
      {"nested blocks", "class A {\n  m() {\n    if (x) { y(); }\n  }\n}\nz\n", 0, 4},
      {"escaped brace leaves depth alone", "function f() {\n  re = /\\{/;\n}\n", 0, 2},
      {"escaped closing brace too", "function f() {\n  re = /\\}/;\n  x();\n}\n", 0, 3},
      {"brace in a string counts", "function f() {\n  s = \"}\";\n  x();\n}\n", 0, 1},
      {"closing before opening ends at the next opening", "}\n}\nfunction f() { a {\n", 0, 2},
      {"start inside the file", "x\ny\nfunction g() {\n}\n", 2, 3},
  };
  for (const auto& c : cases) {
    const Lines lines = lines_of(c.text);
    EXPECT_EQ(find_block_end_ts(lines, c.start), c.end) << c.name;
  }
}

// The search covers 400 lines counting the start line. If no block closes within them, the end is
// start + 100, or the last line if that comes sooner.
TEST(BlockEndBraces, WithoutABlockFallsBackToAHundredLines) {
  // No opening brace in the 400 lines from the start.
  std::string flat;
  for (int i = 0; i < 450; ++i) flat += "line\n";
  EXPECT_EQ(find_block_end_ts(lines_of(flat), 10), 110);
  EXPECT_EQ(find_block_end_ts(lines_of(flat), 400), 449);  // capped at the last line

  // A block still open after 400 lines.
  std::string open = "function f() {\n";
  for (int i = 0; i < 500; ++i) open += "  x();\n";
  open += "}\n";
  EXPECT_EQ(find_block_end_ts(lines_of(open), 0), 100);

  // The closing brace on line 399 after the start is the last one examined.
  std::string edge = "function f() {\n";
  for (int i = 0; i < 398; ++i) edge += "  x();\n";
  EXPECT_EQ(find_block_end_ts(lines_of(edge + "}\n"), 0), 399);
  EXPECT_EQ(find_block_end_ts(lines_of(edge + "  y();\n}\n"), 0), 100);
}

TEST(BlockEndPython, EndsBeforeTheNextDefinitionAtTheSameIndentation) {
  struct Case {
    const char* name;
    std::string text;
    int64_t start, end;
  } cases[] = {
      {"last line", "x = 1\ndef f():", 1, 1},
      {"trailing blank lines excluded", "def f():\n    return 1\n\n\n", 0, 1},
      {"blank lines with spaces excluded", "def f():\n    return 1\n   \n\t\ndef g():\n", 0, 1},
      {"module-level statements stay", "def f():\n    pass\nX = 1\n# note\ndef g():\n    pass\n", 0, 3},
      {"nested def does not end", "def f():\n    def inner():\n        pass\n    return inner\n", 0, 3},
      {"class ends", "def f():\n    pass\n\nclass A:\n    pass\n", 0, 1},
      {"decorator ends", "def f():\n    pass\n@app.get('/')\ndef g():\n", 0, 1},
      {"async def ends", "def f():\n    pass\nasync def g():\n", 0, 1},
      {"names that only begin like keywords", "def f():\n    pass\ndefault = 1\nclassic = 2\n", 0, 3},
      {"if-main block belongs to the last function",
       "def main():\n    run()\n\nif __name__ == '__main__':\n    main()\n\n", 0, 4},
      {"method ends at the next method", "class A:\n    def m(self):\n        pass\n\n    def n(self):\n", 1, 2},
      {"method ends at a shallower definition", "class A:\n    def m(self):\n        pass\nclass B:\n", 1, 2},
      // Only a decorator or class keyword in the first column ends a block.
      {"indented decorator does not end a method", "class A:\n    def m(self):\n        pass\n    @property\n", 1, 3},
      {"indented class does not end a method", "class A:\n    def m(self):\n        pass\n    class B:\n", 1, 3},
  };
  for (const auto& c : cases) {
    const Lines lines = lines_of(c.text);
    EXPECT_EQ(find_block_end_py(lines, c.start), c.end) << c.name;
  }
}

// The rules apply in this order: an exact upper-case HTTP method name is an api_route; "use"
// followed by an upper-case letter is a hook; any other exported name is a use_case; the rest are
// utilities. The first two ignore the exported flag. A use_case has medium confidence if its name
// begins with an upper-case letter and high if not, so "Post" is medium while "user" and
// "_Private" are high. Upper case includes letters outside ASCII, as the two names with É show.
TEST(ClassifyTs, FirstMatchingRuleWins) {
  struct Case {
    const char* name;
    bool exported;
    const char* type;
    const char* confidence;
  } cases[] = {
      {"POST", false, "api_route", "high"},     {"GET", true, "api_route", "high"},
      {"Post", true, "use_case", "medium"},     {"GETS", false, "utility", "medium"},
      {"useState", false, "hook", "high"},      {"useEffect", true, "hook", "high"},
      {"user", true, "use_case", "high"},       {"use", false, "utility", "medium"},
      {"use_Foo", true, "use_case", "high"},    {"use1", true, "use_case", "high"},
      {"UserCard", true, "use_case", "medium"}, {"formatDate", false, "utility", "medium"},
      {"_Private", true, "use_case", "high"},   {"\xC3\x89tat", true, "use_case", "medium"},  // "État"
      {"use\xC3\x89tat", false, "hook", "high"},                                             // "useÉtat"
  };
  for (const auto& c : cases) {
    const auto [type, confidence] = classify_ts(c.name, c.exported);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(confidence, c.confidence) << c.name;
  }
}

TEST(SymbolCollector, FirstRecordOfANameWinsAndEmptyNamesAreDropped) {
  const std::string text = "a\nb {\n}\nc\n";
  SymbolCollector syms(text, "src/x.ts");
  syms.add_brace({.symbol_type = "model", .name = "b", .line_start = 1, .confidence = "high", .exported = true});
  // The name alone decides what is a repeat. This b has another type and line and is still
  // dropped, so the order in which an extractor adds its records decides which one stays.
  syms.add_brace({.symbol_type = "utility", .name = "b", .line_start = 3, .confidence = "medium", .exported = false});
  syms.add(
      {.symbol_type = "model", .name = "", .line_start = 0, .line_end = 0, .confidence = "high", .exported = true});
  // add() keeps the end line it is given. This record starts above b but is added later, and it
  // comes out second: records keep the order of adding, not of lines.
  syms.add({.symbol_type = "use_case", .name = "a", .line_start = 0,
            .line_end = 3, .confidence = "medium", .exported = false});
  const auto out = syms.take();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "src/x.ts::b");
  EXPECT_EQ(out[0].symbol_type, "model");
  EXPECT_EQ(out[0].line_start, 1);
  EXPECT_EQ(out[0].line_end, 2);
  EXPECT_EQ(out[0].body_hash, body_hash(lines_of(text), 1, 2));
  EXPECT_TRUE(out[0].exported);
  EXPECT_EQ(out[1].id, "src/x.ts::a");
  EXPECT_EQ(out[1].line_end, 3);
  EXPECT_EQ(out[1].confidence, "medium");
  EXPECT_FALSE(out[1].exported);
}

TEST(SymbolCollector, LineIndexCountsLineFeedsOnly) {
  // The literals are split after the escapes because a hex escape takes in every hex digit that
  // follows: "\x0cb" would be one character, not a form feed and a b.
  const std::string text = "a\x0c" "b\nc\xE2\x80\xA8" "d\ne";
  SymbolCollector syms(text, "f");
  EXPECT_EQ(syms.line_count(), 3);
  EXPECT_EQ(syms.line_of(0), 0);
  EXPECT_EQ(syms.line_of(text.find('b')), 0);
  EXPECT_EQ(syms.line_of(text.find('d')), 1);
  EXPECT_EQ(syms.line_of(text.find('e')), 2);
}

TEST(SymbolDispatch, ChoosesTheExtractorByExactExtension) {
  // One text holds a declaration for each language, so the names that come back tell which
  // extractor ran.
  const std::string text =
      "export function Foo() {}\n"
      "def bar():\n"
      "    pass\n"
      "pub fn baz() {}\n";
  // The extension is compared with its dot and in its exact case: ".TS" finds nothing although
  // ".ts" finds Foo. An extension without an extractor, or an empty one, gives an empty list and
  // no error.
  struct Case {
    const char* ext;
    std::vector<std::string> names;
  } cases[] = {
      {".ts", {"Foo"}}, {".tsx", {"Foo"}}, {".js", {"Foo"}}, {".jsx", {"Foo"}}, {".py", {"bar"}},
      {".rs", {"baz"}}, {".TS", {}},       {".mjs", {}},     {".go", {}},     {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(extract_symbols_for_file(text, "m", c.ext)), c.names) << c.ext;
}
