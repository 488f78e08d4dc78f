/*
 * Turns the grammars built into the program into handles that a parser is known to accept.
 * languages() runs setup_languages over the linked grammars and keeps the result for later
 * callers. Within it a grammar passes a null check and then a trial on a real parser before its
 * handle is stored. TypeScript, TSX, JavaScript and Python stand or fall as a group, while Go is
 * judged apart. A failure travels as a GrammarError and ends as a cleared flag or a null handle.
 */
#include "corvane/mapsmith_ast/setup.hpp"

#include <tree_sitter/api.h>

#include <iostream>
#include <memory>
#include <stdexcept>

extern "C" {
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_go(void);
}

namespace corvane::mapsmith_ast {

namespace {

// A type of its own, so that the handlers in setup_languages catch an unusable grammar and let
// other exceptions, such as std::bad_alloc, pass through.
struct GrammarError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const TSLanguage* load(const TSLanguage* grammar, const char* package) {
  if (!grammar) throw GrammarError(std::string("grammar ") + package + " not found");
  return grammar;
}

void load_library(const GrammarSource& source) {
  if (!source.library) throw GrammarError("tree-sitter library not found");
}

// A handle is usable when a parser of this library accepts it: its language
// version lies in the range the library reads.
const TSLanguage* make_handle(const TSLanguage* grammar, const char* what) {
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
  if (!ts_parser_set_language(parser.get(), grammar))
    throw GrammarError(std::string("incompatible ") + what + " language version " +
                       std::to_string(ts_language_abi_version(grammar)) + " (this tree-sitter reads " +
                       std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + " to " +
                       std::to_string(TREE_SITTER_LANGUAGE_VERSION) + ")");
  return grammar;
}

}  // namespace

GrammarSource linked_grammars() {
  return GrammarSource{.library = true,
                       .typescript = tree_sitter_typescript(),
                       .tsx = tree_sitter_tsx(),
                       .javascript = tree_sitter_javascript(),
                       .python = tree_sitter_python(),
                       .go = tree_sitter_go()};
}

Languages setup_languages(const GrammarSource& source, std::ostream& out) {
  Languages langs;
  // The four null checks come before the library check, so when a grammar and the library are both
  // missing the warning names the grammar.
  try {
    // The TypeScript grammar brings both TypeScript and TSX.
    const TSLanguage* ts = load(source.typescript, "tree-sitter-typescript (typescript)");
    const TSLanguage* tsx = load(source.tsx, "tree-sitter-typescript (tsx)");
    const TSLanguage* js = load(source.javascript, "tree-sitter-javascript");
    const TSLanguage* py = load(source.python, "tree-sitter-python");
    load_library(source);
    langs.ts = make_handle(ts, "TypeScript");
    langs.tsx = make_handle(tsx, "TSX");
    langs.js = make_handle(js, "JavaScript");
    langs.py = make_handle(py, "Python");
    langs.ast_available = true;
  } catch (const GrammarError& e) {
    out << "[warn] tree-sitter not available, falling back to regex: " << e.what() << "\n" << std::flush;
    // Handles made before the failure keep their values: if Python fails last, ts, tsx and js are
    // already set. Readers must therefore test the flag, not the pointers.
    langs.ast_available = false;
  }
  try {
    const TSLanguage* go = load(source.go, "tree-sitter-go");
    // A true flag means that the library check above has passed; after a failure it may not have
    // been reached, so it runs here.
    if (!langs.ast_available) load_library(source);
    langs.go = make_handle(go, "Go");
  } catch (const GrammarError&) {
    langs.go = nullptr;
  }
  return langs;
}

const Languages& languages() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // warning is printed at most once.
  static const Languages langs = setup_languages(linked_grammars(), std::cout);
  return langs;
}

}  // namespace corvane::mapsmith_ast
