#include "corvane/kx/graph.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "corvane/common/byte_scan.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/json.hpp"
#include "corvane/common/json_depth.hpp"
#include "corvane/common/json_parse.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/values.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith/write_graph.hpp"

namespace corvane::kx {

namespace {

struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deeper nesting than any graph holds; a hostile file cannot exhaust the stack.
constexpr int MAX_DEPTH = static_cast<int>(json::MAX_NESTING);

}  // namespace

std::string kind_name(const ordered_json& v) {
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
};

// A hand-written scanner over the stored text. It checks the whole document
// as JSON, builds values only where asked, and otherwise steps over them.
class GraphLoader {
 public:
  GraphLoader(std::string_view text, std::size_t at = 0) : s_(text), p_(at) {}

  void load(Graph& g) {
    ws();
    if (peek() != '{') {
      // Not an object: the JSON reader reports bad text, else name the kind.
      const ordered_json v = parse_span(p_, s_.size());
      throw std::runtime_error("expected a mapping at the top of the graph, found " + kind_name(v));
    }
    g_ = &g;
    g.top_ = ordered_json::object();
    json::ObjectSlots top(g.top_);
    members(0, [&](std::string key) {
      const bool nodes = key == "nodes", edges = key == "edges";
      if ((nodes || edges) && peek() == '[') {
        if (nodes) read_nodes(g);
        else read_edges(g);
        top.slot(std::move(key)) = nullptr;
        (nodes ? g.nodes_not_list_ : g.edges_not_list_).clear();
        return;
      }
      ordered_json v = value(0);
      if (nodes || edges) {
        if (nodes) g.node_fields_.clear();
        else g.edge_fields_.clear();
        (nodes ? g.node_spans_ : g.edge_spans_).clear();
        (nodes ? g.nodes_not_list_ : g.edges_not_list_) = kind_name(v);
      }
      top.slot(std::move(key)) = std::move(v);
    });
    ws();
    if (p_ != s_.size()) fail("extra data after the graph");
  }

  // Builds one stored mapping, with or without its "content".
  ordered_json mapping(bool with_content) {
    ordered_json obj = ordered_json::object();
    json::ObjectSlots slots(obj);
    members(0, [&](std::string k) {
      // Every "content" is stepped over, a repeated one too, so none is ever
      // set.
      if (!with_content && k == "content") {
        skip_value(1);
        return;
      }
      slots.slot(std::move(k)) = value(1);
    });
    return obj;
  }

  ordered_json any_value() { return value(0); }

  // The value of "root" when it is the document's first member and a text,
  // as the scanners write it; nothing when the text (perhaps only the start
  // of a document) does not begin that way.
  std::optional<std::string> leading_root() {
    try {
      ws();
      if (peek() != '{') return std::nullopt;
      ++p_;
      ws();
      if (peek() != '"' || key() != "root") return std::nullopt;
      ws();
      expect(':');
      ws();
      if (peek() != '"') return std::nullopt;
      const std::size_t start = p_;
      if (!skip_string()) return std::string(s_.substr(start + 1, p_ - start - 2));
      return parse_span(start, p_).get<std::string>();
    } catch (const ParseFailure&) {
      return std::nullopt;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseFailure("invalid JSON at byte " + std::to_string(p_) + ": " + what);
  }

  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }

  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }

  void expect(char c) {
    if (peek() != c || p_ >= s_.size()) fail(std::string("expected '") + c + "'");
    ++p_;
  }

  ordered_json parse_span(std::size_t begin, std::size_t end) const {
    // The JSON reader skips a byte-order mark at the start of its input; inside
    // a document one is simply bad text.
    if (s_.substr(begin, 3) == "\xEF\xBB\xBF")
      throw ParseFailure("invalid JSON near byte " + std::to_string(begin) + ": unexpected byte-order mark");
    try {
      return json::parse_ordered(s_.substr(begin, end - begin));
    } catch (const ordered_json::parse_error& e) {
      throw ParseFailure("invalid JSON near byte " + std::to_string(begin) + ": " + e.what());
    }
  }

  // Steps over a string token, checking its escapes and that it holds no raw
  // control character. Returns whether it holds an escape.
  bool skip_string() {
    expect('"');
    bool escaped = false;
    const char* data = s_.data();
    const std::size_t n = s_.size();
    while (true) {
      p_ = static_cast<std::size_t>(text::find_string_stop<text::StringStops::Json>(data + p_, data + n) - data);
      if (p_ >= n) fail("unterminated string");
      const char c = data[p_];
      if (c == '"') {
        ++p_;
        return escaped;
      }
      if (c != '\\') fail("control character in string");
      escaped = true;
      ++p_;
      if (p_ >= n) fail("unterminated string");
      const char e = data[p_];
      if (e == 'u') {
        for (std::size_t k = 1; k <= 4; ++k)
          if (p_ + k >= n || !std::isxdigit(static_cast<unsigned char>(data[p_ + k]))) fail("bad \\u escape");
        p_ += 5;
      } else if (e != '\0' && std::strchr("\"\\/bfnrt", e) != nullptr) {
        ++p_;
      } else {
        fail("bad escape");
      }
    }
  }

