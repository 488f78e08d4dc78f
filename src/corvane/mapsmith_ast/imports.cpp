/*
 * Collects module names from import nodes, one visitor per language family. The tree walk hands
 * every node to the visitor, which ignores the types it does not know and passes the cleaned
 * module text to the shared `add`. Edges pile up in the base class until `take` moves them out.
 */
#include "corvane/mapsmith_ast/imports.hpp"

#include <string>

#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith_ast/syntax.hpp"

namespace corvane::mapsmith_ast {

// Copies all three texts, so callers may pass views into temporary strings.
void ImportVisitor::add(std::string_view to, std::string_view rel) {
  edges_.push_back(EdgeRecord{std::string(file_path_), std::string(to), std::string(rel)});
}

void TsImports::operator()(TSNode node, const TSNode*) {
  const std::string_view t = node_type(node);
  if (t == "import_statement") {
    const TSNode source = field(node, "source");
    if (!ts_node_is_null(source)) add(text::strip_chars(node_text(source, content_), "'\""), "imports");
  } else if (t == "call_expression") {
    const TSNode function = field(node, "function");
    const TSNode arguments = field(node, "arguments");
    // The callee's whole text is compared, so `module.require("x")` gives no edge.
    if (ts_node_is_null(function) || ts_node_is_null(arguments) || node_text(function, content_) != "require")
      return;
    for_each_child(arguments, [&](TSNode arg) {
      // Only string literals directly among the arguments count; a variable or a template string
      // is passed over.
      if (node_type(arg) == "string") add(text::strip_chars(node_text(arg, content_), "'\""), "requires");
    });
  }
}

void PyImports::operator()(TSNode node, const TSNode*) {
  const std::string_view t = node_type(node);
  if (t == "import_statement") {
    for_each_child(node, [&](TSNode child) {
      const std::string_view ct = node_type(child);
      if (ct != "dotted_name" && ct != "aliased_import") return;
      const std::string name = node_text(child, content_);
      // "a.b as c" is cut to "a.b"; without " as ", `find` returns npos and `substr` keeps the
      // whole name.
      const std::string_view module = std::string_view(name).substr(0, name.find(" as "));
      add(text::strip(module), "imports");
    });
  } else if (t == "import_from_statement") {
    const TSNode module = field(node, "module_name");
    if (!ts_node_is_null(module)) add(node_text(module, content_), "imports");
  }
}

void GoImports::operator()(TSNode node, const TSNode*) {
  if (node_type(node) != "import_spec") return;
  for_each_child(node, [&](TSNode child) {
    if (node_type(child) != "interpreted_string_literal") return;
    const std::string path = node_text(child, content_);
    const std::string_view to = text::strip_chars(path, "\"");
    if (!to.empty()) add(to, "imports");
  });
}

}  // namespace corvane::mapsmith_ast
