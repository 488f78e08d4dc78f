#include "corvane/mapsmith_ast/syntax.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith_ast {

namespace {

// Bytes tree-sitter has allocated on this thread, ever. A parse runs on its
// caller's thread, so the difference across one parse is that parse's own.
thread_local uint64_t t_allocated = 0;

[[noreturn]] void out_of_memory(std::size_t bytes) {
  std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", bytes);
  std::abort();
}

// Every block tree-sitter allocates starts with this header. While a parse
// runs, the blocks allocated for it are linked into its ring, so a parse
// stopped in the middle of one of the parser's steps (which leaves the
// parser's state unusable) can free all of them as one set. A block outside
// any ring has null links and is freed on its own.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev = nullptr;
  BlockHeader* next = nullptr;
};

void unlink_block(BlockHeader* h) {
  h->prev->next = h->next;
  h->next->prev = h->prev;
}

void link_after(BlockHeader* ring, BlockHeader* h) {
  h->prev = ring;
  h->next = ring->next;
  ring->next->prev = h;
  ring->next = h;
}

// The text is handed to the lexer in small pieces, so that reading far ahead
// (to the end of the file, for an unclosed comment) is seen as work.
constexpr uint32_t CHUNK_BYTES = 256;

// The progress check runs only between the parser's steps, and one step of
// error recovery on hopeless text can allocate gigabytes; the allocator and
// the reader stop a parse themselves once it is this many times over its
// allowance, so no single step runs far past it.
constexpr uint64_t HARD_STOP_FACTOR = 2;

// One parse: its text, its allowance and what it has spent so far, and the
// blocks it owns. The ring links to itself, so the record never moves.
struct ParseWork {
  std::string_view src;
  uint64_t budget = 0;
  uint64_t read = 0;
  uint64_t allocated_at_start = 0;
  bool exhausted = false;
  bool stopping_allowed = false;
  bool stopped = false;
  BlockHeader ring;
  std::jmp_buf stop_point;

  ParseWork(std::string_view text, uint64_t allowance) : src(text), budget(allowance) { ring.prev = ring.next = &ring; }
  ParseWork(const ParseWork&) = delete;
  ParseWork& operator=(const ParseWork&) = delete;

  uint64_t spent() const { return PARSE_READ_WEIGHT * read + (t_allocated - allocated_at_start); }
  uint64_t hard_limit() const {
    return budget > UINT64_MAX / HARD_STOP_FACTOR ? UINT64_MAX : budget * HARD_STOP_FACTOR;
  }
};

// The parse whose blocks this thread's allocations belong to, if any.
thread_local ParseWork* t_parse = nullptr;

// Leaves the parse in progress for the stop point in parse_or_stop. Only C
// frames (the parser's) and callbacks without destructible objects lie in
// between, so jumping over them skips no cleanup the program relies on.
void stop_if_far_over(ParseWork& work) {
  if (!work.stopping_allowed || work.spent() <= work.hard_limit()) return;
  work.stopping_allowed = false;
  work.stopped = true;
  work.exhausted = true;
  std::longjmp(work.stop_point, 1);
}

void* adopt(BlockHeader* h) {
  if (t_parse) link_after(&t_parse->ring, h);
  return h + 1;
}

BlockHeader* header_of(void* p) { return static_cast<BlockHeader*>(p) - 1; }

void charge(std::size_t size) {
  t_allocated += size;
  if (t_parse) stop_if_far_over(*t_parse);
}

void* block_malloc(std::size_t size) {
  charge(size);
  if (size > SIZE_MAX - sizeof(BlockHeader)) out_of_memory(size);
  void* p = std::malloc(sizeof(BlockHeader) + size);
  if (!p) out_of_memory(size);
  return adopt(new (p) BlockHeader);
}

void* block_calloc(std::size_t count, std::size_t size) {
  charge(count * size);
  if (size != 0 && count > (SIZE_MAX - sizeof(BlockHeader)) / size) out_of_memory(SIZE_MAX);
  void* p = std::calloc(1, sizeof(BlockHeader) + count * size);
  if (!p) out_of_memory(count * size);
  return adopt(new (p) BlockHeader);
}

void block_free(void* buffer) {
  if (!buffer) return;
  BlockHeader* h = header_of(buffer);
  if (h->prev) unlink_block(h);
  std::free(h);
}

void* block_realloc(void* buffer, std::size_t size) {
  if (!buffer) return block_malloc(size);
  if (size == 0) {
    block_free(buffer);
    return nullptr;
  }
  charge(size);
  if (size > SIZE_MAX - sizeof(BlockHeader)) out_of_memory(size);
  BlockHeader* h = header_of(buffer);
  const bool linked = h->prev != nullptr;
  // The block may move, so it leaves the ring first and rejoins at its new
  // address; a linked block belongs to the parse running on this thread.
  if (linked) unlink_block(h);
  auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
  if (!moved) out_of_memory(size);
  if (linked) link_after(&t_parse->ring, moved);
  return moved + 1;
}

// Installed before anything of tree-sitter runs (the grammars' scanners
// allocate through the same functions), since a block without a header must
// never reach block_free.
const bool allocator_installed = [] {
  ts_set_allocator(block_malloc, block_calloc, block_realloc, block_free);
  return true;
}();

