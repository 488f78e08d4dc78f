// Python and Go symbols from syntax trees.
#include <gtest/gtest.h>

#include "corvane/mapsmith_ast/symbols.hpp"
#include "describe.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;
using meshlore_test::describe_rows;
using V = std::vector<std::string>;
using Case = meshlore_test::SourceCase;

// Runs the Python and Go symbol extractors on short sources and compares the symbols found with
// expected lines of text. describe_rows turns the symbols into those lines, and whole lists are
// compared, so a dropped name shows by its absence and the order counts. Ids do not appear in the
// lines and are checked separately. A longer generated source checks that route detection holds
// over many functions.
TEST(PySymbols, DefinitionsTable) {
  // An expected line gives name, type, confidence, exported or local, and the first and last row,
  // counted from zero with both included. A route decorator counts up to three rows after the
  // range's start: on row 3 it makes "early" a route, on row 4 it leaves "late" a use case. It
  // also counts from before the start: "b" begins on row 3 and takes the decorator on row 0, while
  // "c" on row 8 is too far away.
  const Case cases[] = {
      {"empty file", "", {}},
      {"route decorator starts the range", "@app.get('/users')\ndef list_users():\n    x = 1\n    return x\n",
       {"list_users api_route high exported 0-3"}},
      {"caps and spaces before the parenthesis count", "@APP.POST ('/x')\ndef create():\n    pass\n",
       {"create api_route high exported 0-2"}},
      {"other objects or attributes do not",
       "@api.get('/x')\ndef a():\n    pass\n@app.route('/y')\ndef b():\n    pass\n",
       {"a use_case high exported 0-2", "b use_case high exported 3-5"}},
      {"route decorator four rows below the first",
       "@d1\n@d2\n@d3\n@d4\n@router.get('/x')\ndef late():\n    pass\n", {"late use_case high exported 0-6"}},
      {"route decorator within the first four rows",
       "@d1\n@d2\n@d3\n@router.get('/x')\n@d5\ndef early():\n    pass\n", {"early api_route high exported 0-6"}},
      {"neighbour within three rows is a route too",
       "@app.get('/a')\ndef a():\n    pass\ndef b():\n    pass\n\n\n\ndef c():\n    pass\n",
       {"a api_route high exported 0-2", "b api_route high exported 3-4", "c use_case high exported 8-9"}},
      {"a decorator in a comment counts", "# @blueprint.delete(\ndef gone():\n    pass\n",
       {"gone api_route high exported 1-2"}},
      {"class, public method, private method",
       "class Repo:\n    def find(self):\n        pass\n    def _cache(self):\n        pass\n",
       {"Repo model high exported 0-4", "find use_case high exported 1-2"}},
      {"same method in two classes: first wins",
       "class A:\n    def run(self): pass\nclass B:\n    def run(self): pass\n",
       {"A model high exported 0-1", "run use_case high exported 1-1", "B model high exported 2-3"}},
      {"class before a function of the same name", "class Job:\n    pass\ndef Job():\n    pass\n",
       {"Job model high exported 0-1"}},
      {"test prefix is case-sensitive and needs the underscore",
       "def test_a(): pass\ndef Test_b(): pass\ndef testc(): pass\n",
       {"Test_b use_case high exported 1-1", "testc use_case high exported 2-2"}},
      {"private and special names are dropped", "class _X:\n    def __init__(self): pass\n", {}},
      {"decorated class keeps its own rows", "@dataclass\nclass Point:\n    x: int\n",
       {"Point model high exported 1-2"}},
      {"async and nested definitions", "async def outer():\n    def inner():\n        pass\n",
       {"outer use_case high exported 0-2", "inner use_case high exported 1-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe_rows(ast::extract_symbols_py_ast(c.source, "app/api.py")), c.expected);
  }
}

TEST(PySymbols, IdsAndRouteWindowAcrossManyDecorators) {
  std::string src;
  // A block takes eight rows: decorator, def, pass and five blank ones, so r1 covers rows 8 to 10
  // and r2 starts on row 16. The gap keeps neighbouring decorators out of reach, and a function
  // becomes a route through its own decorator.
  for (int i = 0; i < 200; ++i)
    src += "@router.post('/r" + std::to_string(i) + "')\ndef r" + std::to_string(i) + "():\n    pass\n\n\n\n\n\n";
  const auto syms = ast::extract_symbols_py_ast(src, "app/api.py");
  // Stops here on a wrong count, since the next line reads the first element.
  ASSERT_EQ(syms.size(), 200u);
  EXPECT_EQ(syms[0].id, "app/api.py::r0");
  for (const auto& s : syms) EXPECT_EQ(s.symbol_type, "api_route") << s.name;
}

TEST(GoSymbols, DeclarationsTable) {
  // The first letter decides between exported and local, beyond ASCII too: "Ärger" is exported,
  // "_x" is local. Functions are kept either way, while an unexported type such as "lower" is
  // skipped. Names leave out the receiver's type, so Close on A and on B collide and the first
  // stays. Grouped types take the rows of the whole group: "type (" is on row 1 and ")" on row 5,
  // so A and B both read 1-5.
  const Case cases[] = {
      {"empty file", "", {}},
      {"entry function is not exported", "package main\nfunc main() {\n}\n", {"main use_case high local 1-2"}},
      {"method by its own name", "package s\nfunc (s *Server) Handle(w int) {\n\treturn\n}\n",
       {"Handle use_case high exported 1-3"}},
      {"same method on two types: first wins",
       "package s\nfunc (a A) Close() {}\nfunc (b B) Close() {}\nfunc init() {}\nfunc init() {}\n",
       {"Close use_case high exported 1-1", "init use_case high local 3-3"}},
      {"function before method of the same name", "package s\nfunc Run() {}\nfunc (a A) Run() {}\n",
       {"Run use_case high exported 1-1"}},
      {"types: unexported skipped, interface is a use case",
       "package s\ntype lower struct{}\ntype Upper struct{}\ntype Store interface {\n\tGet()\n}\n"
       "type IDs []int\ntype Index map[string]int\ntype Fn func()\ntype Code int\n",
       {"Upper model high exported 2-2", "Store use_case high exported 3-5", "IDs model high exported 6-6",
        "Index model high exported 7-7", "Fn model high exported 8-8", "Code model high exported 9-9"}},
      {"grouped types share the group's rows; aliases skipped",
       "package s\ntype (\n\tA struct{}\n\tB int\n\tC = int\n)\n",
       {"A model high exported 1-5", "B model high exported 1-5"}},
      {"type inside a function body", "package s\nfunc f() {\n\ttype Local struct{}\n}\n",
       {"f use_case high local 1-3", "Local model high exported 2-2"}},
      {"underscore and non-ASCII names", "package s\nfunc _x() {}\nfunc Ärger() {}\ntype Ölpreis int\n",
       {"_x use_case high local 1-1", "Ärger use_case high exported 2-2", "Ölpreis model high exported 3-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe_rows(ast::extract_symbols_go_ast(c.source, "pkg/s.go")), c.expected);
  }
  // An id is the path as passed, then "::" and the bare name.
  EXPECT_EQ(ast::extract_symbols_go_ast("package s\nfunc Run() {}\n", "pkg/s.go")[0].id, "pkg/s.go::Run");
}
