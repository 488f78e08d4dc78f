// Import and require edges from syntax trees.
#include <gtest/gtest.h>

#include "corvane/mapsmith_ast/imports.hpp"
#include "describe.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;
using meshlore_test::describe;
using V = std::vector<std::string>;
using Case = meshlore_test::SourceCase;

// Feeds short sources to the three tree-based import extractors and compares the edges as
// "relation target" strings, in order. The TypeScript extractor also takes the extension, which
// selects the grammar; the Python and Go ones need only the text and the path. Each table mixes
// forms that give edges with similar ones that must give none.
TEST(Imports, TypeScriptTable) {
  // Only a plain `require` call with ordinary quoted strings counts, so a method of that name, a
  // template string and a dynamic import give nothing. A nested call is visited after the strings
  // of the outer one. An empty module name still makes an edge, shown as "imports " with nothing
  // after the space.
  const Case cases[] = {
      {"named import in single quotes", "import { a } from './util';\n", {"imports ./util"}},
      {"side-effect import", "import \"reflect-metadata\";\n", {"imports reflect-metadata"}},
      {"default and named import: one edge", "import React, { useState } from 'react';\n", {"imports react"}},
      {"namespace import", "import * as fs from 'fs';\n", {"imports fs"}},
      {"empty module still gives an edge", "import e from '';\n", {"imports "}},
      {"require with two strings, in order", "const x = require('a', \"b\");\n", {"requires a", "requires b"}},
      {"not require calls", "obj.require('x');\nimport('y');\nrequire(`z`);\nexport * from './w';\n", {}},
      {"nested require: outer strings first", "require('a', require('b'));\n", {"requires a", "requires b"}},
      {"import-equals gives no edge", "import fs = require('fs');\n", {}},
      {"no imports", "const a = 1;\n", {}},
      {"text order", "const a = require('a');\nimport b from 'b';\n", {"requires a", "imports b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto edges = ast::extract_imports_ts_ast(c.source, "web/a.ts", ".ts");
    EXPECT_EQ(describe(edges), c.expected);
    // The path passed in must come back unchanged as the source of each edge.
    for (const auto& e : edges) EXPECT_EQ(e.from, "web/a.ts");
  }
  // The same rules hold through the JavaScript and TSX grammars.
  EXPECT_EQ(describe(ast::extract_imports_ts_ast("import a from 'a';\nrequire('b');\n", "a.js", ".js")),
            V({"imports a", "requires b"}));
  // The source contains a JSX element, so this also shows that the import is found in a file that
  // needs the TSX grammar.
  EXPECT_EQ(describe(ast::extract_imports_ts_ast("import a from 'a';\nconst C = () => <a/>;\n", "a.tsx", ".tsx")),
            V({"imports a"}));
}

TEST(Imports, PythonTable) {
  // `import a.b as c, d` gives one edge per module and drops the alias, whereas a from-import
  // gives one edge per statement however many names it lists. Imports inside functions count too,
  // so the search goes below the top level.
  const Case cases[] = {
      {"alias and plain in one statement", "import a.b as c, d\n", {"imports a.b", "imports d"}},
      {"from a single dot", "from . import x\n", {"imports ."}},
      {"relative module keeps its dots", "from ..pkg.mod import y\n", {"imports ..pkg.mod"}},
      {"parenthesised names: one edge", "from pkg import (y, z)\n", {"imports pkg"}},
      {"future import gives none", "from __future__ import annotations\n", {}},
      {"nested in a function", "def f():\n    import os\n", {"imports os"}},
      {"no imports", "x = 1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(ast::extract_imports_py_ast(c.source, "app/a.py")), c.expected);
  }
}

TEST(Imports, GoTable) {
  // Aliases, `_` and `.` do not affect the edge; only the path is kept. An empty path gives no
  // edge here, unlike in the TypeScript table, and neither does a path in back quotes.
  const Case cases[] = {
      {"group with an alias", "package a\nimport (\n\t\"fmt\"\n\tm \"math\"\n)\n", {"imports fmt", "imports math"}},
      {"blank and dot imports", "package a\nimport _ \"embed\"\nimport . \"strings\"\n",
       {"imports embed", "imports strings"}},
      {"raw and empty paths give none", "package a\nimport `raw`\nimport \"\"\n", {}},
      {"no imports", "package a\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(ast::extract_imports_go_ast(c.source, "a.go")), c.expected);
  }
}
