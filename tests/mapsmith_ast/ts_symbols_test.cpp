// TypeScript and JavaScript symbols from syntax trees.
#include <gtest/gtest.h>

#include "corvane/common/md5.hpp"
#include "corvane/mapsmith_ast/symbols.hpp"
#include "describe.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;
using meshlore_test::describe_rows;
using V = std::vector<std::string>;

namespace {

// One row of the declarations table: a snippet, the extension it is scanned under, and the rows it
// must give.
struct Case {
  const char* what;
  // Written with its dot, since it is both appended to the path "src/a" and passed alone as the
  // extractor's last argument; using one field for both keeps them in agreement.
  const char* ext;
  const char* source;
  // Each string reads name, kind, confidence, exported or local, then first and last row counted
  // from 0. The comparison is between vectors, so order matters too, and an empty list means the
  // source must give no symbols at all.
  V expected;
};

}  // namespace

// Several rows pin down that a name is kept once per file, whatever its kind. With `function
// render` ahead of class V, the row is the function's, utility 0-0; with the class first, it is
// the method's, use_case 1-1, and the later function is dropped.
TEST(TsSymbols, DeclarationsTable) {
  // Ranges for constants come from the whole statement: in `const a = () => 1,\n  b = () => 2;`
  // the declarator b sits on row 1, yet both names are expected at 0-1.
  const Case cases[] = {
      {"empty file", ".ts", "", {}},
      {"exported verb", ".ts", "export function GET() {}", {"GET api_route high exported 0-0"}},
      {"export list does not export", ".ts", "function load() {}\nexport { load }\n",
       {"load utility medium local 0-0"}},
      {"exported names", ".ts", "export function fetchData() {}\nexport function Page() {}\nfunction load() {}",
       {"fetchData use_case high exported 0-0", "Page use_case medium exported 1-1", "load utility medium local 2-2"}},
      {"export default function", ".ts", "export default function Home() {\n}\n",
       {"Home use_case medium exported 0-1"}},
      {"generator", ".js", "function* ids() {\n  yield 1;\n}\n", {"ids utility medium local 0-2"}},
      {"hook constant takes the statement's rows", ".ts", "export const useAuth = (\n) => {\n};\n",
       {"useAuth hook high exported 0-2"}},
      {"function expression counts as a function", ".js", "const handler = function () {};\n",
       {"handler utility medium local 0-0"}},
      {"two arrow declarators share the rows", ".ts", "const a = () => 1,\n  b = () => 2;\n",
       {"a utility medium local 0-1", "b utility medium local 0-1"}},
      {"non-function values and var give nothing", ".ts",
       "const n = 1;\nconst o = {};\nconst c = make();\nconst K = class {};\nvar f = () => 1;\n"
       "const g = function* () {};\n",
       {}},
      {"destructuring name is the pattern's text", ".ts", "const { a, b } = () => 1;\n",
       {"{ a, b } utility medium local 0-0"}},
      {"class with private method", ".ts", "class Store {\n  load() {}\n  #reset() {}\n}\n",
       {"Store model high local 0-3", "load use_case medium local 1-1"}},
      {"method names are not classified", ".ts", "class A {\n  GET() {}\n  useX() {}\n}\n",
       {"A model high local 0-3", "GET use_case medium local 1-1", "useX use_case medium local 2-2"}},
      {"string, computed and constructor method names", ".ts",
       "class A {\n  constructor() {}\n  'quoted'() {}\n  [key]() {}\n}\n",
       {"A model high local 0-4", "constructor use_case medium local 1-1", "'quoted' use_case medium local 2-2",
        "[key] use_case medium local 3-3"}},
      {"getter and setter: first wins", ".ts", "class A {\n  get v() { return 1; }\n  set v(x) {}\n}\n",
       {"A model high local 0-3", "v use_case medium local 1-1"}},
      {"function before method of the same name", ".ts", "function render() {}\nclass V {\n  render() {}\n}\n",
       {"render utility medium local 0-0", "V model high local 1-3"}},
      {"method before function of the same name", ".ts", "class V {\n  render() {}\n}\nfunction render() {}\n",
       {"V model high local 0-2", "render use_case medium local 1-1"}},
      {"object literal methods, not the constant", ".js", "const api = {\n  load() {},\n};\n",
       {"load use_case medium local 1-1"}},
      {"interface, type alias and enum", ".ts",
       "export interface User {}\ntype Id = string;\nexport enum Color { Red }\n",
       {"User model high exported 0-0", "Id model high local 1-1", "Color model high exported 2-2"}},
      {"inside an exported namespace is not exported", ".ts",
       "export namespace N {\n  function inner() {}\n}\n", {"inner utility medium local 1-1"}},
      {"nested functions are visited", ".ts", "function outer() {\n  function inner() {}\n}\n",
       {"outer utility medium local 0-2", "inner utility medium local 1-1"}},
      {"declarations around a syntax error", ".ts", "function ok() {}\n)))\nclass Later {}\n",
       {"ok utility medium local 0-0", "Later model high local 2-2"}},
      {"tsx", ".tsx", "export const App = () => <div>{x}</div>;\n", {"App use_case medium exported 0-0"}},
      {"jsx through the JavaScript grammar", ".jsx", "function Card() { return <b/>; }\n",
       {"Card utility medium local 0-0"}},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so this label is what tells a failing case from the others.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe_rows(ast::extract_symbols_ts_ast(c.source, "src/a" + std::string(c.ext), c.ext)), c.expected);
  }
}

