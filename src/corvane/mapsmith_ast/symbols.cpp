/*
 * Turns the nodes of a syntax tree into symbol records, with one visitor for each language family.
 * A visitor is called with a node and its parent, picks a branch by the node's type string, reads
 * the name field and hands a record to the shared collector, whose list is taken after the walk.
 * The order of visits matters, because the first record of a name wins and an outer node arrives
 * before what it holds. PySymbols also searches the raw text when it is constructed, so its route
 * rows are ready before the first node.
 */
#include "corvane/mapsmith_ast/symbols.hpp"

#include <algorithm>
#include <string>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "corvane/mapsmith_ast/syntax.hpp"

namespace corvane::mapsmith_ast {

namespace {

// Judges the first code point, not the first byte, so a multi-byte initial is read whole.
// GoSymbols uses it because Go exports a name by its capital initial. An empty name gives false.
bool first_is_upper(std::string_view name) {
  std::size_t i = 0;
  return !name.empty() && text::is_upper(text::next_cp(name, i));
}

// A variable holding a function counts as a function. Current grammars call a
// function expression "function_expression"; "function" is its older name.
bool is_function_value(std::string_view t) {
  return t == "arrow_function" || t == "function_expression" || t == "function";
}

bool is_ts_model(std::string_view t) {
  return t == "class_declaration" || t == "interface_declaration" || t == "type_alias_declaration" ||
         t == "enum_declaration";
}

}  // namespace

// The name and the rows may come from different nodes: for "const f = () => 1" the name is the
// variable's, while the rows are those of the whole declaration.
void TsSymbols::add_function(TSNode name_node, TSNode rows_of, bool exported) {
  const std::string name = node_text(name_node, content_);
  const auto [sym_type, confidence] = classify_ts_name(name, exported);
  col_.add({.symbol_type = sym_type, .name = name, .line_start = start_row(rows_of),
            .line_end = end_row(rows_of), .confidence = confidence, .exported = exported});
}

void TsSymbols::operator()(TSNode node, const TSNode* parent) {
  const std::string_view t = node_type(node);
  if (t == "function_declaration" || t == "generator_function_declaration") {
    const TSNode name = field(node, "name");
    if (!ts_node_is_null(name)) add_function(name, node, ts_is_exported_parent(parent));
  } else if (t == "lexical_declaration") {
    // "export" wraps the whole declaration, so the answer is read once from the declaration's
    // parent and holds for its declarators.
    const bool exported = ts_is_exported_parent(parent);
    // One declaration can hold several variables: "const a = () => 1, b = 2" records "a" and
    // passes over "b". Two functions in one declaration get the same rows.
    for_each_child(node, [&](TSNode child) {
      if (node_type(child) != "variable_declarator") return;
      const TSNode name = field(child, "name");
      const TSNode value = field(child, "value");
      if (!ts_node_is_null(name) && !ts_node_is_null(value) && is_function_value(node_type(value)))
        add_function(name, node, exported);
    });
  } else if (is_ts_model(t)) {
    const TSNode name = field(node, "name");
    if (!ts_node_is_null(name))
      col_.add({.symbol_type = "model", .name = node_text(name, content_), .line_start = start_row(node),
                .line_end = end_row(node), .confidence = "high", .exported = ts_is_exported_parent(parent)});
  } else if (t == "method_definition") {
    const TSNode name = field(node, "name");
    if (ts_node_is_null(name)) return;
    const std::string text = node_text(name, content_);
    // A leading "#" marks a private method in JavaScript, which is left out. Other methods go in
    // under their bare name, so methods of the same name in two classes leave one record, the
    // first.
    if (!text.starts_with("#"))
      col_.add({.symbol_type = "use_case", .name = text, .line_start = start_row(node), .line_end = end_row(node),
                .confidence = "medium", .exported = false});
  }
}

// The pattern needs an HTTP verb after the object's name, in upper or lower case: "@router.get("
// adds a row, "@app.route(" does not.
PySymbols::PySymbols(std::string_view content, std::string_view file_path) : SymbolVisitor(content, file_path) {
  // Rows of route decorators, found in the raw text (comments and strings count too).
  static const re::Regex route_pat(R"re(@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\()re", re::I);
  route_pat.for_each(content, [&](const re::Match& m) {
    route_rows_.push_back(col_.line_of(m.start()));  // ascending: matches come left to right
    return true;
  });
}

// Finds the first route row at or after row - 3 and tests that it is no later than row + 3; the
// binary search relies on the ascending order. With routes at rows 4 and 20, row 7 finds 4 and is
// near, while row 10 finds 20, beyond 13, and is not. The window reaches both ways, so a route a
// little below a function counts too.
bool PySymbols::near_route(int64_t row) const {
  const auto it = std::lower_bound(route_rows_.begin(), route_rows_.end(), row - 3);
  return it != route_rows_.end() && *it <= row + 3;
}

// Private, special and test names are dropped without being claimed.
void PySymbols::add(const std::string& name, TSNode rows_of, std::string_view sym_type) {
  if (name.starts_with("_") || name.starts_with("test_")) return;
  col_.add({.symbol_type = sym_type, .name = name, .line_start = start_row(rows_of),
            .line_end = end_row(rows_of), .confidence = "high", .exported = true});
}

void PySymbols::operator()(TSNode node, const TSNode*) {
  const std::string_view t = node_type(node);
  // In pre-order a decorated function is met twice, first as the wrapper and then as the function
  // inside it. The wrapper's record comes first and wins, which is how the decorators' rows are
  // kept.
  if (t == "function_definition" || t == "decorated_definition") {
    // A decorated function takes the rows of its decorators too, and its
    // route window counts from the first decorator.
    TSNode target = node;
    if (t == "decorated_definition") {
      bool found = false;
      for_each_child(node, [&](TSNode child) {
        const std::string_view ct = node_type(child);
        // The flag keeps the first definition, as the loop runs on over the remaining children.
        if (!found && (ct == "function_definition" || ct == "class_definition")) {
          target = child;
          found = true;
        }
      });
    }
    // A decorated class stops here and is recorded when its own class_definition node is visited,
    // so its rows leave out the decorators. If no definition was found, target is still the
    // wrapper and stops here as well.
    if (node_type(target) != "function_definition") return;
    const TSNode name = field(target, "name");
    if (ts_node_is_null(name)) return;
    add(node_text(name, content_), node, near_route(start_row(node)) ? "api_route" : "use_case");
  } else if (t == "class_definition") {
    const TSNode name = field(node, "name");
    if (!ts_node_is_null(name)) add(node_text(name, content_), node, "model");
  }
}

// A method's name field does not include the receiver: "func (s *Store) Get()" is recorded as
// "Get", and a second type's "Get" in the same file adds no record.
void GoSymbols::operator()(TSNode node, const TSNode*) {
  const std::string_view t = node_type(node);
  if (t == "function_declaration" || t == "method_declaration") {
    const TSNode name = field(node, "name");
    if (ts_node_is_null(name)) return;
    const std::string text = node_text(name, content_);
    // Unexported functions are recorded too, with exported false; unexported types, below, are
    // dropped.
    col_.add({.symbol_type = "use_case", .name = text, .line_start = start_row(node),
              .line_end = end_row(node), .confidence = "high", .exported = first_is_upper(text)});
  } else if (t == "type_declaration") {
    // Every type of a group carries the rows of the whole declaration.
    for_each_child(node, [&](TSNode spec) {
      // The group "type ( A struct{}; b int )" has one type_spec for each type: "A" is recorded
      // and "b" is dropped for its small initial. An alias such as "type A = B" is a different
      // node type and is passed over.
      if (node_type(spec) != "type_spec") return;
      const TSNode name = field(spec, "name");
      if (ts_node_is_null(name)) return;
      const std::string text = node_text(name, content_);
      if (!first_is_upper(text)) return;
      const TSNode type = field(spec, "type");
      // An interface becomes a "use_case"; a struct or another named type becomes a "model".
      const bool interface = !ts_node_is_null(type) && node_type(type) == "interface_type";
      col_.add({.symbol_type = interface ? "use_case" : "model", .name = text, .line_start = start_row(node),
                .line_end = end_row(node), .confidence = "high", .exported = true});
    });
  }
}

}  // namespace corvane::mapsmith_ast
