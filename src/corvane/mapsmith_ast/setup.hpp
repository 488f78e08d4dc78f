// What the syntax-tree scanner sets up once at start: the grammar handles, the
// flag that says whether syntax trees serve TypeScript, JavaScript and Python,
// and the scanner's constants.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "corvane/mapsmith/scan_limits.hpp"

struct TSLanguage;

namespace corvane::mapsmith_ast {

// Folder names the walk never enters, at any depth (exact names).
inline constexpr std::array<std::string_view, 14> SKIP_DIRS = {
    ".git", ".beads", ".beads-hooks", "node_modules", "vendor", "dist", "build",
    ".next", ".idea", ".vscode", "__pycache__", "venv", ".venv", ".meshlore"};
// The file limits are mapsmith's: both scanners make the same file nodes.
using mapsmith::MAX_CONTENT_CHARS;
using mapsmith::MAX_FILE_BYTES;

// Where the grammars come from. A null language is a grammar that could not be
// found; `library` false is a missing tree-sitter library. The normal build
// links everything (`linked_grammars`); tests hand in a partial set.
struct GrammarSource {
  bool library = true;
  const TSLanguage* typescript = nullptr;
  const TSLanguage* tsx = nullptr;
  const TSLanguage* javascript = nullptr;
  const TSLanguage* python = nullptr;
  const TSLanguage* go = nullptr;
};

GrammarSource linked_grammars();

// The language handles. The first four are only read while `ast_available`
// holds; `go` stands alone and is null when the Go grammar cannot be used.
struct Languages {
  const TSLanguage* ts = nullptr;
  const TSLanguage* tsx = nullptr;
  const TSLanguage* js = nullptr;
  const TSLanguage* py = nullptr;
  bool ast_available = false;
  const TSLanguage* go = nullptr;
};

// Makes the handles from `source`. When TypeScript, TSX, JavaScript or Python
// cannot be used, one "[warn] tree-sitter not available, falling back to
// regex: ..." line goes to `out` and `ast_available` is false; a missing Go
// grammar only leaves `go` null, silently. A grammar whose language version
// this library cannot load counts as unusable.
Languages setup_languages(const GrammarSource& source, std::ostream& out);

// The scanner's handles, made from the linked grammars on first use (warning,
// if any, on standard output). Programs call it first thing, so the warning
// comes before anything else they print.
const Languages& languages();

}  // namespace corvane::mapsmith_ast
