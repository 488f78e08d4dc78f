// Syntax trees: parsing a file's text, visiting every node without recursion,
// and the small node helpers the extractors share.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

// A parse that gave up because it cost more work than its text's size allows.
// It fails like any other parse: nothing of the file's tree is used.
class ParseBudgetExceeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work a parse of `bytes` bytes may cost. Work is counted in units that
// follow the parser's own cost, not the clock, so a file parses or gives up
// the same way on every machine and under any load: each byte the lexer is
// handed counts PARSE_READ_WEIGHT units (an unclosed comment or string makes
// the lexer re-read the rest of the file at every token), each byte the
// parser allocates one unit (error recovery on hopeless text keeps copying a
// growing stack of versions). Real code costs at most about 200 units a
// byte, and code fed to the wrong grammar about 500; hopeless text such as
// Python made of "/*" lines costs some 2000 a byte well before its end, where
// the parser's final recovery would cost far more. The check runs between the
// parser's steps, so the allowance has to stop such text before that end; a
// single step that runs on to twice the allowance is stopped inside it.
inline constexpr uint64_t PARSE_READ_WEIGHT = 8;
inline constexpr uint64_t PARSE_WORK_PER_BYTE = 1024;
inline constexpr uint64_t PARSE_WORK_BASE = uint64_t{1} << 20;
constexpr uint64_t parse_budget(std::size_t bytes) { return PARSE_WORK_BASE + PARSE_WORK_PER_BYTE * bytes; }

// Bytes tree-sitter has allocated on the calling thread so far, freed or not.
uint64_t tree_sitter_bytes_allocated();

// A parsed file: the tree and the source bytes its node offsets index into.
class SyntaxTree {
 public:
  // Parses `src` (UTF-8) with `language` within `parse_budget(src.size())`
  // units of work. Throws ParseBudgetExceeded, naming `file_id`, when the
  // parse runs out of work, and std::runtime_error when the parser refuses.
  SyntaxTree(const TSLanguage* language, std::string_view src, std::string_view file_id = {});
  // The same with an explicit allowance.
  SyntaxTree(const TSLanguage* language, std::string_view src, std::string_view file_id, uint64_t budget);
  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  std::string_view source() const { return src_; }

 private:
  std::unique_ptr<TSTree, void (*)(TSTree*)> tree_;
  std::string_view src_;
};

// Pre-order visit of the whole subtree of `root`: a node before its children,
// children in source order, named and anonymous alike. `f(node, parent)` gets
// the node and its parent (null for `root`). The walk keeps its own stack of
// ancestors, so deep trees cannot exhaust the call stack, and steps through
// children with a cursor, so wide nodes cost no more than narrow ones.
template <class F>
void visit_preorder(TSNode root, F&& f) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::vector<TSNode> ancestors;
  for (;;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    f(node, ancestors.empty() ? static_cast<const TSNode*>(nullptr) : &ancestors.back());
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ancestors.push_back(node);
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (ancestors.empty() || !ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return;
      }
      ancestors.pop_back();
    }
  }
}

// What one extractor's visitor (built from the file's text and id, handed
// every node in pre-order, then asked to `take()` its list) finds in `tree`.
template <class Visitor>
auto visit_with(const SyntaxTree& tree, std::string_view file_path) {
  Visitor visitor(tree.source(), file_path);
  visit_preorder(tree.root(), visitor);
  return visitor.take();
}

// Calls `f(child)` for each direct child of `node`, in order.
template <class F>
void for_each_child(TSNode node, F&& f) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do f(ts_tree_cursor_current_node(&cursor));
    while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// The grammar for a TypeScript/JavaScript file: ".tsx" TSX, ".js" and ".jsx"
// JavaScript, every other extension TypeScript (exact comparison).
const TSLanguage* ts_grammar_for(std::string_view ext, const Languages& langs);

std::string_view node_type(TSNode node);
// The child in field `field`, or a null node (`ts_node_is_null`).
TSNode field(TSNode node, std::string_view field);
int64_t start_row(TSNode node);
int64_t end_row(TSNode node);

// The source text of `node`; bytes that are not valid UTF-8 are dropped.
std::string node_text(TSNode node, std::string_view src);

// Whether a TypeScript/JavaScript declaration whose parent is `parent` (the
// visits carry it) is exported: that parent is an export statement or clause.
bool ts_is_exported_parent(const TSNode* parent);

// (symbol_type, confidence) of a TypeScript/JavaScript function name.
std::pair<std::string, std::string> classify_ts_name(std::string_view name, bool exported);

}  // namespace corvane::mapsmith_ast
