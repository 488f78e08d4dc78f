// Which extractor serves a file, and the five import patterns of the fallback.
#include "corvane/mapsmith_ast/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/mapsmith_ast/syntax.hpp"
#include "mapsmith_ast/describe.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;
using meshlore_test::describe;
using corvane::mapsmith::SymbolRecord;

namespace {

// Pins the choice between syntax trees and the pattern-based fallback for each file. A default
// `Languages` has no grammars, so passing it, or one with Go alone, forces the fallback for chosen
// extensions. Symbols fall back to the graph scanner, which is fetched through a provider; the
// fakes here count each request and return names that reveal which extractor ran. Imports fall
// back to a set of text patterns that needs no scanner. The last tests check that the combined
// `extract_file` agrees with the separate calls and passes on a parse failure.
ast::Languages no_grammars() { return ast::Languages{}; }

// Shows that grammars are looked up one by one: Go must still be served from its tree when the
// others are absent.
ast::Languages go_only() {
  ast::Languages langs;
  langs.go = ast::languages().go;
  return langs;
}

// A graph scanner whose extractors say which one served, and how often the
// provider was asked.
int provider_calls = 0;

// The file name goes into the id and the source text is ignored, so the result depends only on
// which extractor was called.
std::vector<SymbolRecord> fake_ts(std::string_view, std::string_view file) {
  return {SymbolRecord{.id = std::string(file) + "::fromRegexTs", .name = "fromRegexTs"}};
}
std::vector<SymbolRecord> fake_py(std::string_view, std::string_view file) {
  return {SymbolRecord{.id = std::string(file) + "::fromRegexPy", .name = "fromRegexPy"}};
}

// Counts before returning, so a test can tell that the scanner was requested even when it had no
// extractor for the extension. The scan function is null because these tests only extract symbols
// from single files.
std::optional<ast::GraphScanner> fake_scanner() {
  ++provider_calls;
  return ast::GraphScanner{.extract_symbols_ts = &fake_ts, .extract_symbols_py = &fake_py, .scan = nullptr};
}

// Plays a program without the graph scanner; the request is still counted.
std::optional<ast::GraphScanner> missing_scanner() {
  ++provider_calls;
  return std::nullopt;
}

std::vector<std::string> names(const std::vector<SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms) out.push_back(s.name);
  return out;
}

}  // namespace

