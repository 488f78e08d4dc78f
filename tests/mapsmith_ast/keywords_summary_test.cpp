// File keywords and file summaries of the syntax-tree scanner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/mapsmith_ast/keywords.hpp"
#include "corvane/mapsmith_ast/summary.hpp"
#include "support/regex_extraction.hpp"

namespace ast = corvane::mapsmith_ast;

// Checks the two texts derived from a file's content without a syntax tree: its keyword list and
// its one-paragraph summary. Keywords come from route calls in files of any type, followed by
// definitions found with rules chosen by extension. The summary joins up to three sentences: a
// lead from the file's documentation or first lines, a topic from its path, and a list of defined
// names. Both have limits, 80 keywords and 250 characters, which the remaining tests push past.
TEST(AstKeywords, PassesByExtension) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    const char* ext;
    const char* content;
    V expected;
  };
  // In the first case the route gives its method and path parts, then the export gives its whole
  // name in lower case followed by its pieces. Pieces under three letters are dropped, so
  // `get_user_by_id` adds `get` and `user` but not `by` or `id`, and the Go type `ID` gives
  // nothing. A word already listed is not repeated: `baz` is both a name and its own only piece.
  // Marks inside a path part are removed without splitting it, which turns `<int:post_id>` into
  // `intpost_id`.
  const Case cases[] = {
      {"routes first, then exports", ".ts",
       "router.post('/api/users/:userId', h)\nexport function getUserName() {}\n",
       {"post", "api", "users", "userid", "getusername", "get", "user", "name"}},
      {"python: name, camel pieces, then underscore pieces", ".py", "def get_user_by_id(x):\n    pass\n",
       {"get_user_by_id", "get", "user"}},
      {"python: indented and private definitions do not count", ".py",
       "class A:\n    def method(self):\n        pass\nclass _Private:\n    pass\n", {}},
      {"python async def", ".py", "async def fetchData():\n    pass\n", {"fetchdata", "fetch", "data"}},
      {"go functions, methods and types", ".go",
       "func (s *Server) HandleLogin(w Writer) {\n}\ntype UserStore struct {\n}\ntype ID string\n",
       {"handlelogin", "handle", "login", "userstore", "user", "store"}},
      {"export list: alias words are pieces", ".js", "export { fooBar as default, baz } from './x'\n",
       {"foobar", "foo", "bar", "default", "baz"}},
      {"handlefunc in go", ".go", "mux.HandleFunc('/health', h)\n", {"handlefunc", "health"}},
      {"handlefunc anywhere", ".yaml", "mux.HandleFunc('/health', h)\n", {"handlefunc", "health"}},
      {"receiver without word boundary", ".md", "order.get('/items/list')\n", {"get", "items", "list"}},
      {"path parameter marks removed", ".py", "app.get('/<int:post_id>')\n", {"get", "intpost_id"}},
      {"root path gives only the method", ".ts", "app.get('/')\n", {"get"}},
      {"back-quoted path is no route", ".ts", "app.get(`/x/y`)\n", {}},
      {"upper-case extension: routes only", ".TS", "app.put('/things')\nexport class Widget {}\n", {"put", "things"}},
      {"byte-order mark hides a first-line definition", ".py", "\xEF\xBB\xBF" "def first_one():\n    pass\n", {}},
      {"swift gets routes only", ".swift", "func handleThing() {}\napp.get('/swift')\n", {"get", "swift"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ast::extract_keywords(c.content, c.ext), c.expected);
  }
}

TEST(AstKeywords, CappedAtEightyEarliest) {
  std::string text;
  // Each definition adds a single keyword, so 100 of them overrun the cap by 20 and the list must
  // end at number 79, counting from zero. The private-looking body adds nothing.
  for (int i = 0; i < 100; ++i) text += "def word" + std::to_string(1000 + i) + "():\n    pass\n";
  const auto kw = ast::extract_keywords(text, ".py");
  ASSERT_EQ(kw.size(), 80u);
  EXPECT_EQ(kw.front(), "word1000");
  EXPECT_EQ(kw.back(), "word1079");
}