  // A string token as text: a view into the document when it holds no
  // escape, else decoded into the graph's own storage.
  std::string_view string_text() {
    const std::size_t start = p_;
    if (!skip_string()) return s_.substr(start + 1, p_ - start - 2);
    g_->decoded_.push_back(parse_span(start, p_).get<std::string>());
    return g_->decoded_.back();
  }

  std::string_view scalar_token() {
    const std::size_t start = p_;
    while (p_ < s_.size() && !ends_scalar(s_[p_])) ++p_;
    if (p_ == start) fail("expected a value");
    return s_.substr(start, p_ - start);
  }

  static bool ends_scalar(char c) {
    switch (c) {
      case ',': case ']': case '}': case ' ': case '\t': case '\n': case '\r': case ':': case '\0':
        return true;
      default:
        return false;
    }
  }

  static bool plain_integer(std::string_view num) {
    const std::string_view digits = num.substr(!num.empty() && num[0] == '-' ? 1 : 0);
    return !digits.empty() && digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string_view::npos &&
           (digits[0] != '0' || digits.size() == 1);
  }

  // Builds a value directly; only strings with escapes and numbers that are
  // not plain integers go through the JSON reader.
  ordered_json value(int depth) {
    if (depth > MAX_DEPTH) fail("nested too deeply");
    const char c = peek();
    if (c == '"') {
      const std::size_t start = p_;
      if (skip_string()) return parse_span(start, p_);
      return ordered_json(std::string(s_.substr(start + 1, p_ - start - 2)));
    }
    if (c == '{') {
      ordered_json obj = ordered_json::object();
      json::ObjectSlots slots(obj);
      members(depth, [&](std::string k) { slots.slot(std::move(k)) = value(depth + 1); });
      return obj;
    }
    if (c == '[') {
      ordered_json arr = ordered_json::array();
      elements(depth, [&] { arr.push_back(value(depth + 1)); });
      return arr;
    }
    const std::size_t start = p_;
    const std::string_view tok = scalar_token();
    if (tok == "true") return ordered_json(true);
    if (tok == "false") return ordered_json(false);
    if (tok == "null") return ordered_json(nullptr);
    if (!plain_integer(tok)) return parse_span(start, p_);
    int64_t n = 0;
    for (const char d : tok.substr(tok[0] == '-' ? 1 : 0)) n = n * 10 + (d - '0');
    return ordered_json(tok[0] == '-' ? -n : n);
  }

  // Steps over a value, checking it without building it.
  void skip_value(int depth) {
    if (depth > MAX_DEPTH) fail("nested too deeply");
    const char c = peek();
    if (c == '"') {
      skip_string();
    } else if (c == '{') {
      members(depth, [&](std::string) { skip_value(depth + 1); });
    } else if (c == '[') {
      elements(depth, [&] { skip_value(depth + 1); });
    } else {
      const std::size_t start = p_;
      const std::string_view tok = scalar_token();
      if (tok != "true" && tok != "false" && tok != "null" && !plain_integer(tok)) parse_span(start, p_);
    }
  }

  std::string key() {
    const std::size_t start = p_;
    if (peek() != '"') fail("expected a key");
    const bool escaped = skip_string();
    if (!escaped) return std::string(s_.substr(start + 1, p_ - start - 2));
    return parse_span(start, p_).get<std::string>();
  }

  // "{...}" or "[...]": items separated by commas, blanks around them.
  template <class F>
  void sequence(int depth, char open, char close, F on_item) {
    if (depth > MAX_DEPTH) fail("nested too deeply");
    expect(open);
    ws();
    if (peek() == close) {
      ++p_;
      return;
    }
    while (true) {
      ws();
      on_item();
      ws();
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect(close);
      return;
    }
  }

  template <class F>
  void members(int depth, F on_member) {
    sequence(depth, '{', '}', [&] {
      std::string k = key();
      ws();
      expect(':');
      ws();
      on_member(std::move(k));
    });
  }

  template <class F>
  void elements(int depth, F on_element) {
    sequence(depth, '[', ']', on_element);
  }

  // A field's text form: a view for a text, the written form of anything else.
  FieldText field() {
    FieldText f;
    f.present = true;
    if (peek() == '"') {
      f.is_string = true;
      f.text = string_text();
      return f;
    }
    const ordered_json v = value(2);
    g_->decoded_.push_back(as_text(v));
    f.text = g_->decoded_.back();
    return f;
  }

  // The rest of an element that is not a mapping: noted, not rejected here.
  template <class Fields>
  void non_mapping(Fields& f) {
    f.is_mapping = false;
    f.kind_found = kind_name(value(2));
  }