// The provider must be asked only when no tree can serve the file. That makes the call count as
// important as the names: 0 for a tree result, 1 for the fallback.
TEST(ExtractSymbols, SyntaxTreesFirstThenTheGraphScanner) {
  using V = std::vector<std::string>;
  const ast::Languages all = ast::languages();
  const ast::Languages none = no_grammars(), go = go_only();
  const char* ts = "export function fromTree() {}\n";
  const char* py = "def from_tree():\n    pass\n";
  const char* golang = "package x\nfunc FromTree() {}\n";
  struct Case {
    const char* what;
    const ast::Languages* langs;
    const char* content;
    const char* ext;
    V expected;
    int provider_calls;
  };
  // An empty `.tsx` file yields no symbols and 0 calls, so an empty tree result is final and does
  // not trigger the fallback. Go without its grammar and Markdown yield nothing but still cost one
  // call, as the scanner is fetched before it turns out to have no extractor for them. Extensions
  // are compared with case, so `.TS` takes that same route.
  const Case cases[] = {
      {"ts from its tree", &all, ts, ".ts", {"fromTree"}, 0},
      {"jsx from its tree", &all, ts, ".jsx", {"fromTree"}, 0},
      {"an empty tree result stands", &all, "", ".tsx", {}, 0},
      {"python from its tree", &all, py, ".py", {"from_tree"}, 0},
      {"go from its tree", &all, golang, ".go", {"FromTree"}, 0},
      {"go from its tree without the other grammars", &go, golang, ".go", {"FromTree"}, 0},
      {"ts without grammars", &none, ts, ".js", {"fromRegexTs"}, 1},
      {"python without grammars", &none, py, ".py", {"fromRegexPy"}, 1},
      {"go without its grammar", &none, golang, ".go", {}, 1},
      {"upper-case extension is no TypeScript", &all, ts, ".TS", {}, 1},
      {"markdown", &all, "# x", ".md", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter is shared by the whole file, so it has to be cleared before each case for the
    // expected 0 or 1 to hold.
    provider_calls = 0;
    EXPECT_EQ(names(ast::extract_symbols(c.content, "f", c.ext, *c.langs, fake_scanner)), c.expected);
    EXPECT_EQ(provider_calls, c.provider_calls);
  }
}

TEST(ExtractSymbols, MissingGraphScannerGivesNoSymbols) {
  // The text below holds a TypeScript and a Python definition, so an empty answer means that no
  // extractor ran, not that there was nothing to find. The final check leaves out the provider
  // argument and so goes through the default one.
  const ast::Languages none = no_grammars();
  for (const char* ext : {".ts", ".py", ".go", ".md"}) {
    SCOPED_TRACE(ext);
    EXPECT_TRUE(ast::extract_symbols("export function a() {}\ndef b(): pass\n", "f", ext, none, missing_scanner)
                    .empty());
  }
  // The linked graph scanner serves the fallback in the real program.
  EXPECT_EQ(names(ast::extract_symbols("export function getUser() {}\n", "f.ts", ".ts", none)),
            std::vector<std::string>{"getUser"});
}

// Unlike symbols, imports never need the graph scanner. The same source is run with and without
// grammars to pin where the two routes differ.
TEST(ExtractImports, SyntaxTreesWhereLoadedElseThePatterns) {
  const ast::Languages all = ast::languages();
  const ast::Languages none = no_grammars(), go = go_only();
  const char* golang = "package x\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n";
  // From its tree a grouped Go import gives both paths; the patterns only the first.
  EXPECT_EQ(describe(ast::extract_imports(golang, "f", ".go", go)),
            (std::vector<std::string>{"imports fmt", "imports os"}));
  EXPECT_EQ(describe(ast::extract_imports(golang, "f", ".go", none)), std::vector<std::string>{"imports fmt"});
  const char* ts = "import React from 'react';\n";
  EXPECT_EQ(describe(ast::extract_imports(ts, "f", ".ts", all)), std::vector<std::string>{"imports react"});
  // Two patterns match the one line: the from clause gives the module `react`, then the plain
  // import pattern takes the word after `import`, giving `React`. The tree route reports only the
  // module.
  EXPECT_EQ(describe(ast::extract_imports(ts, "f", ".ts", none)),
            (std::vector<std::string>{"imports react", "imports React"}));
  // Other files always get the patterns.
  EXPECT_EQ(describe(ast::extract_imports("import os\n", "f", ".md", all)), std::vector<std::string>{"imports os"});
  // `describe` leaves out the source side of an edge, so it is checked here separately.
  for (const auto& e : ast::extract_imports(ts, "src/a.ts", ".ts", none)) EXPECT_EQ(e.from, "src/a.ts");
}

// Each pattern runs over the whole text before the next one starts, so edges are grouped by
// pattern and not by position.
TEST(ParseRelationsRegex, FivePatternsInPatternOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    const char* text;
    V expected;
  };
  // In the last case the text order is a, r, c, but the require pattern runs before the plain
  // import and that one before the Python from-import, which gives r, c, a. A bare path counts
  // only in double quotes, names spread over several lines match nothing, and repeated imports are
  // not merged.
  const Case cases[] = {
      {"empty", "", {}},
      {"default import: from clause, then the import line", "import React from 'react'\n",
       {"imports react", "imports React"}},
      {"names spread over lines", "import {\n  a,\n  b\n} from 'x'\n", {}},
      {"grouped go import: first path only", "import (\n\t\"fmt\"\n\t\"os\"\n)\n", {"imports fmt"}},
      {"side effect, single quotes", "import './styles.css'\n", {}},
      {"side effect, double quotes", "import \"./styles.css\"\n", {"imports ./styles.css"}},
      {"require", "const fs = require('fs')\n", {"requires fs"}},
      {"python imports", "  import os.path\nfrom . import x\nfrom ..core.models import M\n",
       {"imports os.path", "imports .", "imports ..core.models"}},
      {"repeats kept", "import a\nimport a\n", {"imports a", "imports a"}},
      {"pattern order, not text order", "from a import b\nrequire('r')\nimport c\n",
       {"requires r", "imports c", "imports a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(ast::parse_relations_regex("f", c.text)), c.expected);
  }
}

// One parse serves both lists: what `extract_file` gives equals what the two
// dispatchers give apart, on every route (trees, fallback patterns, a file
// without symbols).
TEST(ExtractFile, SameAsImportsAndSymbolsApart) {
  // The cases below keep pointers to these three sets, so they have to live until the loop is
  // done; the trace label also tells them apart by address.
  const ast::Languages all = ast::languages();
  const ast::Languages none = no_grammars(), go = go_only();
  const char* ts =
      "import { h } from './h';\nconst x = require('fs');\nexport function getUser() {}\nclass A { m() {} }\n";
  const char* py =
      "import os.path as p, sys\nfrom ..core import models\n@app.get('/')\ndef index():\n    pass\n"
      "class M:\n    pass\n";
  const char* golang = "package x\nimport (\n\t\"fmt\"\n\t\"os\"\n)\nfunc Run() {}\ntype T struct{}\n";
  struct Case {
    const ast::Languages* langs;
    const char* content;
    const char* ext;
    bool with_symbols;
  };
  // The rows cover the tree route, the fallback route, Go as the only grammar, an empty file, and
  // runs with symbols switched off, where the imports must still come out in full.
  const Case cases[] = {
      {&all, ts, ".ts", true},      {&all, ts, ".tsx", true},  {&all, ts, ".js", true},
      {&all, py, ".py", true},      {&all, golang, ".go", true}, {&go, golang, ".go", true},
      {&none, ts, ".ts", true},     {&none, py, ".py", true},  {&none, golang, ".go", true},
      {&all, ts, ".ts", false},     {&all, py, ".md", false},  {&all, "", ".py", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.langs == &all ? " all" : c.langs == &go ? " go" : " none") +
                 (c.with_symbols ? "" : " no symbols"));
    const ast::FileExtraction found = ast::extract_file(c.content, "src/f", c.ext, c.with_symbols, *c.langs);
    EXPECT_EQ(describe(found.imports), describe(ast::extract_imports(c.content, "src/f", c.ext, *c.langs)));
    // With symbols switched off the reference is an empty list, not the result of the separate
    // call.
    const auto symbols = c.with_symbols ? ast::extract_symbols(c.content, "src/f", c.ext, *c.langs)
                                        : std::vector<SymbolRecord>{};
    // Rows include line ranges as well as names, so a symbol with a shifted start or end also
    // counts as a difference.
    EXPECT_EQ(meshlore_test::describe_rows(found.symbols), meshlore_test::describe_rows(symbols));
  }
}

// A file whose parse gives up fails like any failed parse: the error reaches
// the caller and neither list is returned.
TEST(ExtractFile, ParseOverItsAllowanceFails) {
  std::string hostile;
  for (int i = 0; i < 1600; ++i) hostile += "/*\n";
  // The specific exception type is required, so callers can tell a parse that ran out of its
  // allowance from other failures.
  EXPECT_THROW(ast::extract_file(hostile, "src/h.py", ".py", true), ast::ParseBudgetExceeded);
  EXPECT_THROW(ast::extract_imports(hostile, "src/h.py", ".py"), ast::ParseBudgetExceeded);
  // Without the grammars the same text goes to the patterns, which have no allowance to exceed.
  EXPECT_TRUE(ast::extract_file(hostile, "src/h.py", ".py", true, no_grammars(), missing_scanner).imports.empty());
}
