#include "corvane/mapsmith_ast/imports.hpp"

#include <string>

#include "corvane/common/text.hpp"
#include "corvane/mapsmith_ast/syntax.hpp"

namespace corvane::mapsmith_ast {

namespace {

EdgeRecord edge(std::string_view from, std::string_view to, std::string_view rel) {
  return EdgeRecord{std::string(from), std::string(to), std::string(rel)};
}

}  // namespace

std::vector<EdgeRecord> extract_imports_ts_ast(std::string_view content, std::string_view file_path,
                                               std::string_view ext, const Languages& langs) {
  if (!langs.ast_available) return {};
  return extract_imports_ts_ast(SyntaxTree(ts_grammar_for(ext, langs), content, file_path), file_path);
}

std::vector<EdgeRecord> extract_imports_ts_ast(const SyntaxTree& tree, std::string_view file_path) {
  const std::string_view content = tree.source();
  std::vector<EdgeRecord> edges;
  visit_preorder(tree.root(), [&](TSNode node, const TSNode*) {
    const std::string_view t = node_type(node);
    if (t == "import_statement") {
      const TSNode source = field(node, "source");
      if (!ts_node_is_null(source))
        edges.push_back(edge(file_path, text::strip_chars(_node_text(source, content), "'\""), "imports"));
    } else if (t == "call_expression") {
      const TSNode function = field(node, "function");
      const TSNode arguments = field(node, "arguments");
      if (ts_node_is_null(function) || ts_node_is_null(arguments) || _node_text(function, content) != "require")
        return;
      for_each_child(arguments, [&](TSNode arg) {
        if (node_type(arg) == "string")
          edges.push_back(edge(file_path, text::strip_chars(_node_text(arg, content), "'\""), "requires"));
      });
    }
  });
  return edges;
}

std::vector<EdgeRecord> extract_imports_py_ast(std::string_view content, std::string_view file_path,
                                               const Languages& langs) {
  if (!langs.ast_available) return {};
  return extract_imports_py_ast(SyntaxTree(langs.py, content, file_path), file_path);
}

std::vector<EdgeRecord> extract_imports_py_ast(const SyntaxTree& tree, std::string_view file_path) {
  const std::string_view content = tree.source();
  std::vector<EdgeRecord> edges;
  visit_preorder(tree.root(), [&](TSNode node, const TSNode*) {
    const std::string_view t = node_type(node);
    if (t == "import_statement") {
      for_each_child(node, [&](TSNode child) {
        const std::string_view ct = node_type(child);
        if (ct != "dotted_name" && ct != "aliased_import") return;
        const std::string name = _node_text(child, content);
        const std::string_view module = std::string_view(name).substr(0, name.find(" as "));
        edges.push_back(edge(file_path, text::strip(module), "imports"));
      });
    } else if (t == "import_from_statement") {
      const TSNode module = field(node, "module_name");
      if (!ts_node_is_null(module)) edges.push_back(edge(file_path, _node_text(module, content), "imports"));
    }
  });
  return edges;
}

std::vector<EdgeRecord> extract_imports_go_ast(std::string_view content, std::string_view file_path,
                                               const Languages& langs) {
  if (!langs.go) return {};
  return extract_imports_go_ast(SyntaxTree(langs.go, content, file_path), file_path);
}

std::vector<EdgeRecord> extract_imports_go_ast(const SyntaxTree& tree, std::string_view file_path) {
  const std::string_view content = tree.source();
  std::vector<EdgeRecord> edges;
  visit_preorder(tree.root(), [&](TSNode node, const TSNode*) {
    if (node_type(node) != "import_spec") return;
    for_each_child(node, [&](TSNode child) {
      if (node_type(child) != "interpreted_string_literal") return;
      const std::string path = _node_text(child, content);
      const std::string_view to = text::strip_chars(path, "\"");
      if (!to.empty()) edges.push_back(edge(file_path, to, "imports"));
    });
  });
  return edges;
}

}  // namespace corvane::mapsmith_ast
