#include "corvane/mapsmith_ast/syntax.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "corvane/common/text.hpp"
#include "corvane/mapsmith/symbols.hpp"

namespace corvane::mapsmith_ast {

namespace {

// Bytes tree-sitter has allocated on this thread, ever. A parse runs on its
// caller's thread, so the difference across one parse is that parse's own.
thread_local uint64_t t_allocated = 0;

[[noreturn]] void out_of_memory(std::size_t bytes) {
  std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", bytes);
  std::abort();
}

void* counting_malloc(std::size_t size) {
  t_allocated += size;
  void* p = std::malloc(size);
  if (!p && size > 0) out_of_memory(size);
  return p;
}

void* counting_calloc(std::size_t count, std::size_t size) {
  t_allocated += count * size;
  void* p = std::calloc(count, size);
  if (!p && count > 0 && size > 0) out_of_memory(count * size);
  return p;
}

void* counting_realloc(void* buffer, std::size_t size) {
  t_allocated += size;
  void* p = std::realloc(buffer, size);
  if (!p && size > 0) out_of_memory(size);
  return p;
}

// Every block comes from the C heap either way, so a block allocated before
// the counters were put in place is freed correctly after.
void install_counting_allocator() {
  static const bool installed = [] {
    ts_set_allocator(counting_malloc, counting_calloc, counting_realloc, std::free);
    return true;
  }();
  (void)installed;
}

// The text is handed to the lexer in small pieces, so that reading far ahead
// (to the end of the file, for an unclosed comment) is seen as work.
constexpr uint32_t CHUNK_BYTES = 256;

struct ParseWork {
  std::string_view src;
  uint64_t budget = 0;
  uint64_t read = 0;
  uint64_t allocated_at_start = 0;
  bool exhausted = false;
};

const char* read_chunk(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  auto* work = static_cast<ParseWork*>(payload);
  const std::string_view src = work->src;
  if (byte >= src.size()) {
    *bytes_read = 0;
    return "";
  }
  std::size_t end = std::min<std::size_t>(src.size(), std::size_t{byte} + CHUNK_BYTES);
  // End on a character boundary; the lexer copes with a split character, but
  // a whole one costs it no second read.
  std::size_t cut = end;
  while (cut > byte && cut < src.size() && (static_cast<unsigned char>(src[cut]) & 0xC0) == 0x80) --cut;
  if (cut > byte) end = cut;
  *bytes_read = static_cast<uint32_t>(end - byte);
  work->read += *bytes_read;
  return src.data() + byte;
}

bool over_budget(TSParseState* state) {
  auto* work = static_cast<ParseWork*>(state->payload);
  const uint64_t spent = PARSE_READ_WEIGHT * work->read + (t_allocated - work->allocated_at_start);
  work->exhausted = spent > work->budget;
  return work->exhausted;
}

}  // namespace

SyntaxTree::SyntaxTree(const TSLanguage* language, std::string_view src, std::string_view file_id)
    : SyntaxTree(language, src, file_id, parse_budget(src.size())) {}

SyntaxTree::SyntaxTree(const TSLanguage* language, std::string_view src, std::string_view file_id, uint64_t budget)
    : tree_(nullptr, ts_tree_delete), src_(src) {
  install_counting_allocator();
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
  if (!language || !ts_parser_set_language(parser.get(), language))
    throw std::runtime_error("tree-sitter parser cannot use this grammar");
  // The parser takes 32-bit offsets; larger texts never reach it (the scan reads at most MAX_FILE_BYTES).
  if (src.size() > UINT32_MAX) throw std::runtime_error("source text too large to parse");
  ParseWork work{.src = src, .budget = budget, .allocated_at_start = t_allocated};
  const TSInput input{&work, read_chunk, TSInputEncodingUTF8, nullptr};
  tree_.reset(ts_parser_parse_with_options(parser.get(), nullptr, input, TSParseOptions{&work, over_budget}));
  if (tree_) return;
  if (work.exhausted)
    throw ParseBudgetExceeded("tree-sitter parse of " + (file_id.empty() ? std::string("a file") : std::string(file_id)) +
                              " gave up: it cost more work than a file of its size may");
  throw std::runtime_error("tree-sitter parse failed");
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
