#include "corvane/mapsmith_ast/syntax.hpp"

#include <stdexcept>

#include "corvane/common/text.hpp"
#include "corvane/mapsmith/symbols.hpp"

namespace corvane::mapsmith_ast {

SyntaxTree::SyntaxTree(const TSLanguage* language, std::string_view src) : tree_(nullptr, ts_tree_delete) {
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
  if (!language || !ts_parser_set_language(parser.get(), language))
    throw std::runtime_error("tree-sitter parser cannot use this grammar");
  // The parser takes a 32-bit length; larger texts never reach it (the scan reads at most MAX_FILE_BYTES).
  if (src.size() > UINT32_MAX) throw std::runtime_error("source text too large to parse");
  tree_.reset(ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree_) throw std::runtime_error("tree-sitter parse failed");
}

const TSLanguage* ts_grammar_for(std::string_view ext, const Languages& langs) {
  if (ext == ".tsx") return langs.tsx;
  if (ext == ".js" || ext == ".jsx") return langs.js;
  return langs.ts;
}

std::string_view node_type(TSNode node) { return ts_node_type(node); }

TSNode field(TSNode node, std::string_view name) {
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

int64_t start_row(TSNode node) { return ts_node_start_point(node).row; }
int64_t end_row(TSNode node) { return ts_node_end_point(node).row; }

std::string _node_text(TSNode node, std::string_view src) {
  const std::size_t start = std::min<std::size_t>(ts_node_start_byte(node), src.size());
  const std::size_t end = std::max(start, std::min<std::size_t>(ts_node_end_byte(node), src.size()));
  return text::drop_invalid_utf8(src.substr(start, end - start));
}

bool _ts_is_exported_parent(const TSNode* parent) {
  if (!parent || ts_node_is_null(*parent)) return false;
  const std::string_view t = node_type(*parent);
  // No current grammar has export_default_declaration ("export default" is an
  // export_statement); kept so an older grammar reads the same.
  return t == "export_statement" || t == "export_clause" || t == "export_default_declaration";
}

bool _ts_is_exported(TSNode node) {
  const TSNode parent = ts_node_parent(node);
  return _ts_is_exported_parent(&parent);
}

std::pair<std::string, std::string> _classify_ts_name(std::string_view name, bool exported) {
  return mapsmith::_classify_ts(name, exported);
}

}  // namespace corvane::mapsmith_ast
