// Python module-level functions and classes: route handlers by decorator,
// private and test names, and indentation-based block ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "mapsmith/symbol_describe.hpp"

using corvane::mapsmith::extract_symbols_py;
using meshlore_test::describe;

namespace {

// Reduces each record to name, type, confidence and visibility, so line ranges and hashes need
// their own test below.
std::vector<std::string> describe_all(const std::string& source) {
  return describe(extract_symbols_py(source, "api/views.py"));
}

}  // namespace

// A function becomes an api_route when a verb call on a known object, such as app or router,
// decorates it. One further decorator may stand between the two, but not two. The argument list
// may span lines, yet a nested pair of parentheses defeats the match, and so does anything between
// the closing parenthesis and the line feed, be it spaces, a comment or a carriage return. A
// function that misses the match is still recorded, as a use_case.
TEST(ExtractPy, RouteDecorators) {
  struct Case {
    std::string source;
    std::vector<std::string> records;
  } cases[] = {
      {"@app.get('/items')\ndef list_items():\n    pass\n", {"list_items api_route high exported"}},
      {"@router.post('/x')\n@login_required\nasync def create():\n", {"create api_route high exported"}},
      {"@Blueprint.DELETE(\n    '/x',\n    name='x',\n)\ndef drop():\n", {"drop api_route high exported"}},
      {"@router.get('/x')\n@a\n@b\ndef handler():\n", {"handler use_case high exported"}},
      {"@app.route('/x')\ndef index():\n", {"index use_case high exported"}},
      {"@router.get('/', dependencies=[Depends(auth)])\ndef secured():\n", {"secured use_case high exported"}},
      {"@app.get('/')  \ndef padded():\n", {"padded use_case high exported"}},
      {"@app.get('/') # root\ndef commented():\n", {"commented use_case high exported"}},
      {"@app.get('/')\r\ndef crlf():\n", {"crlf use_case high exported"}},
      {"@api.get('/')\ndef other_object():\n", {"other_object use_case high exported"}},
      // A decorated method lends its route to a module-level function of the same name.
      {"class V:\n    @app.get('/')\n    def shared(self):\n        pass\ndef shared():\n    pass\n",
       {"shared api_route high exported", "V model high exported"}},
  };
  // The source is printed on failure because the rows have no names; EXPECT lets the remaining
  // rows run.
  for (const auto& c : cases) EXPECT_EQ(describe_all(c.source), c.records) << c.source;
}

// The name filters differ by kind. Functions starting with "_" or lower-case "test_" are dropped,
// while a class with a leading "_" is kept as local and TestLogin is kept as exported. Only
// unindented definitions count, so methods and the function under "if DEBUG" are absent. A name is
// recorded once, and as functions go first, load stays a use_case.
TEST(ExtractPy, NamesKeptAndSkipped) {
  struct Case {
    std::string source;
    std::vector<std::string> records;
  } cases[] = {
      {"def _private():\n    pass\ndef __init__(self):\n    pass\n", {}},
      {"def test_login():\n    pass\n", {}},
      {"def testing():\n    pass\ndef Test_x():\n    pass\n",
       {"testing use_case high exported", "Test_x use_case high exported"}},
      {"class _Base:\n    pass\n", {"_Base model high local"}},
      {"class TestLogin:\n    pass\n", {"TestLogin model high exported"}},
      {"def load():\n    pass\nclass load:\n    pass\n", {"load use_case high exported"}},
      {"class A:\n    def method(self):\n        pass\n", {"A model high exported"}},
      {"if DEBUG:\n    def debug_only():\n        pass\n", {}},
      {"def twice():\n    return 1\ndef twice():\n    return 2\n", {"twice use_case high exported"}},
      // Classes come after every function, whatever the text order.
      {"class First:\n    pass\ndef second():\n    pass\n",
       {"second use_case high exported", "First model high exported"}},
      {"async def fetch():\n    pass\n", {"fetch use_case high exported"}},
      {"def\tspaced (x):\n    pass\n", {"spaced use_case high exported"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_all(c.source), c.records) << c.source;
}

TEST(ExtractPy, LineRangesAndHashes) {
  // A block runs until the next unindented def or class, not to the first unindented statement:
  // main() therefore takes in the "if __name__" lines and ends at 15. Blank lines at the end of a
  // block are left out, which is why a() ends at 6 and not 7.
  const std::string source =
      "import os\n"                          // 0
      "\n"                                   // 1
      "@app.get('/a')\n"                     // 2
      "def a():\n"                           // 3
      "    return 1\n"                       // 4
      "\n"                                   // 5
      "TIMEOUT = 3\n"                        // 6: belongs to a()
      "\n"                                   // 7
      "class Model:\n"                       // 8
      "    @property\n"                      // 9
      "    def x(self):\n"                   // 10
      "        return 1\n"                   // 11
      "def main():\n"                        // 12
      "    a()\n"                            // 13
      "if __name__ == '__main__':\n"         // 14
      "    main()\n"                         // 15
      "\n"
      "\n";
  const auto syms = extract_symbols_py(source, "api/app.py");
  struct Want {
    const char* name;
    int64_t start, end;
  } want[] = {{"a", 3, 6}, {"main", 12, 15}, {"Model", 8, 11}};
  // The loop indexes want by the position in syms, so the sizes must agree first.
  ASSERT_EQ(syms.size(), std::size(want));
  for (std::size_t i = 0; i < syms.size(); ++i) {
    EXPECT_EQ(syms[i].id, std::string("api/app.py::") + want[i].name);
    EXPECT_EQ(syms[i].line_start, want[i].start) << want[i].name;
    EXPECT_EQ(syms[i].line_end, want[i].end) << want[i].name;
  }
  // The decorator lies outside the recorded range but still decides the type.
  EXPECT_EQ(syms[0].symbol_type, "api_route");
  // "def a():\n    return 1\n\nTIMEOUT = 3"
  EXPECT_EQ(syms[0].body_hash, "57223a79");
}
