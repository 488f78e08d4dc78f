// Node helpers and the tree visit.
#include <gtest/gtest.h>

#include "corvane/mapsmith_ast/syntax.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;

namespace {

// The first node of type `type` in pre-order.
TSNode find(TSNode root, std::string_view type) {
  TSNode found{};
  bool done = false;
  ast::visit_preorder(root, [&](TSNode n, const TSNode*) {
    if (!done && ast::node_type(n) == type) {
      found = n;
      done = true;
    }
  });
  EXPECT_TRUE(done) << type;
  return found;
}

}  // namespace

TEST(Syntax, ClassifyTsName) {
  struct Case {
    const char* name;
    bool exported;
    const char* type;
    const char* confidence;
  };
  const Case cases[] = {
      {"GET", false, "api_route", "high"},      {"GET", true, "api_route", "high"},
      {"Get", false, "utility", "medium"},      {"get", false, "utility", "medium"},
      {"GETS", false, "utility", "medium"},     {"useState", false, "hook", "high"},
      {"useState", true, "hook", "high"},       {"useÄrger", false, "hook", "high"},
      {"use", false, "utility", "medium"},      {"user", false, "utility", "medium"},
      {"use_state", false, "utility", "medium"}, {"Button", true, "use_case", "medium"},
      {"fetchData", true, "use_case", "high"},  {"_x", true, "use_case", "high"},
      {"Ärger", true, "use_case", "medium"},    {"Button", false, "utility", "medium"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.exported ? " exported" : ""));
    const auto [type, confidence] = ast::classify_ts_name(c.name, c.exported);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(confidence, c.confidence);
  }
  // An empty name gets some pair without failing.
  EXPECT_FALSE(ast::classify_ts_name("", true).first.empty());
}

TEST(Syntax, ExportedLooksAtTheDirectParentOnly) {
  const std::string src = "export function a() {}\nexport namespace N { function b() {} }\nexport { a };\n";
  const ast::SyntaxTree tree(ast::languages().ts, src);
  EXPECT_TRUE(ast::ts_is_exported(find(tree.root(), "function_declaration")));
  bool inner_seen = false;
  ast::visit_preorder(tree.root(), [&](TSNode n, const TSNode* parent) {
    if (ast::node_type(n) != "function_declaration") return;
    // The walk's parent gives the same answer as the tree's.
    EXPECT_EQ(ast::ts_is_exported_parent(parent), ast::ts_is_exported(n));
    if (ast::node_text(ast::field(n, "name"), src) == "b") {
      inner_seen = true;
      EXPECT_FALSE(ast::ts_is_exported(n));
    }
  });
  EXPECT_TRUE(inner_seen);
  EXPECT_FALSE(ast::ts_is_exported(tree.root()));
}

TEST(Syntax, NodeText) {
  const std::string src = "const s = 'äö';\nfunction f(a) {\n  return a;\n}\n";
  const ast::SyntaxTree tree(ast::languages().js, src);
  EXPECT_EQ(ast::node_text(find(tree.root(), "string"), src), "'äö'");
  EXPECT_EQ(ast::node_text(find(tree.root(), "function_declaration"), src), "function f(a) {\n  return a;\n}");
  // A zero-width node inserted by error recovery has empty text.
  const std::string broken = "function f() {";
  const ast::SyntaxTree bad(ast::languages().js, broken);
  bool missing = false;
  ast::visit_preorder(bad.root(), [&](TSNode n, const TSNode*) {
    if (ts_node_is_missing(n)) {
      missing = true;
      EXPECT_EQ(ast::node_text(n, broken), "");
    }
  });
  EXPECT_TRUE(missing);
}

TEST(Syntax, PreorderVisitsEveryNodeInSourceOrder) {
  const std::string src = "a(b, c);\nd;\n";
  const ast::SyntaxTree tree(ast::languages().js, src);
  std::vector<std::string> seen;
  ast::visit_preorder(tree.root(), [&](TSNode n, const TSNode*) {
    if (ts_node_child_count(n) == 0) seen.push_back(ast::node_text(n, src));
  });
  // Leaves in text order, anonymous tokens included.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "(", "b", ",", "c", ")", ";", "d", ";"}));
}

namespace {

std::string repeated(std::string_view line, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += line;
  return out;
}

}  // namespace

