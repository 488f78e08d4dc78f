// The loader: reads a stored graph's text into a Graph, noting of each node
// and edge only the fields that ranking reads and where it lies in the text,
// and the rest of the top level as values. The document is read on one
// thread; on a large graph the runs of list elements that other threads read
// ahead (graph_read_ahead.hpp) are taken over where the reading meets them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/json/json_events.hpp"
#include "corvane/common/json/value_builder.hpp"
#include "corvane/kx/graph.hpp"
#include "corvane/kx/graph_text.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

class GraphPartsReadAhead;

// Inline: the loader keeps every text it notes, a million of them.
inline std::string_view Graph::TextStore::keep(std::string_view s) {
  if (s.empty()) return {};
  // Fields hold a length of 32 bits (see FieldView).
  if (s.size() > UINT32_MAX) throw std::runtime_error("a field of the graph is longer than 4 GB");
  if (s.size() > left_) {
    constexpr std::size_t kBlock = std::size_t{64} << 10;
    const std::size_t size = std::max(kBlock, s.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  char* at = free_;
  std::memcpy(at, s.data(), s.size());
  free_ += s.size();
  left_ -= s.size();
  return {at, s.size()};
}

// Reads a stored graph into a Graph: of each node and edge only the fields
// that ranking reads and where it lies in the text; the rest of the top level
// as values. Nesting past MAX_DEPTH fails where it always did: a field's
// value may nest one level deeper than a node's other members.
class GraphLoader : public json::JsonIgnoreEvents {
 public:
  GraphLoader(Graph& g, const json::JsonSource& src, std::string_view text, Graph::TextStore& store,
              const Graph::Source* source)
      : g_(g), src_(src), text_(text), top_(g.top_), store_(store), source_(source) {}

  const std::string& failure() const { return failure_; }

  // Reads the elements of the top-level "nodes" (or "edges") list one by
  // one, as the whole document's reading meets them there.
  void start_in_list(bool nodes) {
    frames_ = {{Kind::Top, 0}, {nodes ? Kind::NodeList : Kind::EdgeList, 2}};
  }

  // Runs of list elements read ahead by other threads; the reading takes
  // each one over when it meets its first element where it begins.
  void take_runs(GraphPartsReadAhead* ahead) { ahead_ = ahead; }

  // Where the element that begins at `at` ends when a run read ahead begins
  // there and is taken over; 0 when it is read here.
  uint64_t value_end(uint64_t at) {
    if (!ahead_) return 0;
    const Slot slot = next_slot();
    if (slot != Slot::NodeItem && slot != Slot::EdgeItem) return 0;
    return take_run(at, slot == Slot::NodeItem);
  }

  // Whole pages behind the reading are given back as it goes.
  void release_behind(uint64_t upto) {
    constexpr uint64_t kStep = uint64_t{32} << 20;
    if (source_ && upto >= released_ + kStep) {
      source_->release(released_, upto);
      released_ = upto;
    }
  }
  void start_release_at(uint64_t at) { released_ = at; }

  bool begin_value(uint64_t at) {
    if (next_depth() > MAX_DEPTH) {
      failure_ = "invalid JSON at byte " + std::to_string(at) + ": nested too deeply";
      return false;
    }
    const Slot slot = next_slot();
    if (slot == Slot::NodeItem || slot == Slot::EdgeItem) item_at_ = at;
    if (slot == Slot::Keywords) reset_keywords();
    return true;
  }

  bool wants_text() const {
    const Slot slot = next_slot();
    return slot != Slot::Skip && slot != Slot::Path;
  }

  void null() { scalar(nullptr); }
  void boolean(bool v) { scalar(v); }
  void number_integer(int64_t v) { scalar(v); }
  void number_unsigned(uint64_t v) {
    if (next_slot() != Slot::Skip) scalar(stored_integer(v));
  }
  void number_float(double v, std::string_view) { scalar(v); }

  void string(std::string_view s, json::JsonSpan where) {
    // Building a node without its "content" checks the pairing of every
    // other string's surrogate escapes; loading only notes that there are
    // some, so that the check is made only then.
    if (where.escapes_surrogate && !in_content_) g_.surrogate_escapes_ = true;
    switch (next_slot()) {
      case Slot::Skip: return;
      case Slot::Path: {
        // Taken as stored, not decoded: a graph whose paths readers never
        // decoded loads as it always did. An escaped one is decoded from
        // the node when it is needed.
        const std::string_view raw = text_.substr(where.offset + 1, where.length - 2);
        cur_node_.path_escaped = raw.find('\\') != raw.npos;
        // A file's path is its id, a symbol's the start of its id: shared.
        const std::string_view id = cur_node_.id.text;
        std::string_view path;
        if (!cur_node_.path_escaped) path = id.starts_with(raw) ? id.substr(0, raw.size()) : kept(raw);
        cur_node_.path = FieldText{FieldView(path), true, true};
        return;
      }
      case Slot::Field:
        if (last_of_field_) {
          if (*last_of_field_ != s) *last_of_field_ = kept(s);
          *field_ = FieldText{FieldView(*last_of_field_), true, true};
          return;
        }
        *field_ = FieldText{FieldView(kept(s)), true, true};
        return;
      case Slot::Summary:
        cur_node_.summary = FieldText{FieldView(kept(s)), true, true};
        cur_node_.bad_summary = {};
        return;
      case Slot::Keyword: {
        // A symbol's keywords are its name and the words in it: shared
        // with its id when they are found there.
        const std::string_view id = cur_node_.id.text;
        const std::size_t in_id = s.empty() ? std::string_view::npos : id.find(s);
        g_.keyword_pool_.push_back(FieldView(in_id != std::string_view::npos ? id.substr(in_id, s.size()) : kept(s)));
        ++cur_node_.keywords_count;
        return;
      }
      default: scalar(std::string(s));
    }
  }

  void key(std::string_view name) {
    using namespace std::string_view_literals;
    switch (frames_.back().kind) {
      case Kind::Top:
        pending_ = name == "nodes"sv ? Slot::TopNodes : name == "edges"sv ? Slot::TopEdges : Slot::TopValue;
        top_key_ = name;
        return;
      case Kind::Node:
        in_content_ = name == "content"sv;
        if (name == "id"sv) set_field(cur_node_.id);
        else if (name == "kind"sv) set_field(cur_node_.kind, &last_kind_);
        else if (name == "path"sv) pending_ = Slot::Path;
        else if (name == "ext"sv) set_field(cur_node_.ext, &last_ext_);
        else if (name == "confidence"sv) set_field(cur_node_.confidence, &last_confidence_);
        else if (name == "summary"sv) pending_ = Slot::Summary;
        else if (name == "keywords"sv) pending_ = Slot::Keywords;
        else pending_ = Slot::Skip;
        return;
      case Kind::Edge:
        if (name == "from"sv) set_field(cur_edge_.from, &last_from_);
        else if (name == "to"sv) set_field(cur_edge_.to);
        else if (name == "rel"sv) set_field(cur_edge_.rel, &last_rel_);
        else pending_ = Slot::Skip;
        return;
      case Kind::Build: {
        std::string k(name);
        builder_.key(k);
        return;
      }
      default: return;
    }
  }

  void start_object() { open(true); }
  void start_array() { open(false); }
  void end_object() { close(); }
  void end_array() { close(); }

 private:
  uint64_t take_run(uint64_t at, bool nodes);
  void make_room(const Graph::Part& run);

  // What an open container is to the graph.
  enum class Kind : uint8_t { Top, NodeList, EdgeList, Node, Edge, Keywords, Skip, Build };
  // What the next value is to the graph.
  enum class Slot : uint8_t {
    Document, TopValue, TopNodes, TopEdges, NodeItem, EdgeItem, Field, Path, Summary, Keywords, Keyword, Skip, InBuild
  };
  struct Frame {
    Kind kind;
    int child_depth;  // the depth its members or elements are read at
  };

  Slot next_slot() const {
    if (frames_.empty()) return Slot::Document;
    switch (frames_.back().kind) {
      case Kind::NodeList: return Slot::NodeItem;
      case Kind::EdgeList: return Slot::EdgeItem;
      case Kind::Keywords: return Slot::Keyword;
      case Kind::Skip: return Slot::Skip;
      case Kind::Build: return Slot::InBuild;
      default: return pending_;  // inside a mapping: decided by its key
    }
  }

  int next_depth() const {
    if (frames_.empty()) return -1;
    const Frame& f = frames_.back();
    return f.child_depth - (next_slot() == Slot::Field ? 1 : 0);
  }

  // `last`: the text this field had last, shared when it repeats (a kind,
  // an extension, the file a run of edges starts from).
  void set_field(FieldText& f, std::string_view* last = nullptr) {
    field_ = &f;
    last_of_field_ = last;
    pending_ = Slot::Field;
  }

  // "nodes" or "edges" read again: only the last one counts.
  void clear_list(bool nodes) {
    if (nodes) g_.node_fields_.clear();
    else g_.edge_fields_.clear();
    (nodes ? g_.node_spans_ : g_.edge_spans_).clear();
  }

  void path_not_text() {
    cur_node_.path = FieldText{{}, true, false};
    cur_node_.path_escaped = false;
  }

  void reset_keywords() {
    cur_node_.keywords_present = false;
    cur_node_.keywords_count = 0;
    cur_node_.bad_keywords = {};
    cur_node_.bad_keyword = {};
  }

  uint64_t here() const { return src_.offset(src_.cur()); }

  // A string's text as the graph keeps it, in the graph's own storage.
  std::string_view kept(std::string_view s) { return store_.keep(s); }

  template <class V>
  void scalar(V&& v) {
    const Slot slot = next_slot();
    if (slot == Slot::Skip) return;
    if (slot == Slot::Path) return path_not_text();
    if (slot != Slot::InBuild) begin_build(slot);
    builder_.value(std::forward<V>(v));
    if (builder_.complete()) finish_build();
  }

  void open(bool object) {
    const Slot slot = next_slot();
    const int depth = next_depth();
    Kind kind = Kind::Build;
    if (slot == Slot::Document) {
      kind = Kind::Top;
    } else if (slot == Slot::Skip) {
      kind = Kind::Skip;
    } else if (slot == Slot::Path) {
      path_not_text();
      kind = Kind::Skip;
    } else if (!object && (slot == Slot::TopNodes || slot == Slot::TopEdges)) {
      clear_list(slot == Slot::TopNodes);
      kind = slot == Slot::TopNodes ? Kind::NodeList : Kind::EdgeList;
    } else if (object && slot == Slot::NodeItem) {
      cur_node_ = NodeFields{};
      kind = Kind::Node;
    } else if (object && slot == Slot::EdgeItem) {
      cur_edge_ = EdgeFields{};
      kind = Kind::Edge;
    } else if (!object && slot == Slot::Keywords) {
      cur_node_.keywords_present = true;
      cur_node_.keywords_begin = g_.keyword_pool_.size();
      kind = Kind::Keywords;
    }
    if (kind == Kind::Build) {
      if (slot != Slot::InBuild) begin_build(slot);
      if (object) builder_.start_object();
      else builder_.start_array();
    }
    // The lists and their elements keep the depths they were always read at.
    int child_depth = depth + 1;
    if (kind == Kind::NodeList || kind == Kind::EdgeList) child_depth = 2;
    if (kind == Kind::Node || kind == Kind::Edge) child_depth = 3;
    frames_.push_back({kind, child_depth});
  }

  void close() {
    const Kind kind = frames_.back().kind;
    frames_.pop_back();
    switch (kind) {
      case Kind::Build:
        builder_.end();
        if (builder_.complete()) finish_build();
        return;
      case Kind::Node:
        in_content_ = false;
        g_.node_fields_.push_back(std::move(cur_node_));
        g_.node_spans_.push_back({item_at_, here() - item_at_});
        release_behind(here());
        return;
      case Kind::Edge:
        g_.edge_fields_.push_back(std::move(cur_edge_));
        g_.edge_spans_.push_back({item_at_, here() - item_at_});
        release_behind(here());
        return;
      case Kind::NodeList:
      case Kind::EdgeList:
        top_.slot(std::move(top_key_)) = nullptr;
        (kind == Kind::NodeList ? g_.nodes_not_list_ : g_.edges_not_list_).clear();
        return;
      default: return;
    }
  }

  void begin_build(Slot purpose) {
    purpose_ = purpose;
    builder_.start(built_);
  }

  // A value built for the graph goes where it was read for.
  void finish_build() {
    ordered_json v = std::move(built_);
    switch (purpose_) {
      case Slot::TopNodes:
      case Slot::TopEdges: {
        const bool nodes = purpose_ == Slot::TopNodes;
        clear_list(nodes);
        (nodes ? g_.nodes_not_list_ : g_.edges_not_list_) = std::string(kind_name(v));
        top_.slot(std::move(top_key_)) = std::move(v);
        return;
      }
      case Slot::TopValue: top_.slot(std::move(top_key_)) = std::move(v); return;
      case Slot::NodeItem:
      case Slot::EdgeItem: {
        const bool node = purpose_ == Slot::NodeItem;
        if (node) {
          NodeFields f;
          f.is_mapping = false;
          f.kind_found = kind_name(v);
          g_.node_fields_.push_back(std::move(f));
        } else {
          EdgeFields f;
          f.is_mapping = false;
          f.kind_found = kind_name(v);
          g_.edge_fields_.push_back(std::move(f));
        }
        (node ? g_.node_spans_ : g_.edge_spans_).push_back({item_at_, here() - item_at_});
        return;
      }
      case Slot::Field:
        *field_ = FieldText{FieldView(kept(as_text(v))), true, false};
        return;
      case Slot::Summary:
        cur_node_.summary = FieldText{};
        cur_node_.bad_summary = v.is_null() ? std::string_view() : kind_name(v);
        return;
      case Slot::Keywords:
        if (!v.is_null()) cur_node_.bad_keywords = kind_name(v);
        return;
      case Slot::Keyword:
        if (cur_node_.bad_keyword.empty()) cur_node_.bad_keyword = kind_name(v);
        return;
      default: return;
    }
  }

  Graph& g_;
  const json::JsonSource& src_;
  std::string_view text_;
  json::ObjectSlots top_;
  std::vector<Frame> frames_;
  Slot pending_ = Slot::Skip;
  std::string top_key_;
  FieldText* field_ = nullptr;
  std::string_view* last_of_field_ = nullptr;
  std::string_view last_kind_, last_ext_, last_confidence_, last_from_, last_rel_;
  bool in_content_ = false;  // within a node's "content"
  NodeFields cur_node_;
  EdgeFields cur_edge_;
  uint64_t item_at_ = 0;
  json::ValueBuilder<> builder_;
  ordered_json built_;
  Slot purpose_ = Slot::Skip;
  std::string failure_;
  Graph::TextStore& store_;
  const Graph::Source* source_;
  uint64_t released_ = 0;
  GraphPartsReadAhead* ahead_ = nullptr;
};

// Reads a stored graph document.
class DocumentReader {
 public:
  // Reads the stored graph `text` into `g`, taking over the runs of list
  // elements read ahead where it meets them.
  static void read_document(std::string_view text, Graph& g, const Graph::Source* source, GraphPartsReadAhead* ahead);
};

}  // namespace corvane::kx