// Makes `work` the parse that owns this thread's new blocks until the scope
// ends; then the blocks still linked (the finished tree's) are let go as
// ordinary blocks.
class ParseScope {
 public:
  explicit ParseScope(ParseWork& work) : work_(work) {
    if (t_parse) throw std::logic_error("tree-sitter parses cannot nest");
    t_parse = &work;
  }
  ParseScope(const ParseScope&) = delete;
  ParseScope& operator=(const ParseScope&) = delete;
  ~ParseScope() {
    t_parse = nullptr;
    BlockHeader* const ring = &work_.ring;
    for (BlockHeader* h = ring->next; h != ring;) {
      BlockHeader* next = h->next;
      h->prev = h->next = nullptr;
      h = next;
    }
    ring->prev = ring->next = ring;
  }

  // After a stop nothing of the parser may be called again, not even its
  // destructor: every block the parse owns is freed here instead.
  void free_all() {
    BlockHeader* const ring = &work_.ring;
    for (BlockHeader* h = ring->next; h != ring;) {
      BlockHeader* next = h->next;
      std::free(h);
      h = next;
    }
    ring->prev = ring->next = ring;
  }

 private:
  ParseWork& work_;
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
  stop_if_far_over(*work);
  return src.data() + byte;
}

bool over_budget(TSParseState* state) {
  auto* work = static_cast<ParseWork*>(state->payload);
  work->exhausted = work->spent() > work->budget;
  return work->exhausted;
}

// Kept apart so that the frame a stop jumps back to holds no object with a
// destructor; `work` lives in the caller, so what the stop wrote survives.
TSTree* parse_or_stop(ParseWork& work, TSParser* parser, const TSInput& input) {
  if (setjmp(work.stop_point) != 0) return nullptr;
  work.stopping_allowed = true;
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{&work, over_budget});
  work.stopping_allowed = false;
  return tree;
}

}  // namespace

uint64_t tree_sitter_bytes_allocated() { return t_allocated; }

SyntaxTree::SyntaxTree(const TSLanguage* language, std::string_view src, std::string_view file_id)
    : SyntaxTree(language, src, file_id, parse_budget(src.size())) {}

SyntaxTree::SyntaxTree(const TSLanguage* language, std::string_view src, std::string_view file_id, uint64_t budget)
    : tree_(nullptr, ts_tree_delete), src_(src) {
  (void)allocator_installed;
  // The parser takes 32-bit offsets; larger texts never reach it (the scan reads at most MAX_FILE_BYTES).
  if (src.size() > UINT32_MAX) throw std::runtime_error("source text too large to parse");
  ParseWork work(src, budget);
  ParseScope scope(work);
  TSParser* parser = ts_parser_new();
  if (!language || !ts_parser_set_language(parser, language)) {
    ts_parser_delete(parser);
    throw std::runtime_error("tree-sitter parser cannot use this grammar");
  }
  work.allocated_at_start = t_allocated;
  const TSInput input{&work, read_chunk, TSInputEncodingUTF8, nullptr};
  TSTree* tree = parse_or_stop(work, parser, input);
  if (work.stopped)
    scope.free_all();
  else
    ts_parser_delete(parser);
  tree_.reset(tree);
  if (tree_) return;
  if (work.exhausted)
    throw ParseBudgetExceeded("tree-sitter parse of " +
                              (file_id.empty() ? std::string("a file") : std::string(file_id)) +
                              " gave up: it cost more work than a file of its size may");
  throw std::runtime_error("tree-sitter parse failed");
}

const TSLanguage* ts_grammar_for(std::string_view ext, const Languages& langs) {
  const mapsmith::Grammar grammar = mapsmith::grammar_of(ext);
  if (grammar == mapsmith::Grammar::Tsx) return langs.tsx;
  if (grammar == mapsmith::Grammar::JavaScript) return langs.js;
  return langs.ts;
}

std::string_view node_type(TSNode node) { return ts_node_type(node); }

TSNode field(TSNode node, std::string_view name) {
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

int64_t start_row(TSNode node) { return ts_node_start_point(node).row; }
int64_t end_row(TSNode node) { return ts_node_end_point(node).row; }

std::string node_text(TSNode node, std::string_view src) {
  const std::size_t start = std::min<std::size_t>(ts_node_start_byte(node), src.size());
  const std::size_t end = std::max(start, std::min<std::size_t>(ts_node_end_byte(node), src.size()));
  return text::drop_invalid_utf8(src.substr(start, end - start));
}

bool ts_is_exported_parent(const TSNode* parent) {
  if (!parent || ts_node_is_null(*parent)) return false;
  const std::string_view t = node_type(*parent);
  // No current grammar has export_default_declaration ("export default" is an
  // export_statement); kept so an older grammar reads the same.
  return t == "export_statement" || t == "export_clause" || t == "export_default_declaration";
}

std::pair<std::string, std::string> classify_ts_name(std::string_view name, bool exported) {
  return mapsmith::classify_ts(name, exported);
}

}  // namespace corvane::mapsmith_ast
