/*
 * Spells out by example which edges a file's text gives, as literal expected lists that can be
 * read without knowing the patterns. Texts go in directly under a made-up project root, and the
 * edges are compared in order with repeats kept. Several expectations record plain consequences of
 * the matching rules, such as doubled imports or clipped extensions, so a change to a rule or to
 * the order of passes shows up here.
 */
#include "corvane/mapsmith/extraction/relations.hpp"
#include "support/regex_extraction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::mapsmith::EdgeRecord;
using corvane::mapsmith::parse_relations;

namespace {

// Targets and relations of the edges, in order; every edge starts at the file.
using Found = std::vector<std::pair<std::string, std::string>>;

Found relations(const std::string& file, const std::string& text) {
  Found out;
  for (const EdgeRecord& e : parse_relations("/proj/" + file, text, "/proj")) {
    // Checked here for each edge, so the expected lists need only target and relation.
    EXPECT_EQ(e.from, file);
    out.emplace_back(e.to, e.rel);
  }
  return out;
}

struct RelCase {
  std::string label;
  std::string file;
  std::string text;
  Found found;
};

TEST(Relations, WorkedExampleInRuleOrder) {
  const std::string text =
      "import React from 'react'\n"
      "import { api } from \"./lib/api\"\n"
      "require('lodash')\n"
      "// see docs/setup.md\n";
  // React comes after lodash although it stands on the first line, because the line-start import
  // rule runs after the quoted and require passes. The second line adds nothing there: "{" cannot
  // begin a name. The docs path comes last, from the mention pass.
  EXPECT_EQ(relations("src/App.tsx", text), (Found{{"react", "imports"},
                                                    {"./lib/api", "imports"},
                                                    {"lodash", "requires"},
                                                    {"React", "imports"},
                                                    {"docs/setup.md", "references"}}));
}

TEST(Relations, RulesByExample) {
  // Doubled edges come from a common rule and an extension rule matching the same line;
  // "Main.JAVA" gets one because extensions are compared by case. The Go block gives only "fmt",
  // as each path needs its own import keyword before it. Rust's "crate::" stops at the brace, and
  // "pub use" and the indented use do not start their line. A file naming its own path gets an
  // edge to itself.
  const std::vector<RelCase> cases = {
      {"empty text", "a.ts", "", {}},
      {"go import block gives its first path", "main.go", "import (\n\t\"fmt\"\n\t\"os\"\n)\n", {{"fmt", "imports"}}},
      {"java import twice", "A.java", "import a.b.C;\n", {{"a.b.C", "imports"}, {"a.b.C", "imports"}}},
      {"static import", "A.kt", "import static a.B;\n", {{"static", "imports"}, {"static", "imports"}}},
      {"swift import twice", "V.swift", "import UIKit\n", {{"UIKit", "imports"}, {"UIKit", "imports"}}},
      {"type import", "a.ts", "import type {X} from 'm'\n", {{"m", "imports"}, {"type", "imports"}}},
      {"named import", "a.ts", "import { x } from 'm'\n", {{"m", "imports"}}},
      {"braces across lines", "a.ts", "import {\n  x,\n} from 'm'\n", {}},
      {"python comma import", "a.py", "import os, sys\n", {{"os", "imports"}}},
      {"python relative", "a.py", "from .models import X\nfrom . import y\n",
       {{".models", "imports"}, {".", "imports"}}},
      {"rust braced use", "lib.rs", "use crate::{a, b};\nmod net;\npub use x;\n    use y;\n",
       {{"crate::", "imports"}, {"net", "imports"}}},
      {"c# using", "P.cs", "using System.Text;\n", {{"System.Text", "imports"}}},
      {"xaml class, first only", "W.xaml", "<W x:Class=\"App.Views.Main\"/>\n<W x:Class=\"Other\"/>\n",
       {{"App.Views.Main", "references"}}},
      {"ruby requires", "a.rb", "require 'json'\nrequire_relative \"lib/util\"\n",
       {{"json", "requires"}, {"lib/util", "requires"}}},
      {"php use keeps backslashes", "a.php", "use App\\Http\\Controller;\n", {{"App\\Http\\Controller", "imports"}}},
      {"quoted include also referenced", "a.c", "#include \"net/http.h\"\n#include <stdio.h>\n",
       {{"net/http.h", "includes"}, {"net/http.h", "references"}}},
      {"upper-case extension gets only the common rules", "Main.JAVA", "import a.b.C;\n", {{"a.b.C", "imports"}}},
      {"own path", "src/a.ts", "// src/a.ts\n", {{"src/a.ts", "references"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(relations(c.file, c.text), c.found) << c.label;
}

TEST(Relations, PathLikeMentions) {
  // In the URL case the run "//example" meets ".c" of ".com" and ends there; "om/a" then meets
  // ".h" of ".html". "src/app.module.ts" gives nothing: ".module" begins with no listed extension,
  // and what is left, "module.ts", has no slash.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"./rel/path.go", {"/rel/path.go"}},
      {"pkg.lib/util.js", {"lib/util.js"}},
      {"src/app.module.ts", {}},
      {"src/App.tsx", {"src/App.tsx"}},
      {"a/b.pyc", {"a/b.py"}},
      {"a/b.jsonx", {"a/b.json"}},
      {"a/b.tsfoo/c.md", {"a/b.ts", "foo/c.md"}},
      {"http://example.com/a.html", {"//example.c", "om/a.h"}},
      {"see café/x.md and ü/y.yml", {"/x.md", "/y.yml"}},
      {"a/b.TS c/d.Md", {}},
      {"plain.md a.b", {}},
  };
  for (const auto& [text, targets] : cases) {
    std::vector<std::string> got;
    for (const auto& [to, rel] : relations("notes.txt", text)) {
      EXPECT_EQ(rel, "references");
      got.push_back(to);
    }
    EXPECT_EQ(got, targets) << text;
  }
}

TEST(Relations, LongRunsStayLinear) {
  // A single 300000-character run of name characters, and one of dotted
  // words, each scanned once: the mention finder never restarts inside a run.
  EXPECT_EQ(relations("big.js", std::string(300000, 'a')), Found{});
  std::string dotted;
  // Every dot is followed by "xyz", which begins with no listed extension, so each of the 30000
  // lookups fails and scanning goes on with "xyzab/cd". No time is measured; a finder that reread
  // its runs would show only as a very slow test.
  for (int i = 0; i < 30000; ++i) dotted += "ab/cd.xyz";
  EXPECT_EQ(relations("big.js", dotted), Found{});
}

}  // namespace
