#include "corvane/kx/graph_read_ahead.hpp"

#include <new>
#include <system_error>

#include "corvane/common/parallel.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/graph_loader.hpp"

namespace corvane::kx {

namespace {

// Whether the element at `at` ("{") reads as an edge: its first key is one
// of an edge's.
bool looks_like_edge(std::string_view text, std::size_t at) {
  const std::size_t key = skip_spaces(text, at + 1);
  const std::string_view rest = text.substr(key, 8);
  return rest.starts_with("\"from\"") || rest.starts_with("\"to\"") || rest.starts_with("\"rel\"");
}

}  // namespace

GraphPartsReadAhead::GraphPartsReadAhead(std::string_view text, const Graph::Source& source, std::size_t part_bytes,
                                         std::size_t threads, const std::function<void(ReadAheadRoom)>& before_room)
    : text_(text), source_(source), parts_(std::max<std::size_t>(1, text.size() / part_bytes)),
      window_(2 * threads), before_room_(before_room) {
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    parts_[k].cut = parallel::part_begin(text.size(), parts_.size(), k);
    parts_[k].cut_end = parallel::part_end(text.size(), parts_.size(), k);
  }
  // Fewer threads than asked read every part; with none, the document is
  // read on one thread instead.
  workers_ = parallel::start_threads(threads, [this](std::size_t) { work(); });
  if (workers_.empty()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

bool GraphPartsReadAhead::finish() {
  stop();
  bool valid = true;
  for (Graph::Part& part : parts_) {
    if (!part.done.load()) {
      check_utf8(part);
      source_.release(part.cut, part.cut_end);
    }
    valid = valid && part.valid_utf8;
  }
  return valid;
}

void GraphPartsReadAhead::drop() {
  stop();
  for (Graph::Part& part : parts_) {
    part.begin = 0;
    part.items.reset();
  }
}

void GraphPartsReadAhead::stop() {
  stopping_.store(true);
  reached_.store(parts_.size() + window_);
  reached_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
}

void GraphPartsReadAhead::work() {
  for (;;) {
    const std::size_t k = claimed_.fetch_add(1);
    if (k >= parts_.size()) return;
    for (std::size_t reached = reached_.load(); k > reached + window_ && !stopping_.load(); reached = reached_.load())
      reached_.wait(reached);
    if (stopping_.load()) return;
    Graph::Part& part = parts_[k];
    try {
      read_part(part);
    } catch (...) {
      // Out of memory, say: the document's reading reads that part itself.
      part.begin = 0;
      part.items.reset();
    }
    source_.release(part.cut, std::max(part.cut_end, part.end));
    part.done.store(true);
    part.done.notify_all();
  }
}

void GraphPartsReadAhead::check_utf8(Graph::Part& part) const {
  const uint64_t from = utf8_cut(text_, part.cut), to = utf8_cut(text_, part.cut_end);
  part.valid_utf8 = text::is_valid_utf8(text_.substr(from, to - from));
}

void GraphPartsReadAhead::read_part(Graph::Part& part) const {
  check_utf8(part);
  if (part.cut > 0) {
    // Only an element whose line feed lies in this part: a layout without
    // such places has no run here, and nothing past the part is read.
    const std::size_t from = part.cut - 1;
    const std::string_view within = text_.substr(from, part.cut_end - from + kElementStart.size() - 1);
    const std::size_t at = within.find(kElementStart);
    if (at != within.npos && from + at + 1 < part.cut_end) part.begin = from + at + kElementStart.size() - 1;
  }
  if (part.valid_utf8 && part.begin) {
    before_room(ReadAheadRoom::Part);
    part.nodes = !looks_like_edge(text_, part.begin);
    read_run(part);
  }
}

// Reads elements from the run's first one on, until one begins in the
// next part, or the list ends, or an element cannot be read whole here
// (the document's reading then reads it itself, and words any fault).
void GraphPartsReadAhead::read_run(Graph::Part& part) const {
  json::JsonSource src(text_);
  Graph& items = part.items.emplace();
  items.stores_.emplace_back();
  GraphLoader loader(items, src, text_, items.stores_.back(), &source_);
  loader.start_in_list(part.nodes);
  loader.start_release_at(part.begin);
  json::JsonEvents<GraphLoader, kGraphRules> reader(src, loader);
  uint64_t at = part.begin;
  part.end = part.begin;
  for (;;) {
    const std::size_t pool = items.keyword_pool_.size();
    src.seek(at);
    if (!reader.parse_value()) {
      items.keyword_pool_.resize(pool);
      return;
    }
    part.end = src.offset(src.cur());
    std::size_t after = skip_spaces(text_, part.end);
    if (after >= text_.size() || text_[after] != ',') return;
    after = skip_spaces(text_, after + 1);
    if (after >= part.cut_end) return;
    at = after;
  }
}

}  // namespace corvane::kx
