#include "corvane/kx/graph.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/json/json_depth.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/common/json/json_parse.hpp"
#include "corvane/common/json/value_builder.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/values.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith/scan_to_json.hpp"

namespace corvane::kx {

namespace {

struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deeper nesting than any graph holds; a hostile file cannot exhaust the stack.
constexpr int MAX_DEPTH = static_cast<int>(json::MAX_NESTING);

// Set by tests: memory runs short for the room of the nth run taken over
// (counted down to it; 0 for never), or for every part read ahead.
std::size_t read_ahead_reserves_left = 0;
bool read_ahead_reserve_failed = false;
std::atomic<bool> read_ahead_parts_fail{false};

}  // namespace

namespace {
constexpr std::string_view kKindNames[] = {"", "mapping", "list", "text", "boolean", "null", "float", "integer", "value"};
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

struct Graph::Source {
  std::string owned;
  const char* map = nullptr;
  std::size_t map_size = 0;
  std::string_view text;  // the document, after any byte-order mark

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (map) ::munmap(const_cast<char*>(map), map_size);
  }

  // Gives back the memory of the whole pages of the text in [from, to), read
  // and done with: a graph of a gigabyte is never resident at once. The
  // mapping stays; a page read again comes back from the file.
  void release(uint64_t from, uint64_t to) const {
    if (!map || to <= from) return;
    static const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto base = static_cast<uint64_t>(text.data() - map);
    const uint64_t first = (base + from + page - 1) / page * page;
    const uint64_t last = std::min<uint64_t>(base + to, map_size) / page * page;
    if (first < last) ::madvise(const_cast<char*>(map) + first, last - first, MADV_DONTNEED);
  }
};

std::string_view Graph::TextStore::keep(std::string_view s) {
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

namespace {

// Stored graphs have always been read by these rules: a leading byte-order
// mark is cut off before reading (a second one is bad text), the whole text
// is checked as UTF-8 first, nothing may follow the graph, and a string that
// is stepped over has only the syntax of its escapes checked.
constexpr json::JsonRules kGraphRules{
    .skip_bom = false, .nul_ends_text = false, .check_utf8 = false, .check_skipped_surrogates = false};

// Where a number or literal would end: what the messages quote of a value
// that is not one.
bool ends_scalar(char c) {
  switch (c) {
    case ',': case ']': case '}': case ' ': case '\t': case '\n': case '\r': case ':': case '\0':
      return true;
    default:
      return false;
  }
}

std::size_t scalar_end(std::string_view s, std::size_t begin) {
  while (begin < s.size() && !ends_scalar(s[begin])) ++begin;
  return begin;
}

std::string at_byte(std::size_t where, std::string_view what) {
  return "invalid JSON at byte " + std::to_string(where) + ": " + std::string(what);
}

// The value of [begin, end) as the JSON library reads it. What it refuses is
// worded here, never in the library's own words, which name its internals:
// as the text's early end when the library ran out of it, else as `what` at
// `begin`, or without `what` as unexpected text where the library stopped.
ordered_json parse_span(std::string_view s, std::size_t begin, std::size_t end, const char* what = nullptr) {
  // The JSON library skips a byte-order mark at the start of its input;
  // inside a document one is simply bad text.
  if (s.substr(begin, 3) == "\xEF\xBB\xBF")
    throw ParseFailure("invalid JSON near byte " + std::to_string(begin) + ": unexpected byte-order mark");
  try {
    return json::parse_ordered(s.substr(begin, end - begin));
  } catch (const ordered_json::parse_error& e) {
    // The library counts the end of its input as one byte read.
    if (end == s.size() && e.byte > end - begin) throw ParseFailure(at_byte(end, "the text ends too early"));
    if (what) throw ParseFailure(at_byte(begin, what));
    throw ParseFailure(at_byte(begin + std::max<std::size_t>(e.byte, 1) - 1, "unexpected text"));
  } catch (const ordered_json::out_of_range&) {
    throw ParseFailure(at_byte(begin, "number out of range"));
  }
}

// The reader's fault `e` in the words users know: a value that is not a
// number or literal is handed, up to where one would end, to the JSON
// library, which tells a number out of range from bad text. `base` is where
// the text read begins in `s`.
std::string fault_message(std::string_view s, const json::JsonError& e, std::size_t base = 0) {
  const std::size_t at = base + static_cast<std::size_t>(e.offset);
  const std::size_t value_at = base + static_cast<std::size_t>(e.value_offset);
  // The library takes what the reader refused: not met in practice.
  const auto not_a_value = [&](std::size_t begin) {
    parse_span(s, begin, scalar_end(s, begin), "expected a value");
    return at_byte(begin, "expected a value");
  };
  // Whatever was expected next, a text that stops there was cut short.
  const auto expected = [&](const char* what) {
    return at_byte(at, at >= s.size() ? "the text ends too early" : what);
  };
  switch (e.fault) {
    case json::JsonFault::UnterminatedString: return at_byte(at, "unterminated string");
    case json::JsonFault::ControlInString: return at_byte(at, "control character in string");
    case json::JsonFault::BadEscape: return at_byte(at, "bad escape");
    case json::JsonFault::BadUnicodeEscape: return at_byte(at, "bad \\u escape");
    case json::JsonFault::BadSurrogate: return at_byte(value_at, "unpaired surrogate \\u escape");
    case json::JsonFault::BadScalar: return not_a_value(value_at);
    case json::JsonFault::ExpectedValue:
      if (at >= s.size() || ends_scalar(s[at])) return expected("expected a value");
      return not_a_value(at);
    case json::JsonFault::ExpectedKey: return expected("expected a key");
    case json::JsonFault::ExpectedColon: return expected("expected ':'");
    case json::JsonFault::ExpectedObjectEnd:
    case json::JsonFault::ExpectedListEnd: {
      // Right after a number or literal, the bytes that follow belong to it.
      if (value_at < at && at < scalar_end(s, value_at) && s[value_at] != '"' && s[value_at] != '{' &&
          s[value_at] != '[')
        return not_a_value(value_at);
      return expected(e.fault == json::JsonFault::ExpectedObjectEnd ? "expected '}'" : "expected ']'");
    }
    case json::JsonFault::ExtraText: return at_byte(at, "extra data after the graph");
    default: return at_byte(at, "unreadable text");
  }
}

// Builds one value from the reader's events as stored values were always
// built: each object's members set through ObjectSlots (a repeated key keeps
// its first place and its last value), integers of up to 18 digits signed.
class ValueBuilder {
 public:
  void start(ordered_json& root) {
    root_ = &root;
    open_.clear();
    placed_ = false;
  }
  // Each returns whether the value is complete.
  template <class V>
  bool scalar(V&& v) {
    place(ordered_json(std::forward<V>(v)));
    return open_.empty();
  }
  void start_object() {
    ordered_json* obj = place(ordered_json::object());
    open_.push_back({obj, json::ObjectSlots(*obj)});
  }
  void start_array() { open_.push_back({place(ordered_json::array()), std::nullopt}); }
  void key(std::string& k) { member_ = &open_.back().slots->slot(std::move(k)); }
  bool end() {
    open_.pop_back();
    return open_.empty();
  }

  static ordered_json number(uint64_t u) {
    constexpr uint64_t kSignedBelow = 1000000000000000000ULL;  // 19 digits
    return u < kSignedBelow ? ordered_json(static_cast<int64_t>(u)) : ordered_json(u);
  }

 private:
  struct Open {
    ordered_json* value;
    std::optional<json::ObjectSlots> slots;  // for an object
  };

  ordered_json* place(ordered_json v) {
    if (!placed_) {
      placed_ = true;
      *root_ = std::move(v);
      return root_;
    }
    if (!open_.back().slots) {
      auto& list = open_.back().value->get_ref<ordered_json::array_t&>();
      list.push_back(std::move(v));
      return &list.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  ordered_json* root_ = nullptr;
  bool placed_ = false;
  std::vector<Open> open_;
  ordered_json* member_ = nullptr;
};

}  // namespace

// Reads a stored graph into a Graph: of each node and edge only the fields
// that ranking reads and where it lies in the text; the rest of the top level
// as values. Nesting past MAX_DEPTH fails where it always did: a field's
// value may nest one level deeper than a node's other members.
class ReadAhead;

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
  void take_runs(ReadAhead* ahead) { ahead_ = ahead; }

  uint64_t value_end(uint64_t at);

  void make_room(const Graph::Part& run);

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
    if (next_slot() != Slot::Skip) scalar(ValueBuilder::number(v));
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
    if (builder_.scalar(std::forward<V>(v))) finish_build();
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
        if (builder_.end()) finish_build();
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
  ValueBuilder builder_;
  ordered_json built_;
  Slot purpose_ = Slot::Skip;
  std::string failure_;
  Graph::TextStore& store_;
  const Graph::Source* source_;
  uint64_t released_ = 0;
  ReadAhead* ahead_ = nullptr;
};

// A part of a large stored graph, read ahead by another thread: its bytes
// checked as UTF-8, and the run of elements of the top-level "nodes" or
// "edges" list that begins at its first place where an element seems to
// begin (a line feed, four spaces and "{", as the scanners write each
// element) and goes on to the first element that begins in the next part.
// A raw line feed never stands inside a JSON string, so the place is outside
// any; whether it is really an element of that list is known only when the
// reading of the whole document meets it there. A run it never meets, or
// meets in the other list, is simply not used.
struct Graph::Part {
  uint64_t cut = 0, cut_end = 0;  // the part's bytes
  uint64_t begin = 0;             // the run's first element; 0 for none
  uint64_t end = 0;               // the end of its last element read whole
  bool nodes = true;              // read as nodes, else as edges
  bool valid_utf8 = true;
  std::atomic<bool> done{false};
  std::optional<Graph> items;  // let go of without allocating, also short of memory
};

namespace {

constexpr std::string_view kElementStart = "\n    {";

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Where the UTF-8 check of a text is cut near `at`: on a character's first
// byte, so that no well-formed character is cut in two, and a cut one is bad
// in the part before. A run of more continuation bytes is bad anyway.
std::size_t utf8_cut(std::string_view text, std::size_t at) {
  for (int back = 0; back < 3 && at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back)
    --at;
  return at;
}

// Whether the element at `at` ("{") reads as an edge: its first key is one
// of an edge's.
bool looks_like_edge(std::string_view text, std::size_t at) {
  const std::size_t key = skip_spaces(text, at + 1);
  const std::string_view rest = text.substr(key, 8);
  return rest.starts_with("\"from\"") || rest.starts_with("\"to\"") || rest.starts_with("\"rel\"");
}

}  // namespace

// Reads the parts of a large graph on other threads while the whole
// document is read on this one, a bounded number of parts ahead of it, so
// that the runs waiting to be taken over hold little memory.
class ReadAhead {
 public:
  ReadAhead(std::string_view text, const Graph::Source& source, std::size_t part_bytes, std::size_t threads)
      : text_(text), source_(source), parts_(std::max<std::size_t>(1, text.size() / part_bytes)),
        window_(2 * threads) {
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      parts_[k].cut = parallel::part_begin(text.size(), parts_.size(), k);
      parts_[k].cut_end = parallel::part_end(text.size(), parts_.size(), k);
    }
    for (std::size_t t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (workers_.empty()) throw;  // read on one thread instead
        break;                        // the ones there read every part
      }
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { stop(); }

  // The run that begins at `at`, where the document's reading meets an
  // element of the nodes (or edges) list, when it was read as such; its
  // items are the caller's to take.
  Graph::Part* take(uint64_t at, bool nodes) {
    // The reading ahead follows the document's reading in any layout, so
    // that parts with no run to take are still checked and given back there.
    if (at >= parts_[reached_part_].cut_end) {
      reached_part_ = part_of(at);
      reached_.store(reached_part_);
      reached_.notify_all();
    }
    if (at < kElementStart.size() - 1 || text_.substr(at - (kElementStart.size() - 1), kElementStart.size()) != kElementStart)
      return nullptr;
    const std::size_t k = reached_part_;
    if (k < next_) return nullptr;  // that part's run was passed
    Graph::Part& part = parts_[k];
    part.done.wait(false);
    if (part.begin > at) return nullptr;  // it begins further on
    next_ = k + 1;
    if (part.begin != at || part.nodes != nodes || part.end <= part.begin) return nullptr;
    return &part;
  }

  // Ends the reading ahead, then checks the bytes of every part it did not
  // get to, giving each back once checked. Tells whether the whole text is
  // UTF-8.
  bool finish() {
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

  // Ends the reading ahead and lets go of every run not taken over: memory
  // ran short, and the document's reading goes on alone. The bytes of the
  // parts are still checked by `finish`.
  void drop() {
    stop();
    for (Graph::Part& part : parts_) {
      part.begin = 0;
      part.items.reset();
    }
  }

 private:
  std::size_t part_of(uint64_t at) const {
    // Parts differ in size by at most a byte: the guess is off by one at most.
    std::size_t k = std::min(parts_.size() - 1, static_cast<std::size_t>(at / (text_.size() / parts_.size())));
    while (k > 0 && parts_[k].cut > at) --k;
    while (k + 1 < parts_.size() && parts_[k].cut_end <= at) ++k;
    return k;
  }

  void stop() {
    stopping_.store(true);
    reached_.store(parts_.size() + window_);
    reached_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
  }

  void work() {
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

  void check_utf8(Graph::Part& part) const {
    const uint64_t from = utf8_cut(text_, part.cut), to = utf8_cut(text_, part.cut_end);
    part.valid_utf8 = text::is_valid_utf8(text_.substr(from, to - from));
  }

  void read_part(Graph::Part& part) const {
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
      if (read_ahead_parts_fail.load()) throw std::bad_alloc();
      part.nodes = !looks_like_edge(text_, part.begin);
      read_run(part);
    }
  }

  // Reads elements from the run's first one on, until one begins in the
  // next part, or the list ends, or an element cannot be read whole here
  // (the document's reading then reads it itself, and words any fault).
  void read_run(Graph::Part& part) const {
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

  std::string_view text_;
  const Graph::Source& source_;
  std::vector<Graph::Part> parts_;
  std::size_t window_;
  std::atomic<std::size_t> claimed_{0};
  std::atomic<std::size_t> reached_{0};  // the part the document's reading has reached
  std::size_t reached_part_ = 0;          // the same, as that reading knows it
  std::atomic<bool> stopping_{false};
  std::size_t next_ = 0;  // the first part whose run the document's reading may still meet
  std::vector<std::thread> workers_;
};

// Room for a run and the rest of the list it belongs to, guessed from how
// much of the text its elements take: the lists are otherwise copied as they
// grow, and a copy of a million fields costs time and, while both stand,
// memory. Room beyond what is used is never touched, but it is address
// space: the guess covers only the text from the run on, and never more
// elements than that text can hold (two bytes each at least, "0,").
// Throws std::bad_alloc, with the lists as they were, when there is no room.
void GraphLoader::make_room(const Graph::Part& run) {
  if (read_ahead_reserves_left > 0 && --read_ahead_reserves_left == 0) {
    read_ahead_reserve_failed = true;
    throw std::bad_alloc();
  }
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
    const double keywords = static_cast<double>(items.keyword_pool_.size()) / static_cast<double>(run.end - run.begin);
    room(g_.keyword_pool_, items.keyword_pool_.size(), keywords);
  } else {
    room(g_.edge_fields_, count, per_byte);
    room(g_.edge_spans_, count, per_byte);
  }
}

uint64_t GraphLoader::value_end(uint64_t at) {
  if (!ahead_) return 0;
  const Slot slot = next_slot();
  if (slot != Slot::NodeItem && slot != Slot::EdgeItem) return 0;
  Graph::Part* run = ahead_->take(at, slot == Slot::NodeItem);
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

// Reads a stored graph document.
class PartReader {
 public:
  // Reads the stored graph `text` into `g`, taking over the runs of list
  // elements read ahead where it meets them.
  static void read_document(std::string_view text, Graph& g, const Graph::Source* source, ReadAhead* ahead) {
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
};

namespace {


// Builds one stored node or edge, the node with or without its "content"
// (every one, a repeated one too, is stepped over).
class ItemBuilder : public json::JsonIgnoreEvents {
 public:
  ItemBuilder(ordered_json& out, bool with_content) : with_content_(with_content) { builder_.start(out); }

  bool wants_text() const { return skip_ == 0; }
  void null() {
    if (kept()) builder_.scalar(nullptr);
  }
  void boolean(bool v) {
    if (kept()) builder_.scalar(v);
  }
  void number_integer(int64_t v) {
    if (kept()) builder_.scalar(v);
  }
  void number_unsigned(uint64_t v) {
    if (kept()) builder_.scalar(ValueBuilder::number(v));
  }
  void number_float(double v, std::string_view) {
    if (kept()) builder_.scalar(v);
  }
  void string(std::string_view s, json::JsonSpan) {
    if (kept()) builder_.scalar(std::string(s));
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
  ValueBuilder builder_;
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

// The value of "root" when it is the document's first member and a text, as
// the scanners write it; nothing when the text (perhaps only the start of a
// document) does not begin that way. The reading stops there.
class LeadingRoot : public json::JsonIgnoreEvents {
 public:
  std::optional<std::string> root;

  bool wants_text() const { return true; }
  bool start_object() { return !opened_ && (opened_ = true); }
  bool key(std::string& k) { return k == "root"; }
  bool string(std::string_view s, json::JsonSpan) {
    if (opened_) root = std::string(s);
    return false;
  }
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(int64_t) { return false; }
  bool number_unsigned(uint64_t) { return false; }
  bool number_float(double, std::string_view) { return false; }
  bool start_array() { return false; }
  bool end_object() { return false; }

 private:
  bool opened_ = false;
};

std::optional<std::string> read_leading_root(std::string_view head) {
  json::JsonSource src(head);
  LeadingRoot handler;
  json::read_json_events<kGraphRules>(src, handler);
  return handler.root;
}

std::string_view after_bom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text; }

}  // namespace

Graph::Graph() : top_(ordered_json::object()) {}


Graph Graph::parse_source(std::shared_ptr<const Source> source) {
  Graph g;
  g.load(*source);
  g.source_ = std::move(source);
  return g;
}

namespace {
std::size_t read_ahead_part_bytes = std::size_t{4} << 20;
}  // namespace

void set_read_ahead_part_bytes(std::size_t bytes) { read_ahead_part_bytes = std::max<std::size_t>(bytes, 64); }

bool set_read_ahead_allocation_failure(std::size_t nth_reserve, bool parts) {
  const bool failed = read_ahead_reserve_failed;
  read_ahead_reserves_left = nth_reserve;
  read_ahead_reserve_failed = false;
  read_ahead_parts_fail.store(parts);
  return failed;
}

void Graph::load(const Source& source) {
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
  const std::size_t part_bytes = read_ahead_part_bytes;
  const std::size_t threads = parallel::thread_count();
  std::optional<ReadAhead> ahead;
  if (threads >= 2 && text.size() >= 2 * part_bytes) {
    try {
      ahead.emplace(text, source, part_bytes, threads);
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
    PartReader::read_document(text, *this, &source, nullptr);
    source.release(0, text.size());
    return;
  }
  // The document is read on this thread while parts of a few MB are read
  // ahead on the others: many more parts than threads, so that a slow part
  // is not waited on alone, and a run taken over costs one copy.
  try {
    PartReader::read_document(text, *this, &source, &*ahead);
  } catch (...) {
    if (!ahead->finish()) throw std::runtime_error("the graph is not valid UTF-8");
    throw;
  }
  if (!ahead->finish()) throw std::runtime_error("the graph is not valid UTF-8");
  source.release(0, text.size());
}

Graph Graph::parse(std::string text) {
  auto source = std::make_shared<Source>();
  source->owned = std::move(text);
  source->text = after_bom(source->owned);
  return parse_source(std::move(source));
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
  return parse_source(std::move(source));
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

const ordered_json& Graph::nodes() const {
  check_lists();
  if (!nodes_cache_) {
    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < node_count(); ++i) list.push_back(node(i, false));
    nodes_cache_ = std::move(list);
  }
  return *nodes_cache_;
}

const ordered_json& Graph::edges() const {
  check_lists();
  if (!edges_cache_) {
    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < edge_count(); ++i) list.push_back(edge(i));
    edges_cache_ = std::move(list);
  }
  return *edges_cache_;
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
  if (edges_not_list_.empty() && out.contains("edges")) out["edges"] = edges();
  return out;
}

std::optional<std::string> Graph::root() const {
  const auto it = top_.find("root");
  if (it == top_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

namespace {

// A stored graph file that holds no graph this engine can read; what() says
// why in users' words.
struct UnreadableGraph : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Graph load_stored(const std::string& path) {
  try {
    Graph g = Graph::parse_file(path);
    g.check_lists();
    return g;
  } catch (const std::runtime_error& e) {
    throw UnreadableGraph(e.what());
  }
}

std::string unreadable(const std::string& path, const UnreadableGraph& e) {
  return "cannot read the stored graph " + path + " (" + e.what() + ")";
}

// `s` as one word of a shell command line, quoted only when it needs to be.
std::string shell_word(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:=@%", c) != nullptr;
  });
  if (plain) return s;
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The stored graph's "root" read from the start of the file alone, so that a
// large graph of another project is told apart without being parsed. Nothing
// when the file does not begin as the scanners write it.
std::optional<std::string> leading_root(const std::string& path) {
  // A root is at most a path's length, each byte escaped at worst as six.
  constexpr std::size_t kHead = 64 * 1024;
  const std::optional<files::RegularFile> file = files::RegularFile::open(path);
  if (!file) return std::nullopt;
  std::string head(static_cast<std::size_t>(std::min<uint64_t>(file->size(), kHead)), '\0');
  if (!file->read_at(0, head.size(), head.data())) return std::nullopt;
  return read_leading_root(after_bom(head));
}

bool same_project(const std::string& stored_root, const std::string& resolved_root) {
  return paths::resolve(stored_root) == resolved_root;
}

}  // namespace

Graph load_graph() {
  const std::string& path = GRAPH_JSON();
  if (!files::exists(path)) return scan_and_store(DEFAULT_ROOT());
  try {
    return load_stored(path);
  } catch (const UnreadableGraph& e) {
    // Read as it is, never replaced behind the user's back: say how to
    // replace it, from the project a missing graph would be scanned from.
    throw std::runtime_error(unreadable(path, e) + "; rebuild it with: kx scan --root " + shell_word(DEFAULT_ROOT()));
  }
}

std::optional<Graph> load_graph_for_root(const std::string& root) {
  const std::string& path = GRAPH_JSON();
  if (!files::exists(path)) return std::nullopt;
  const std::string wanted = paths::resolve(root);
  if (const auto first = leading_root(path); first && !same_project(*first, wanted)) return std::nullopt;
  // Loaded when the start of the file could not tell, and checked again: the
  // whole document has the last word. A file that holds no readable graph
  // is no graph of this project either.
  std::optional<Graph> g;
  try {
    g.emplace(load_stored(path));
  } catch (const UnreadableGraph&) {
    return std::nullopt;
  }
  const std::optional<std::string> stored = g->root();
  if (!stored || !same_project(*stored, wanted)) return std::nullopt;
  return g;
}

Graph scan_and_store(const std::string& root) {
  // A mistyped root would otherwise give an empty graph that every later run
  // takes for the project.
  if (const auto problem = files::root_folder_problem(root)) throw std::runtime_error(*problem);
  ensure_data_dir();
  // The data folder may lie inside the project: the stored graph is then
  // this scan's own output, not a project file.
  mapsmith::OwnFiles own;
  own.add(GRAPH_JSON());
  // Streamed to the file and read back from it, as every later run reads it:
  // the graph's text is never held whole.
  mapsmith::scan_to_json(root, {GRAPH_JSON()}, nullptr, &own);
  try {
    return load_stored(GRAPH_JSON());
  } catch (const UnreadableGraph& e) {
    throw std::runtime_error(unreadable(GRAPH_JSON(), e));
  }
}

}  // namespace corvane::kx
