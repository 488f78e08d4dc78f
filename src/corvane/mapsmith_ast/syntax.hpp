// Syntax trees: parsing a file's text, visiting every node without recursion,
// and the small node helpers the extractors share.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

// A parsed file: the tree and the source bytes its node offsets index into.
class SyntaxTree {
 public:
  // Parses `src` (UTF-8) with `language`; throws when the parser refuses.
  SyntaxTree(const TSLanguage* language, std::string_view src);
  TSNode root() const { return ts_tree_root_node(tree_.get()); }

 private:
  std::unique_ptr<TSTree, void (*)(TSTree*)> tree_;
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
std::string _node_text(TSNode node, std::string_view src);

// Whether a TypeScript/JavaScript declaration is exported: its direct parent
// is an export statement or clause.
bool _ts_is_exported(TSNode node);
// The same test when the parent is already known (the visits carry it).
bool _ts_is_exported_parent(const TSNode* parent);

// (symbol_type, confidence) of a TypeScript/JavaScript function name.
std::pair<std::string, std::string> _classify_ts_name(std::string_view name, bool exported);

}  // namespace corvane::mapsmith_ast