  // A list of mappings: per element, the fields `on_member` picks out and
  // where the element lies in the text.
  template <class Fields, class OnMember>
  void read_list(std::vector<Fields>& fields, std::vector<Graph::Span>& spans, OnMember on_member) {
    fields.clear();
    spans.clear();
    elements(1, [&] {
      const std::size_t start = p_;
      Fields f;
      if (peek() != '{') {
        non_mapping(f);
      } else {
        members(2, [&](std::string k) { on_member(f, k); });
      }
      fields.push_back(std::move(f));
      spans.push_back({start, p_ - start});
    });
  }

  void read_nodes(Graph& g) {
    read_list(g.node_fields_, g.node_spans_, [&](NodeFields& f, const std::string& k) {
      if (k == "id") f.id = field();
      else if (k == "kind") f.kind = field();
      else if (k == "ext") f.ext = field();
      else if (k == "confidence") f.confidence = field();
      else if (k == "summary") read_summary(f);
      else if (k == "keywords") read_keywords(g, f);
      else skip_value(3);
    });
  }

  void read_summary(NodeFields& f) {
    f.summary = FieldText{};
    f.bad_summary.clear();
    if (peek() == '"') {
      f.summary = field();
      return;
    }
    const ordered_json v = value(3);
    if (!v.is_null()) f.bad_summary = kind_name(v);
  }

  void read_keywords(Graph& g, NodeFields& f) {
    f.keywords_present = false;
    f.keywords_count = 0;
    f.bad_keywords.clear();
    f.bad_keyword.clear();
    if (peek() != '[') {
      const ordered_json v = value(3);
      if (!v.is_null()) f.bad_keywords = kind_name(v);
      return;
    }
    f.keywords_present = true;
    f.keywords_begin = g.keyword_pool_.size();
    elements(3, [&] {
      if (peek() == '"') {
        g.keyword_pool_.push_back(string_text());
        ++f.keywords_count;
      } else {
        const ordered_json v = value(4);
        if (f.bad_keyword.empty()) f.bad_keyword = kind_name(v);
      }
    });
  }

  void read_edges(Graph& g) {
    read_list(g.edge_fields_, g.edge_spans_, [&](EdgeFields& f, const std::string& k) {
      if (k == "from") f.from = field();
      else if (k == "to") f.to = field();
      else if (k == "rel") f.rel = field();
      else skip_value(3);
    });
  }

  std::string_view s_;
  std::size_t p_;
  Graph* g_ = nullptr;
};

namespace {

std::string_view after_bom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text; }

}  // namespace

Graph::Graph() : top_(ordered_json::object()) {}


Graph Graph::parse_source(std::shared_ptr<const Source> source) {
  const std::string_view text = source->text;
  if (!text::is_valid_utf8(text)) throw std::runtime_error("the graph is not valid UTF-8");
  Graph g;
  GraphLoader(text).load(g);
  g.source_ = std::move(source);
  return g;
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
  if (fd < 0) throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto source = std::make_shared<Source>();
  if (regular && st.st_size > 0) {
    // Populated in one go: a large graph is neither copied nor faulted in
    // page by page.
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (m != MAP_FAILED) {
      source->map = static_cast<const char*>(m);
      source->map_size = static_cast<std::size_t>(st.st_size);
      source->text = after_bom(std::string_view(source->map, source->map_size));
    }
  }
  ::close(fd);
  if (!regular) throw std::runtime_error(S_ISDIR(st.st_mode) ? "cannot read: is a folder" : "cannot read: not a regular file");
  if (st.st_size > 0 && !source->map) {
    // Mapping refused (some file systems): read it instead.
    files::ReadResult r = files::read_regular_file(path);
    if (r.status != files::ReadStatus::Ok) throw std::runtime_error("cannot read the file");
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
  GraphLoader loader(source_->text, sp.offset);
  return node_fields_[i].is_mapping ? loader.mapping(with_content) : loader.any_value();
}

ordered_json Graph::edge(std::size_t i) const {
  const Span sp = edge_spans_.at(i);
  return GraphLoader(source_->text, sp.offset).any_value();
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

Graph load_stored(const std::string& path) {
  try {
    return Graph::parse_file(path);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot load graph " + path + ": " + e.what());
  }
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
  return GraphLoader(after_bom(head)).leading_root();
}

bool same_project(const std::string& stored_root, const std::string& resolved_root) {
  return paths::resolve(stored_root) == resolved_root;
}

}  // namespace

Graph load_graph() {
  const std::string& path = GRAPH_JSON();
  if (!files::exists(path)) return scan_and_store(DEFAULT_ROOT());
  return load_stored(path);
}

std::optional<Graph> load_graph_for_root(const std::string& root) {
  const std::string& path = GRAPH_JSON();
  if (!files::exists(path)) return std::nullopt;
  const std::string wanted = paths::resolve(root);
  if (const auto first = leading_root(path); first && !same_project(*first, wanted)) return std::nullopt;
  // Loaded when the start of the file could not tell, and checked again: the
  // whole document has the last word.
  Graph g = load_stored(path);
  const std::optional<std::string> stored = g.root();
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
  mapsmith::write_graph(root, {GRAPH_JSON()}, nullptr, &own);
  return Graph::parse_file(GRAPH_JSON());
}

}  // namespace corvane::kx
