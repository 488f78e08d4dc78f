// The relation finder visits only the places a rule's leading literal occurs
// and jumps between dots for mentions; these tests hold it to the plain
// whole-text passes, edge for edge, on tricky and on generated text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/mapsmith/extraction/relations.hpp"
#include "relations_reference.hpp"

namespace {

using corvane::mapsmith::EdgeRecord;

// Each extension group of the reference table has a member here. ".py", ".ts", ".txt", ".JAVA" and
// the empty extension match no group, so they run the common rules and the mention finder alone.
const std::vector<std::string> kExts = {".py", ".ts",  ".c",   ".h",   ".rs",  ".swift", ".java", ".kt",
                                        ".cs", ".xaml", ".rb", ".php", ".txt", ".JAVA",  ""};

std::vector<EdgeRecord> fast(const std::string& ext, const std::string& text) {
  std::vector<EdgeRecord> out;
  corvane::mapsmith::parse_relations_into("f", ext, text, out);
  return out;
}

std::string show(const std::vector<EdgeRecord>& edges) {
  std::string s;
  for (const EdgeRecord& e : edges) s += "[" + e.to + " " + e.rel + "]";
  return s;
}

// Compares whole vectors, so order and repeats count as well as targets. A failed ASSERT leaves
// only this helper: the remaining extensions are skipped for that text, and the caller goes on to
// its next one.
void expect_same(const std::string& text) {
  for (const std::string& ext : kExts) {
    const auto want = relations_reference::relations("f", ext, text);
    const auto got = fast(ext, text);
    ASSERT_EQ(got, want) << "ext " << ext << " text:\n" << text << "\ngot  " << show(got) << "\nwant " << show(want);
  }
}

TEST(RelationsDifferential, TrickySnippets) {
  // Many cases turn on where a rule may start and what its whitespace may cross. In "x import
  // y\nimport z" the line-start rule finds only z, while "using\nX.Y;" still gives X.Y for ".cs",
  // because \s+ matches a line break. Others put separators or accented letters beside a keyword,
  // or cut the text off right after one.
  const std::vector<std::string> cases = {
      "",
      "import",
      "import os\nimport sys\n",
      "\n\n   import a.b\n",
      "  \n\t\n import x",
      "x import y\nimport z",
      "important thing\n  important\nimport ok\n",
      "import a import b\nimport c",
      "from a import b\nfrom . import c\n   from x.y import (z)\n",
      "from a import\nimport b\n",
      "from a import\n   from b import c\n",
      "from a\nimport b",
      "from from import import x",
      "\u00a0import nbsp\n\u2028import sep\n\u3000from a import b\n",
      "caf\u00e9 import x\n\u00e9\nimport y",
      "import (\n\t\"fmt\"\n)\nimport \"os\"\n",
      "import x from 'a'; import y from \"b\"\nimport {z} from 'c'",
      "import a\nfrom 'q' import b from 'r'",
      "require('a') require(\"b\") require( 'c') require('d\")",
      "require 'json'\nrequire_relative \"x/y\"\nrequire  'z' require\n'w'",
      "#include \"a.h\"\n #include \"b.h\"\nx#include \"c.h\"\n#include \"d.h\"#include \"e.h\"\n#include <f.h>",
      "#include\"a.h\"\n#include \n\"b.h\"\n",
      "use std::io;\nuse\tcrate::{a};\n  use x;\nmod net;\nmodule m;\nmod\n",
      "using System.Text;\nusing\nX.Y;\n  using Z;",
      "<W x:Class=\"A.B\"/><W x:Class=\"C\"/>x:Class=\"\"",
      "use App\\Http\\Controller;\nuse\\x;",
      "import UIKit\nimport\nFoundation\n_import X\n",
      "import a.b.C;\nimport static a.B;\n",
      "a/b.md a/b.mdx ./x.py a.b/c.ts src/app.module.ts a/b.c.md a/b.tsfoo/c.md",
      "/.md .md a/.md a/b..md a/b.md.md a/b.c.cpp a//b.hpp x/y.json.yaml",
      "http://example.com/a.html caf\u00e9/x.md \u00fc/y.yml a/b.TS c/d.Md",
      "a-b/c_d.go.py/e.rs",
      "...../a.go/.b.py",
      "import\n",
      "from\n",
      "\nfrom",
      "import\t\"x\"",
  };
  for (const std::string& text : cases) expect_same(text);
}

// Texts put together from the pieces the rules and the mention finder react to.
TEST(RelationsDifferential, GeneratedText) {
  // Pieces are joined with nothing between them unless a whitespace piece is drawn, so keywords
  // run into names, quotes stay open and extensions gain extra letters. "important" is there as a
  // word that merely begins like a keyword.
  const std::vector<std::string> pieces = {
      "import", "from",  "require", "require(", "require_relative", "#include", "use",  "mod", "using",
      "x:Class=\"", " ",  "  ",     "\t",       "\n",               "\n\n",     "'",    "\"",  "(",
      ")",        "x",     "a.b",    "os",       "a/b",              "/",        ".",    "md",  "py",
      "c",        "cpp",   "json",   "ts",       "-",                "_",        ";",    "{",   "}",
      "\u00e9",   "\u00a0", "\u2028", "::",      "\\",               "9",        "Foo",  "important"};
  // The fixed seed makes a failure repeat on the same standard library. Another library may map
  // the same engine output to other picks, so the failing text in the message is the thing to
  // keep.
  std::mt19937 rng(20261217);
  // Both bounds are inclusive, hence size() - 1.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  // 3000 texts against 15 extensions make 45000 comparisons; a length of 0 gives the empty text.
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    expect_same(text);
  }
}

}  // namespace
