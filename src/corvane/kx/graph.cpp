#include "corvane/kx/graph.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/kx/graph_text.hpp"
#include "corvane/common/json/value_builder.hpp"

namespace corvane::kx {

namespace {
constexpr std::string_view kKindNames[] = {"",     "mapping", "list",    "text", "boolean",
                                           "null", "float",   "integer", "value"};
}  // namespace

KindName::KindName(std::string_view name) {
  for (std::size_t i = 1; i < std::size(kKindNames); ++i)
    if (kKindNames[i] == name) code_ = static_cast<uint8_t>(i);
}

KindName::operator std::string_view() const { return kKindNames[code_]; }

std::string_view kind_name(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::object: return "mapping";
    case ordered_json::value_t::array: return "list";
    case ordered_json::value_t::string: return "text";
    case ordered_json::value_t::boolean: return "boolean";
    case ordered_json::value_t::null: return "null";
    case ordered_json::value_t::number_float: return "float";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned: return "integer";
    default: return "value";
  }
}

namespace {

// Builds one stored node or edge, the node with or without its "content"
// (every one, a repeated one too, is stepped over).
class ItemBuilder : public json::JsonIgnoreEvents {
 public:
  ItemBuilder(ordered_json& out, bool with_content) : with_content_(with_content) { builder_.start(out); }

  bool wants_text() const { return skip_ == 0; }
  void null() {
    if (kept()) builder_.value(nullptr);
  }
  void boolean(bool v) {
    if (kept()) builder_.value(v);
  }
  void number_integer(int64_t v) {
    if (kept()) builder_.value(v);
  }
  void number_unsigned(uint64_t v) {
    if (kept()) builder_.value(stored_integer(v));
  }
  void number_float(double v, std::string_view) {
    if (kept()) builder_.value(v);
  }
  void string(std::string_view s, json::JsonSpan) {
    if (kept()) builder_.value(std::string(s));
  }
  void key(std::string& k) {
    if (skip_ > 0) return;
    if (level_ == 1 && !with_content_ && k == "content") skip_ = 1;
    else builder_.key(k);
  }
  void start_object() { open(true); }
  void start_array() { open(false); }
  void end_object() { close(); }
  void end_array() { close(); }

 private:
  // Whether a scalar is built: not when it is, or is inside, a skipped member.
  bool kept() {
    if (skip_ == 1) skip_ = 0;  // the skipped member was this scalar
    else return skip_ == 0;
    return false;
  }
  void open(bool object) {
    ++level_;
    if (skip_ > 0) {
      ++skip_;
      return;
    }
    if (object) builder_.start_object();
    else builder_.start_array();
  }
  void close() {
    --level_;
    if (skip_ > 0) {
      if (--skip_ == 1) skip_ = 0;
      return;
    }
    builder_.end();
  }

  bool with_content_;
  json::ValueBuilder<> builder_;
  int level_ = 0;
  int skip_ = 0;  // 1 + the containers open inside a skipped member
};

ordered_json build_item(std::string_view text, std::size_t offset, std::size_t length, bool with_content) {
  ordered_json out;
  const std::string_view item = text.substr(offset, length);
  json::JsonSource src(item);
  ItemBuilder builder(out, with_content);
  json::JsonEvents<ItemBuilder, kGraphRules> reader(src, builder);
  if (!reader.parse()) throw ParseFailure(fault_message(text, reader.error(), offset));
  return out;
}

}  // namespace

Graph::Graph() : top_(ordered_json::object()) {}

Graph Graph::parse_source(std::shared_ptr<const Source> source, const ReadOptions& options) {
  Graph g;
  g.load(*source, options);
  g.source_ = std::move(source);
  return g;
}

Graph Graph::parse(std::string text, const ReadOptions& options) {
  auto source = std::make_shared<Source>();
  source->owned = std::move(text);
  source->text = after_bom(source->owned);
  return parse_source(std::move(source), options);
}

Graph Graph::parse_file(const std::string& path) {
  // Only a regular file is read; a FIFO or device never blocks the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto source = std::make_shared<Source>();
  if (regular && st.st_size > 0) {
    // Mapped, not copied; pages come in as they are read, and go back once
    // read (see Source::release).
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      source->map = static_cast<const char*>(m);
      source->map_size = static_cast<std::size_t>(st.st_size);
      source->text = after_bom(std::string_view(source->map, source->map_size));
    }
  }
  ::close(fd);
  if (!regular) throw std::runtime_error(S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
  // Said as such: the reader would find the text ending before it began.
  if (st.st_size == 0) throw std::runtime_error("the file is empty");
  if (st.st_size > 0 && !source->map) {
    // Mapping refused (some file systems): read it instead.
    files::ReadResult r = files::read_regular_file(path);
    if (r.status != files::ReadStatus::Ok) throw std::runtime_error("the file could not be read");
    return parse(std::move(r.bytes));
  }
  return parse_source(std::move(source), {});
}

void Graph::check_lists() const {
  if (!nodes_not_list_.empty()) throw std::runtime_error("graph nodes must be a list, found " + nodes_not_list_);
  if (!edges_not_list_.empty()) throw std::runtime_error("graph edges must be a list, found " + edges_not_list_);
}

ordered_json Graph::node(std::size_t i, bool with_content) const {
  const Span sp = node_spans_.at(i);
  return build_item(source_->text, sp.offset, sp.length, with_content || !node_fields_[i].is_mapping);
}

ordered_json Graph::edge(std::size_t i) const {
  const Span sp = edge_spans_.at(i);
  return build_item(source_->text, sp.offset, sp.length, true);
}

void Graph::check_node_texts() const {
  check_lists();
  // Loading checked every text but the pairing of surrogate escapes in
  // strings it stepped over; without any such escape there is nothing left.
  if (!surrogate_escapes_) return;
  for (std::size_t i = 0; i < node_count(); ++i) node(i, false);
}

ordered_json Graph::to_json() const {
  ordered_json out = top_;
  if (nodes_not_list_.empty() && out.contains("nodes")) {
    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < node_count(); ++i) list.push_back(node(i, true));
    out["nodes"] = std::move(list);
  }
  if (edges_not_list_.empty() && out.contains("edges")) {
    check_lists();
    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < edge_count(); ++i) list.push_back(edge(i));
    out["edges"] = std::move(list);
  }
  return out;
}

std::optional<std::string> Graph::root() const {
  const auto it = top_.find("root");
  if (it == top_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace corvane::kx