// Each expected text is the full summary, so spacing, full stops and the order of the sentences
// are pinned as well. A sentence with nothing to say is left out entirely.
TEST(AstSummary, Sentences) {
  struct Case {
    const char* what;
    const char* path;
    const char* ext;
    std::string content;
    std::string expected;
  };
  // For `src/billing/price_rules.py` the source root and extension are dropped and the underscore
  // becomes a space, giving "billing price rules"; `_internal` is private, so three names remain.
  // When no usable docstring is found, the first lines supply the lead: `class Foo:` with ten
  // characters is long enough, while a five-character comment is passed over. Name collection
  // stops at five, so a sixth function changes nothing, and four names plus "..." and the closing
  // full stop end in four dots. A single name reads "function" even for a class.
  const Case cases[] = {
      {"docstring, domain and names", "src/billing/price_rules.py", ".py",
       "\"\"\"Order pricing rules.\"\"\"\n\ndef apply_discount():\n    pass\ndef total_price():\n    pass\n"
       "class PriceRule:\n    pass\ndef _internal():\n    pass\n",
       "Order pricing rules. Handles billing price rules. Contains 3 functions/classes: apply_discount, total_price, "
       "PriceRule."},
      {"shebang: first line without its marks", "tool.py", ".py", "#!/usr/bin/env python3\nprint(1)\n",
       "!/usr/bin/env python3. Handles tool."},
      {"docstring with a quote: first-lines rule", "a.py", ".py", "\"\"\"It's the doc\"\"\"\n",
       "\"\"\"It's the doc\"\"\". Handles a."},
      {"short docstring: its line is the lead", "a.py", ".py", "'''short'''\n", "'''short'''. Handles a."},
      {"ts line comments", "web/cart.ts", ".ts", "// short\n// Cart totals and taxes\nexport const x = 1;\n",
       "Cart totals and taxes. Handles web cart."},
      {"js block comment, however short", "x.js", ".js", "/** Hi */\nfunction go() {}\n",
       "Hi. Handles x. Contains 1 function: go."},
      {"go comment lead, no names", "store/cart.go", ".go",
       "// Package store keeps user carts\npackage store\nfunc A() {}\n",
       "Package store keeps user carts. Handles store cart."},
      {"markdown heading", "docs/README.md", ".md", "## Getting started guide\n",
       "Getting started guide. Handles docs README."},
      {"class line of exactly ten characters", "m.py", ".py", "class Foo:\n    pass\n",
       "class Foo:. Handles m. Contains 1 function: Foo."},
      {"several dots end in one", "a.md", ".md", "Something here...\n", "Something here. Handles a."},
      {"five names shown as four and a tail", "n.ts", ".ts",
       "function a1(){}\nfunction a2(){}\nclass A3{}\nfunction a4(){}\nfunction a5(){}\nfunction a6(){}\n",
       "function a1(){}. Handles n. Contains 5 functions/classes: a1, a2, A3, a4, ...."},
      {"arrow functions give no names; a comment can", "z.ts", ".ts",
       "const f = () => 1;\n/* call function helper later */\n",
       "const f = () => 1;. Handles z. Contains 1 function: helper."},
      {"source roots dropped", "src/app/cart-store/index.ts", ".ts", "", "Handles cart store index."},
      {"backslash separators", "src\\app\\cart-store\\index.ts", ".ts", "", "Handles cart store index."},
      {"only source roots: last component unchanged", "src/Main", ".md", "", "Handles Main."},
      {"whole name taken as extension", ".env", ".env", "", ""},
      {"empty text and path", "", ".py", "", ""},
      {"byte-order mark: no doc lead, first line keeps it", "b.py", ".py",
       "\xEF\xBB\xBF\"\"\"Module doc string\"\"\"\n", "\xEF\xBB\xBF\"\"\"Module doc string\"\"\". Handles b."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ast::make_summary(c.content, c.path, c.ext), c.expected);
  }
}

TEST(AstSummary, CutsCountCharactersNotBytes) {
  // A 130-character first line: the lead keeps 120 and gains a final ".".
  std::string line;
  // Each character is two bytes in UTF-8, so a cut at 120 bytes would keep only 60 of them. The
  // empty path leaves out the topic sentence, so the lead stands alone.
  for (int i = 0; i < 130; ++i) line += "é";
  const std::string lead = ast::make_summary(line, "", ".md");
  std::string expected;
  for (int i = 0; i < 120; ++i) expected += "é";
  EXPECT_EQ(lead, expected + ".");
  // The whole summary stops at 250 characters, inside a word if need be.
  std::string names;
  // Each name has 70 letters, so the four that may be shown already come to 280 characters, past
  // the limit by themselves.
  for (int i = 0; i < 5; ++i) names += "function " + std::string(70, static_cast<char>('a' + i)) + "() {}\n";
  const std::string s = ast::make_summary(names, "x/" + std::string(200, 'q'), ".ts");
  std::size_t cps = 0;
  // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10.
  for (unsigned char ch : s) cps += (ch & 0xC0) != 0x80;
  EXPECT_EQ(cps, 250u);
}
