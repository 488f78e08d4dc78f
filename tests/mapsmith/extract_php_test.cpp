#include <gtest/gtest.h>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;

namespace {
std::string in_class(const std::string& member) { return "class C {\n" + member + " {\n    }\n}\n"; }
}  // namespace

TEST(ExtractPhp, ExportedComesFromTheTwentyCharactersAtTheMatch) {
  meshlore_test::expect_cases(extract_symbols_php,
                              {
                                  {in_class("    public function index()"),
                                   {"index use_case high exported line 1", "C model high exported line 0"}},
                                  {in_class("    public static function create()"),
                                   {"create use_case high exported line 1", "C model high exported line 0"}},
                                  {in_class("    private function load()"),
                                   {"load use_case high local line 1", "C model high exported line 0"}},
                                  {in_class("    protected static function boot()"),
                                   {"boot use_case high local line 1", "C model high exported line 0"}},
                                  // Without a modifier the match starts at the white space before
                                  // "function", and the window reaches into the name.
                                  {in_class("    function publicKey()"),
                                   {"publicKey use_case high exported line 1", "C model high exported line 0"}},
                                  {in_class("    protected function publicKey()"),
                                   {"publicKey use_case high local line 1", "C model high exported line 0"}},
                                  {in_class("    public final function render()"),
                                   {"render use_case high local line 1", "C model high exported line 0"}},
                              });
}

TEST(ExtractPhp, TextMatchesTraitsAndClosures) {
  meshlore_test::expect_cases(
      extract_symbols_php,
      {
          {"Public Function Foo()", {}},
          // Closures and arrow functions have no name, route closures included.
          {"$f = function ($x) use ($y) {\n};\n$g = fn($x) => $x;\n", {}},
          {"Route::get('/users', function () {\n    return view('users');\n});\n", {}},
          {"// this function handles retries", {"handles use_case high local line 0"}},
          {"// the interface for payments", {"for model high exported line 0"}},
          {"$o = new class extends Base {\n};\n", {"extends model high exported line 0"}},
          // The method pass runs first, so a constructor named after its class
          // takes the name.
          {"class Foo {\n    function Foo() {}\n}\n", {"Foo use_case high local line 1"}},
          {"trait Loggable {}\ninterface Countable {}\nenum Suit: string {}\n",
           {"Loggable model high exported line 0", "Countable model high exported line 1",
            "Suit model high exported line 2"}},
          {"class A {\n  function run() {}\n}\nclass B {\n  function run() {}\n}\n",
           {"run use_case high local line 1", "A model high exported line 0", "B model high exported line 3"}},
      });
}

TEST(ExtractPhp, BlockEndsComeFromTheBraceCounter) {
  struct Range {
    std::string name;
    int64_t start, end;
  };
  const auto ranges = [](const std::string& text) {
    std::vector<Range> out;
    for (const auto& r : extract_symbols_php(text, "f")) out.push_back({r.name, r.line_start, r.line_end});
    return out;
  };
  // A function at column 0 starts at the line feed before it: after a line
  // that only closes a brace, its range ends on its own header line.
  const auto col0 = ranges("<?php\nfunction a() {\n}\nfunction b() {\n  return 1;\n}\n");
  ASSERT_EQ(col0.size(), 2u);
  EXPECT_EQ(col0[0].name, "a");
  EXPECT_EQ((std::pair{col0[0].start, col0[0].end}), (std::pair<int64_t, int64_t>{0, 2}));
  EXPECT_EQ(col0[1].name, "b");
  EXPECT_EQ((std::pair{col0[1].start, col0[1].end}), (std::pair<int64_t, int64_t>{2, 3}));

  // A method without a body runs to where the next brace block closes.
  const auto abstract = ranges(
      "abstract class A {\n    abstract public function run();\n    public function go() {\n        return 1;\n"
      "    }\n}\n");
  ASSERT_EQ(abstract.size(), 3u);
  EXPECT_EQ((std::pair{abstract[0].start, abstract[0].end}), (std::pair<int64_t, int64_t>{1, 4}));
  EXPECT_EQ((std::pair{abstract[1].start, abstract[1].end}), (std::pair<int64_t, int64_t>{2, 4}));
  EXPECT_EQ(abstract[2].name, "A");
  EXPECT_EQ((std::pair{abstract[2].start, abstract[2].end}), (std::pair<int64_t, int64_t>{0, 5}));

  // At the very end of the text the window is shorter.
  const auto tail = ranges("x\n function f");
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ((std::pair{tail[0].start, tail[0].end}), (std::pair<int64_t, int64_t>{1, 1}));
}