// Text that sends the parser's error recovery or its lexer into work that
// grows faster than the text: each gives up within its allowance, naming the
// file, instead of running for minutes.
TEST(ParseBudget, HopelessTextGivesUp) {
  struct Case {
    const char* what;
    const TSLanguage* language;
    std::string text;
  };
  const ast::Languages& langs = ast::languages();
  const Case cases[] = {
      {"python of unclosed comment openers", langs.py, repeated("/*\n", 1600)},
      {"typescript of unclosed comments", langs.ts, repeated("/*\n", 1600)},
      {"javascript of python definitions", langs.js, repeated("def a\n", 2500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const ast::SyntaxTree tree(c.language, c.text, "src/hostile");
      ADD_FAILURE() << "parsed within its allowance";
    } catch (const ast::ParseBudgetExceeded& e) {
      EXPECT_NE(std::string(e.what()).find("src/hostile"), std::string::npos) << e.what();
    }
  }
}

namespace {

// Every node of a tree as "type start-end", with the marks error recovery
// leaves, in pre-order.
std::vector<std::string> shape(TSNode root) {
  std::vector<std::string> out;
  ast::visit_preorder(root, [&](TSNode n, const TSNode*) {
    out.push_back(std::string(ast::node_type(n)) + " " + std::to_string(ts_node_start_byte(n)) + "-" +
                  std::to_string(ts_node_end_byte(n)) + (ts_node_is_missing(n) ? " missing" : "") +
                  (ts_node_is_error(n) ? " error" : ""));
  });
  return out;
}

// The tree tree-sitter itself gives, with no allowance and no stop.
std::vector<std::string> plain_shape(const TSLanguage* language, const std::string& src) {
  TSParser* parser = ts_parser_new();
  EXPECT_TRUE(ts_parser_set_language(parser, language));
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  ts_parser_delete(parser);
  std::vector<std::string> out = shape(ts_tree_root_node(tree));
  ts_tree_delete(tree);
  return out;
}

}  // namespace

// Python of "/*" lines among short comment lines keeps its spend per byte
// low until the parser's final recovery, which alone would allocate
// gigabytes in one step: the parse stops inside that step, as a parse over
// its allowance, and everything it allocated (the grammar's scanner state
// included) is freed. Real code in each grammar, broken code included, then
// parses to the very tree tree-sitter gives without any allowance.
TEST(ParseBudget, AStepFarOverTheAllowanceStopsInsideIt) {
  const ast::Languages& langs = ast::languages();
  for (const char* comment : {"# xxxxx\n", "# xxxxxxxxxxxxxxxxx\n"}) {
    SCOPED_TRACE(comment);
    const std::string text = repeated(std::string("/*\n") + comment, 20000 / 12);
    const uint64_t before = ast::tree_sitter_bytes_allocated();
    EXPECT_THROW(ast::SyntaxTree(langs.py, text, "mixed.py"), ast::ParseBudgetExceeded);
    // Unchecked, the last step alone allocated some fifty times the allowance.
    EXPECT_LT(ast::tree_sitter_bytes_allocated() - before, 3 * ast::parse_budget(text.size()));
  }
  struct Case {
    const char* what;
    const TSLanguage* language;
    std::string text;
  };
  const Case cases[] = {
      {"python", langs.py,
       repeated("class Store(Base):\n    \"\"\"Keeps rows.\"\"\"\n\n    def get(self, key, *, default=None):\n"
                "        if key in self._rows:\n            return self._rows[key]  # hit\n"
                "        return [f\"{k}={v!r}\" for k, v in self._rows.items() if v]\n\n"
                "    def broken(self:\n        pass\n",
                40)},
      {"typescript", langs.ts,
       repeated("export interface Row<T> { key: string; value?: T }\n"
                "export async function load<T>(rows: Row<T>[]): Promise<Map<string, T>> {\n"
                "  const m = new Map<string, T>(); /* fill */\n  for (const r of rows) m.set(r.key, r.value!);\n"
                "  return m;\n}\nconst half = (a: number => a / 2;\n",
                40)},
      {"javascript", langs.js,
       repeated("import { a } from './a.js';\nexport default class View extends Base {\n"
                "  render() { return `<p>${this.name}</p>`; }\n}\nconst re = /x+/g; let o = { ...a, b() {} };\n"
                "function f( {\n",
                40)},
      {"go", langs.go,
       repeated("package main\n\nimport \"fmt\"\n\ntype Row struct {\n\tKey string `json:\"key\"`\n}\n\n"
                "func (r *Row) String() string {\n\treturn fmt.Sprintf(\"%s\", r.Key)\n}\n\nfunc broken( {\n",
                40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ast::SyntaxTree tree(c.language, c.text, "real");
    EXPECT_EQ(shape(tree.root()), plain_shape(c.language, c.text));
  }
}

// The allowance follows the text's size; a parse that exceeds an explicit
// one fails, and the same text parses whole within its own.
TEST(ParseBudget, RealCodeParsesWithinItsAllowance) {
  const ast::Languages& langs = ast::languages();
  const std::string src = repeated("export function load(a: number): number {\n  return a * 2; /* twice */\n}\n", 200);
  EXPECT_EQ(ast::parse_budget(0), ast::PARSE_WORK_BASE);
  EXPECT_EQ(ast::parse_budget(1000) - ast::parse_budget(0), 1000 * ast::PARSE_WORK_PER_BYTE);
  EXPECT_THROW(ast::SyntaxTree(langs.ts, src, "a.ts", 1000), ast::ParseBudgetExceeded);
  const ast::SyntaxTree tree(langs.ts, src, "a.ts");
  EXPECT_FALSE(ts_node_has_error(tree.root()));
  EXPECT_EQ(ts_node_end_byte(tree.root()), src.size());
  // Multi-byte characters across the lexer's reads keep their bytes.
  const std::string wide = repeated("const s = \"äöü€𝄞\";\n", 400);
  const ast::SyntaxTree wide_tree(langs.ts, wide, "w.ts");
  EXPECT_FALSE(ts_node_has_error(wide_tree.root()));
  EXPECT_EQ(ts_node_end_byte(wide_tree.root()), wide.size());
}
