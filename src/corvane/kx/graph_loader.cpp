#include "corvane/kx/graph_loader.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "corvane/common/parallel.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/graph_read_ahead.hpp"

namespace corvane::kx {

// Room for a run and the rest of the list it belongs to, guessed from how
// much of the text its elements take: the lists are otherwise copied as they
// grow, and a copy of a million fields costs time and, while both stand,
// memory. Room beyond what is used is never touched, but it is address
// space: the guess covers only the text from the run on, and never more
// elements than that text can hold (two bytes each at least, "0,").
// Throws std::bad_alloc, with the lists as they were, when there is no room.
void GraphLoader::make_room(const Graph::Part& run) {
  ahead_->before_room(ReadAheadRoom::Run);
  const Graph& items = *run.items;
  const std::size_t count = run.nodes ? items.node_fields_.size() : items.edge_fields_.size();
  const uint64_t rest = text_.size() - run.begin;
  const auto bytes = static_cast<double>(rest);
  const double per_byte = static_cast<double>(count) / static_cast<double>(run.end - run.begin);
  const auto room = [&](auto& list, std::size_t adding, double density) {
    if (list.size() + adding <= list.capacity()) return;
    const std::size_t most = list.size() + static_cast<std::size_t>(rest / 2 + 1);
    const std::size_t guess = list.size() + static_cast<std::size_t>(density * bytes * 1.1) + 1024;
    list.reserve(std::max(list.size() + adding, std::min(most, std::max(guess, 2 * (list.size() + adding)))));
    // Hundreds of MB filled at once: in large pages where the system allows
    // it, the filling takes a fault per 2 MB instead of one per 4 KB.
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<uintptr_t>(list.data()) + page - 1) / page * page;
    const auto to = reinterpret_cast<uintptr_t>(list.data() + list.capacity()) / page * page;
    if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  };
  if (run.nodes) {
    room(g_.node_fields_, count, per_byte);
    room(g_.node_spans_, count, per_byte);
    const double keywords =
        static_cast<double>(items.keyword_pool_.size()) / static_cast<double>(run.end - run.begin);
    room(g_.keyword_pool_, items.keyword_pool_.size(), keywords);
  } else {
    room(g_.edge_fields_, count, per_byte);
    room(g_.edge_spans_, count, per_byte);
  }
}

uint64_t GraphLoader::take_run(uint64_t at, bool nodes) {
  Graph::Part* run = ahead_->take(at, nodes);
  if (!run) return 0;
  Graph& items = *run->items;
  try {
    make_room(*run);
    // Moved first: past this point nothing is allocated.
    for (auto& store : items.stores_) g_.stores_.push_back(std::move(store));
  } catch (const std::bad_alloc&) {
    // The element is read here, and so is the rest, as on one thread.
    ahead_->drop();
    ahead_ = nullptr;
    return 0;
  }
  if (run->nodes) {
    const std::size_t pool_base = g_.keyword_pool_.size();
    g_.keyword_pool_.insert(g_.keyword_pool_.end(), items.keyword_pool_.begin(), items.keyword_pool_.end());
    const std::size_t first = g_.node_fields_.size();
    g_.node_fields_.insert(g_.node_fields_.end(), items.node_fields_.begin(), items.node_fields_.end());
    for (std::size_t i = first; i < g_.node_fields_.size(); ++i) g_.node_fields_[i].keywords_begin += pool_base;
    g_.node_spans_.insert(g_.node_spans_.end(), items.node_spans_.begin(), items.node_spans_.end());
  } else {
    g_.edge_fields_.insert(g_.edge_fields_.end(), items.edge_fields_.begin(), items.edge_fields_.end());
    g_.edge_spans_.insert(g_.edge_spans_.end(), items.edge_spans_.begin(), items.edge_spans_.end());
  }
  g_.surrogate_escapes_ = g_.surrogate_escapes_ || items.surrogate_escapes_;
  run->items.reset();  // its memory back before the next run is taken
  // The run's reader gave its pages back, but those this reading touches at
  // its ends come back (a whole 2 MB where the file is cached in large
  // pages), and where every element is taken over no element of this
  // reading ends to give them back: they go with the rest behind.
  release_behind(run->end);
  return run->end;
}

void DocumentReader::read_document(std::string_view text, Graph& g, const Graph::Source* source,
                                 GraphPartsReadAhead* ahead) {
  const std::size_t first = skip_spaces(text, 0);
  if (first >= text.size() || text[first] != '{') {
    // Not an object: the JSON library words bad text, else name the kind.
    const ordered_json v = parse_span(text, first, text.size());
    throw std::runtime_error("expected a mapping at the top of the graph, found " + std::string(kind_name(v)));
  }
  json::JsonSource src(text);
  g.stores_.emplace_back();
  GraphLoader loader(g, src, text, g.stores_.back(), source);
  loader.take_runs(ahead);
  json::JsonEvents<GraphLoader, kGraphRules> reader(src, loader);
  if (reader.parse()) return;
  if (reader.error().fault == json::JsonFault::Stopped) throw ParseFailure(loader.failure());
  throw ParseFailure(fault_message(text, reader.error()));
}

void Graph::load(const Source& source, const ReadOptions& options) {
  // Large blocks go straight back to the system when freed. Left to itself
  // the allocator raises this bound after the first large free, and the
  // runs read ahead, freed as they are taken over, would stay resident.
  static const bool large_blocks_returned = ::mallopt(M_MMAP_THRESHOLD, 256 << 10) == 1;
  (void)large_blocks_returned;
  // Under a limit on address space, threads share the allocator's arenas:
  // each arena of a thread's own holds 64 MB of it, which the one-thread
  // reading needs when memory runs short.
  static const bool arenas_shared = [] {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && ::mallopt(M_ARENA_MAX, 1) == 1;
  }();
  (void)arenas_shared;
  const std::string_view text = source.text;
  const std::size_t part_bytes = std::max<std::size_t>(options.part_bytes, 64);
  const std::size_t threads = parallel::thread_count();
  std::optional<GraphPartsReadAhead> ahead;
  if (threads >= 2 && text.size() >= 2 * part_bytes) {
    try {
      ahead.emplace(text, source, part_bytes, threads, options.before_room);
    } catch (const std::system_error&) {
      // No thread to be had: read on this one.
    } catch (const std::bad_alloc&) {
      // Nor the memory to read ahead.
    }
  }
  if (!ahead) {
    // Checked a part at a time, each given back once checked.
    bool valid = true;
    for (std::size_t at = 0; valid && at < text.size();) {
      const std::size_t end = utf8_cut(text, std::min(text.size(), at + part_bytes));
      valid = text::is_valid_utf8(text.substr(at, end - at));
      source.release(at, end);
      at = end;
    }
    if (!valid) throw std::runtime_error("the graph is not valid UTF-8");
    DocumentReader::read_document(text, *this, &source, nullptr);
    source.release(0, text.size());
    return;
  }
  // The document is read on this thread while parts of a few MB are read
  // ahead on the others: many more parts than threads, so that a slow part
  // is not waited on alone, and a run taken over costs one copy.
  try {
    DocumentReader::read_document(text, *this, &source, &*ahead);
  } catch (...) {
    if (!ahead->finish()) throw std::runtime_error("the graph is not valid UTF-8");
    throw;
  }
  if (!ahead->finish()) throw std::runtime_error("the graph is not valid UTF-8");
  source.release(0, text.size());
}

}  // namespace corvane::kx
