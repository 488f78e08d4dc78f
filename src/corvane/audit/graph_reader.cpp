#include "corvane/audit/graph_reader.hpp"

#include <utility>
#include <vector>

#include "corvane/audit/graph_database.hpp"
#include "corvane/audit/project_files.hpp"
#include "corvane/common/json/json_depth.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/common/json/json_values.hpp"
#include "corvane/common/json/value_builder.hpp"
#include "corvane/common/paths.hpp"

namespace corvane::audit {

namespace {

// Builds the graph document from parser events, keeping only what the audit
// reads: of the top level, `nodes`, `edges` and plain values (other lists and
// objects stay as null, so an object holding only them still counts as a
// graph), and of each node and edge the keys the checks look at. A large
// project's graph is mostly file text, which is never materialised. A
// repeated key keeps the place it first had and takes the last value.
class GraphReader : public json::JsonIgnoreEvents {
 public:
  ordered_json result;  // null until a top-level object begins

  GraphReader() : builder_(result) {}

  // Text is decoded only where the value is kept.
  bool wants_text() const { return skip_ == 0 && !roles_.empty() && next_mode() != Mode::Skip; }

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(int64_t v) { return scalar(v); }
  bool number_unsigned(uint64_t v) { return scalar(v); }
  bool number_float(double v, std::string_view) { return scalar(v); }
  bool string(std::string& v, json::JsonSpan) { return scalar(std::move(v)); }

  bool start_object() { return open(true); }
  bool start_array() { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (skip_ > 0) return true;
    switch (roles_.back()) {
      case Role::Top:
        next_ = k == "nodes" ? Mode::NodeList : k == "edges" ? Mode::EdgeList : Mode::NullSkip;
        break;
      case Role::Node:
        next_ = wanted(k, kNodeKeys) ? Mode::Keep : Mode::Skip;
        break;
      case Role::Edge:
        next_ = wanted(k, kEdgeKeys) ? Mode::Keep : Mode::Skip;
        break;
      default:
        next_ = Mode::Keep;
    }
    // A member stepped over gets no place.
    if (next_ != Mode::Skip) builder_.key(k);
    return true;
  }

 private:
  // What each open list or object stands for in the graph.
  enum class Role { Top, NodeList, EdgeList, Node, Edge, Generic };
  enum class Mode { Keep, Skip, NullSkip, NodeList, EdgeList, Node, Edge };
  static constexpr std::string_view kNodeKeys[] = {"id",         "kind",     "exported",    "file",     "path",
                                                   "name",       "line_start", "line_end", "symbol_type", "body_hash"};
  static constexpr std::string_view kEdgeKeys[] = {"from", "to", "rel"};

  template <std::size_t N>
  static bool wanted(const std::string& k, const std::string_view (&keys)[N]) {
    for (const auto w : keys)
      if (w == k) return true;
    return false;
  }

  // What to do with the value that comes next.
  Mode next_mode() const {
    if (roles_.empty()) return Mode::Keep;  // the document itself
    switch (roles_.back()) {
      case Role::NodeList: return Mode::Node;
      case Role::EdgeList: return Mode::Edge;
      case Role::Generic: return Mode::Keep;
      default: return next_;  // inside an object: decided by its key
    }
  }

  template <class V>
  bool scalar(V&& v) {
    if (skip_ > 0 || roles_.empty()) return true;  // a bare top-level value is no graph
    const Mode m = next_mode();
    if (m == Mode::Skip) return true;
    if (m == Mode::NodeList || m == Mode::EdgeList) return builder_.null();
    return builder_.value(std::forward<V>(v));
  }

  bool open(bool object) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (roles_.empty()) {
      if (!object) {
        skip_ = 1;
        return true;
      }
      roles_.push_back(Role::Top);
      return builder_.start_object();
    }
    // Values nested deeper than any graph has are refused: copying and
    // printing them recurse, and would run out of stack.
    if (roles_.size() >= json::MAX_NESTING) return false;
    const Mode m = next_mode();
    if (m == Mode::Skip || m == Mode::NullSkip || ((m == Mode::NodeList || m == Mode::EdgeList) && object)) {
      if (m != Mode::Skip) builder_.null();
      skip_ = 1;
      return true;
    }
    Role role = Role::Generic;
    if (m == Mode::NodeList) role = Role::NodeList;
    if (m == Mode::EdgeList) role = Role::EdgeList;
    if (m == Mode::Node && object) role = Role::Node;
    if (m == Mode::Edge && object) role = Role::Edge;
    roles_.push_back(role);
    return object ? builder_.start_object() : builder_.start_array();
  }

  bool close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (roles_.empty()) return true;
    roles_.pop_back();
    return builder_.end();
  }

  json::ValueBuilder<> builder_;
  std::vector<Role> roles_;
  Mode next_ = Mode::Keep;
  int skip_ = 0;
};

}  // namespace

ordered_json load_graph(const std::string& root) {
  const std::string folder = paths::join(root, ".meshlore");
  const std::string path = paths::join(folder, "info_graph.json");
  const auto text = read_decoded(path);
  // A byte-order mark makes the document invalid JSON; the parser would skip it.
  if (!text || text->starts_with("\xEF\xBB\xBF")) return ordered_json::object();
  GraphReader reader;
  json::JsonSource src(*text);
  if (!json::read_json_events(src, reader) || !reader.result.is_object()) return ordered_json::object();
  ordered_json& graph = reader.result;
  // A large project's scan leaves only a stub here: its nodes and edges are
  // in the database beside it. The stub's "db_path" is not used: written
  // relative to the folder the scan ran from, it names another file from
  // anywhere else.
  if (str_is(graph, "backend", "sqlite"))
    read_graph_database(paths::join(folder, "info_graph.db"), graph["nodes"], graph["edges"]);
  return std::move(graph);
}

const ordered_json& list_at(const ordered_json& obj, std::string_view key) {
  static const ordered_json empty = ordered_json::array();
  if (!obj.is_object()) return empty;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : empty;
}

std::optional<std::string_view> str_at(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

bool str_is(const ordered_json& obj, std::string_view key, std::string_view value) {
  const auto s = str_at(obj, key);
  return s && *s == value;
}

bool truthy(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  if (it == obj.end()) return false;
  return json::truthy(*it);
}

SymbolView symbol_view(const ordered_json& node) {
  SymbolView v;
  if (!node.is_object()) return v;
  const bool file_form = node.contains("file");
  if (const auto f = str_at(node, "file"); f && !f->empty()) {
    v.file = *f;
  } else if (const auto p = str_at(node, "path"); p && !p->empty()) {
    v.file = *p;
  } else if (const auto id = str_at(node, "id")) {
    v.file = id->substr(0, std::min(id->find("::"), id->size()));
  }
  const auto line = [&](std::string_view key) -> std::optional<ordered_json> {
    const auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    if (file_form) return *it;
    if (it->is_number_integer()) return it->get<int64_t>() + 1;
    if (it->is_number_float()) return it->get<double>() + 1;
    return *it;
  };
  v.line_start = line("line_start");
  v.line_end = line("line_end");
  return v;
}

}  // namespace corvane::audit