// The header comment and two blank lines fill rows 0 to 2, so the function starts on row 3; its
// blank line counts as row 5 and the closing brace is row 7.
TEST(TsSymbols, RecordFieldsAndBodyHash) {
  const std::string src = "// header\n\n\nexport async function loadUser(id) {\n  a();\n\n  b();\n}\n";
  const auto syms = ast::extract_symbols_ts_ast(src, "web/api.ts", ".ts");
  // Stops the test here on a wrong count, because the checks below index the first element.
  ASSERT_EQ(syms.size(), 1u);
  EXPECT_EQ(syms[0].id, "web/api.ts::loadUser");
  EXPECT_EQ(syms[0].line_start, 3);
  EXPECT_EQ(syms[0].line_end, 7);
  EXPECT_EQ(syms[0].body_hash, corvane::md5::hex8("export async function loadUser(id) {\n  a();\n\n  b();\n}"));
}

TEST(TsSymbols, RowsAndLinesAgreePastOddLineBreaks) {
  // A form feed, U+2028 or a lone CR inside the text is not a line break for
  // the tree, and the lines the body hash reads split the same way.
  const std::string src = "const s = '\f\u2028x';\nfunction f() {\n  return 1;\n}\n";
  // The string constant gives no symbol, so only f remains. Counting the form feed and U+2028 as
  // breaks would move f from row 1 to row 3.
  const auto syms = ast::extract_symbols_ts_ast(src, "a.ts", ".ts");
  ASSERT_EQ(syms.size(), 1u);
  EXPECT_EQ(syms[0].line_start, 1);
  EXPECT_EQ(syms[0].line_end, 3);
  EXPECT_EQ(syms[0].body_hash, corvane::md5::hex8("function f() {\n  return 1;\n}"));
}

TEST(TsSymbols, NonAsciiNamesAndText) {
  // The `use` prefix must still mark a hook when the capital after it is a multi-byte letter.
  const auto syms = ast::extract_symbols_ts_ast("const é = 'ü';\nexport function useÄrger() {}\n", "a.ts", ".ts");
  EXPECT_EQ(describe_rows(syms), V({"useÄrger hook high exported 1-1"}));
}

TEST(TsSymbols, DeeplyNestedInputDoesNotExhaustTheStack) {
  // Tens of thousands of nested levels: the visit keeps its own stack.
  std::string deep = "function outer() {\n";
  for (int i = 0; i < 20000; ++i) deep += "if (x) {\n";
  deep += "function inner() {}\n";
  for (int i = 0; i < 20000; ++i) deep += "}\n";
  deep += "}\n";
  // Row 0 opens outer, rows 1 to 20000 hold the ifs, inner is on 20001, their braces fill 20002 to
  // 40001, and outer closes on 40002.
  EXPECT_EQ(describe_rows(ast::extract_symbols_ts_ast(deep, "a.ts", ".ts")),
            V({"outer utility medium local 0-40002", "inner utility medium local 20001-20001"}));

  // The same depth inside one expression, all on row 0. The array constant gives no symbol, and
  // the function after it must still be found on row 1.
  std::string deep_expr = "const x = ";
  for (int i = 0; i < 20000; ++i) deep_expr += "[";
  for (int i = 0; i < 20000; ++i) deep_expr += "]";
  deep_expr += ";\nexport function after() {}\n";
  EXPECT_EQ(describe_rows(ast::extract_symbols_ts_ast(deep_expr, "a.ts", ".ts")),
            V({"after use_case high exported 1-1"}));
}
