// Grammar loading: the normal build must load every grammar; the provider seam
// shows what happens when one is missing or unusable.
#include <tree_sitter/api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "corvane/mapsmith_ast/imports.hpp"
#include "corvane/mapsmith_ast/setup.hpp"
#include "corvane/mapsmith_ast/symbols.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;

namespace {

// Loads grammar sets from the linked source and from altered copies, and checks the handles, the
// ast_available flag and the printed text together. The setup helper captures what setup_languages
// prints, so a test can require silence or one warning. The last test passes the resulting sets to
// the symbol and import extractors, where a missing handle must give an empty result. A TypeScript
// or Python grammar that fails clears the flag; a failing Go grammar does not.
const std::string kWarn = "[warn] tree-sitter not available, falling back to regex: ";

// Replaces the caller's text on each call, with an empty string when nothing was printed.
ast::Languages setup(const ast::GrammarSource& source, std::string& printed) {
  std::ostringstream out;
  ast::Languages langs = ast::setup_languages(source, out);
  printed = out.str();
  return langs;
}

// A grammar that claims a language version newer than this library reads.
// The library looks at the version (the first field) before anything else.
const TSLanguage* future_grammar() {
  // Static, because the returned pointer must stay valid after the call. The other 63 words are
  // zero, so the handle serves for the version check and must not be used to parse.
  alignas(8) static uint64_t bytes[64] = {TREE_SITTER_LANGUAGE_VERSION + 1};
  return reinterpret_cast<const TSLanguage*>(bytes);
}

}  // namespace

TEST(Setup, NormalBuildLoadsEveryGrammarSilently) {
  std::string printed;
  const ast::Languages langs = setup(ast::linked_grammars(), printed);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(langs.ast_available);
  EXPECT_NE(langs.ts, nullptr);
  EXPECT_NE(langs.tsx, nullptr);
  EXPECT_NE(langs.js, nullptr);
  EXPECT_NE(langs.py, nullptr);
  EXPECT_NE(langs.go, nullptr);
  // The program's own handles are the same ones.
  EXPECT_TRUE(ast::languages().ast_available);
  EXPECT_NE(ast::languages().go, nullptr);
}

TEST(Setup, MissingOrUnusableGrammars) {
  const ast::GrammarSource all = ast::linked_grammars();
  struct Case {
    const char* what;
    ast::GrammarSource source;
    bool warns;
    bool ast_available;
    bool ts_made, js_made, go_made;
  };
  // The altered sources start as copies of the full set and differ from it in one respect, so a
  // result can be tied to that change.
  ast::GrammarSource no_go = all;
  no_go.go = nullptr;
  ast::GrammarSource no_ts = all;
  no_ts.typescript = no_ts.tsx = nullptr;
  ast::GrammarSource no_library = all;
  no_library.library = false;
  ast::GrammarSource bad_python = all;
  bad_python.python = future_grammar();
  ast::GrammarSource bad_go = all;
  bad_go.go = future_grammar();
  // A failing Go grammar neither warns nor clears the flag. A refused Python grammar does both,
  // yet the TypeScript and JavaScript handles are still made, so a handle that is set does not
  // imply ast_available. Without TypeScript the JavaScript handle is not made either, though Go
  // is.
  const Case cases[] = {
      {"only Go missing", no_go, false, true, true, true, false},
      {"TypeScript missing", no_ts, true, false, false, false, true},
      {"library missing", no_library, true, false, false, false, false},
      {"Python handle refused", bad_python, true, false, true, true, true},
      {"Go handle refused", bad_go, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string printed;
    const ast::Languages langs = setup(c.source, printed);
    if (c.warns) {
      // The reason after the prefix is left open, but prefix and reason must fit on one line.
      EXPECT_TRUE(printed.starts_with(kWarn)) << printed;
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    } else {
      EXPECT_EQ(printed, "");
    }
    EXPECT_EQ(langs.ast_available, c.ast_available);
    EXPECT_EQ(langs.ts != nullptr, c.ts_made);
    EXPECT_EQ(langs.js != nullptr, c.js_made);
    EXPECT_EQ(langs.go != nullptr, c.go_made);
  }
}

TEST(Setup, ExtractorsFollowTheHandles) {
  const ast::GrammarSource all = ast::linked_grammars();
  ast::GrammarSource no_ts = all;
  // Clearing typescript alone is enough to disable the group, although the other grammars remain
  // in the source.
  no_ts.typescript = nullptr;
  std::string printed;
  const ast::Languages fallback = setup(no_ts, printed);
  // Without the first group nothing comes from TypeScript or Python trees, but Go still does.
  EXPECT_TRUE(ast::extract_symbols_ts_ast("export function load() {}", "a.ts", ".ts", fallback).empty());
  EXPECT_TRUE(ast::extract_symbols_py_ast("def load():\n    pass\n", "a.py", fallback).empty());
  EXPECT_TRUE(ast::extract_imports_ts_ast("import x from 'y'", "a.ts", ".ts", fallback).empty());
  EXPECT_TRUE(ast::extract_imports_py_ast("import os\n", "a.py", fallback).empty());
  EXPECT_EQ(ast::extract_symbols_go_ast("package a\nfunc Run() {}\n", "a.go", fallback).size(), 1u);
  EXPECT_EQ(ast::extract_imports_go_ast("package a\nimport \"fmt\"\n", "a.go", fallback).size(), 1u);

  ast::GrammarSource no_go = all;
  no_go.go = nullptr;
  const ast::Languages without_go = setup(no_go, printed);
  EXPECT_TRUE(ast::extract_symbols_go_ast("package a\nfunc Run() {}\n", "a.go", without_go).empty());
  EXPECT_TRUE(ast::extract_imports_go_ast("package a\nimport \"fmt\"\n", "a.go", without_go).empty());
  // Losing Go leaves TypeScript working; the function counts here without being exported.
  EXPECT_EQ(ast::extract_symbols_ts_ast("function load() {}", "a.ts", ".ts", without_go).size(), 1u);
}
