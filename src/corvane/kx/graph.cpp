#include "corvane/kx/graph.hpp"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/text.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/mapsmith/records.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::kx {

namespace {

struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const ordered_json& empty_list() {
  static const ordered_json empty = ordered_json::array();
  return empty;
}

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

// Walks the top level of a stored graph by hand: every value is handed to
// nlohmann except the "content" strings of nodes, which are only checked
// and located. Those are the bulk of the text.
class GraphLoader {
 public:
  explicit GraphLoader(const std::string& text) : s_(text), p_(0) {}

  void load(Graph& g) {
    ws();
    if (p_ >= s_.size() || s_[p_] != '{') {
      // Not an object: let the JSON reader report bad text, else name the kind.
      const ordered_json v = parse_span(0, s_.size());
      throw std::runtime_error("expected a mapping at the top of the graph, found " + kind_name(v));
    }
    g.doc_ = ordered_json::object();
    members([&](std::string key) {
      if (key == "nodes" && peek() == '[') {
        ordered_json nodes = ordered_json::array();
        std::vector<Graph::Span> held;
        elements([&] {
          if (peek() == '{') {
            nodes.push_back(node(held, nodes.size()));
          } else {
            nodes.push_back(value());
          }
        });
        g.doc_[key] = std::move(nodes);
        g.held_ = std::move(held);
      } else {
        if (key == "nodes") g.held_.clear();
        g.doc_[key] = value();
      }
    });
    ws();
    if (p_ != s_.size()) fail("extra data after the graph");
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
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++p_;
  }

  ordered_json parse_span(std::size_t begin, std::size_t end) const {
    // The JSON reader skips a byte-order mark at the start of its input; inside
    // a document one is simply bad text.
    if (s_.compare(begin, 3, "\xEF\xBB\xBF") == 0) {
      throw ParseFailure("invalid JSON near byte " + std::to_string(begin) + ": unexpected byte-order mark");
    }
    try {
      return ordered_json::parse(s_.begin() + static_cast<std::ptrdiff_t>(begin),
                                 s_.begin() + static_cast<std::ptrdiff_t>(end));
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
      while (p_ < n) {
        const auto c = static_cast<unsigned char>(data[p_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      }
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
        for (int k = 1; k <= 4; ++k)
          if (p_ + static_cast<std::size_t>(k) >= n || !std::isxdigit(static_cast<unsigned char>(data[p_ + static_cast<std::size_t>(k)])))
            fail("bad \\u escape");
        p_ += 5;
      } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
        ++p_;
      } else {
        fail("bad escape");
      }
    }
  }

  // Steps over any value without building it; the JSON reader checks it.
  void skip_value() {
    const char c = peek();
    if (c == '"') {
      skip_string();
      return;
    }
    if (c == '{' || c == '[') {
      std::vector<char> closers;
      do {
        const char d = peek();
        if (d == '"') {
          skip_string();
          continue;
        }
        if (d == '\0' && p_ >= s_.size()) fail("unterminated value");
        if (d == '{') closers.push_back('}');
        else if (d == '[') closers.push_back(']');
        else if (d == '}' || d == ']') {
          if (closers.empty() || closers.back() != d) fail("mismatched bracket");
          closers.pop_back();
        }
        ++p_;
      } while (!closers.empty());
      return;
    }
    const std::size_t start = p_;
    while (p_ < s_.size() && std::strchr(",]} \t\n\r", s_[p_]) == nullptr) ++p_;
    if (p_ == start) fail("expected a value");
  }

  ordered_json value() {
    const std::size_t start = p_;
    skip_value();
    return parse_span(start, p_);
  }

  std::string key() {
    const std::size_t start = p_;
    const bool escaped = skip_string();
    if (!escaped) return s_.substr(start + 1, p_ - start - 2);
    return parse_span(start, p_).get<std::string>();
  }

  template <class F>
  void members(F on_member) {
    expect('{');
    ws();
    if (peek() == '}') {
      ++p_;
      return;
    }
    while (true) {
      ws();
      std::string k = key();
      ws();
      expect(':');
      ws();
      on_member(std::move(k));
      ws();
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect('}');
      return;
    }
  }

  template <class F>
  void elements(F on_element) {
    expect('[');
    ws();
    if (peek() == ']') {
      ++p_;
      return;
    }
    while (true) {
      ws();
      on_element();
      ws();
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect(']');
      return;
    }
  }

  ordered_json node(std::vector<Graph::Span>& held, std::size_t index) {
    ordered_json obj = ordered_json::object();
    members([&](std::string k) {
      if (k == "content" && peek() == '"') {
        const std::size_t start = p_;
        skip_string();
        if (held.size() <= index) held.resize(index + 1);
        held[index] = {start, p_ - start};
        obj[k] = ordered_json(ordered_json::value_t::discarded);
      } else {
        obj[k] = value();
      }
    });
    return obj;
  }

  const std::string& s_;
  std::size_t p_;
};

Graph Graph::parse(std::string text) {
  static constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.compare(0, bom.size(), bom) == 0) text.erase(0, bom.size());
  if (!text::is_valid_utf8(text)) throw std::runtime_error("the graph is not valid UTF-8");
  Graph g;
  g.source_ = std::make_shared<const std::string>(std::move(text));
  GraphLoader(*g.source_).load(g);
  if (g.held_.empty()) g.source_.reset();
  return g;
}

const ordered_json& Graph::nodes() const {
  const auto it = doc_.find("nodes");
  if (it == doc_.end()) return empty_list();
  if (!it->is_array()) throw std::runtime_error("graph nodes must be a list, found " + kind_name(*it));
  return *it;
}

const ordered_json& Graph::edges() const {
  const auto it = doc_.find("edges");
  if (it == doc_.end()) return empty_list();
  if (!it->is_array()) throw std::runtime_error("graph edges must be a list, found " + kind_name(*it));
  return *it;
}

ordered_json Graph::node_as_stored(std::size_t i) const {
  ordered_json n = nodes().at(i);
  if (i < held_.size() && held_[i].length > 0 && n.is_object()) {
    const Span sp = held_[i];
    n["content"] = ordered_json::parse(source_->begin() + static_cast<std::ptrdiff_t>(sp.offset),
                                       source_->begin() + static_cast<std::ptrdiff_t>(sp.offset + sp.length));
  }
  return n;
}

ordered_json Graph::to_json() const {
  ordered_json out = doc_;
  const auto it = out.find("nodes");
  if (it != out.end() && it->is_array())
    for (std::size_t i = 0; i < it->size() && i < held_.size(); ++i)
      if (held_[i].length > 0) (*it)[i] = node_as_stored(i);
  return out;
}

Graph load_graph() {
  const std::string& path = GRAPH_JSON();
  if (!files::exists(path)) {
    const mapsmith::InfoGraph scanned = mapsmith::scan(DEFAULT_ROOT());
    ensure_data_dir();
    std::string text = mapsmith::graph_to_json(scanned);
    // Written whole through a temporary file: an interrupted run must not
    // leave a truncated graph that every later load would fail on.
    files::write_atomic(path, text);
    return Graph::parse(std::move(text));
  }
  files::ReadResult r = files::read_regular_file(path);
  if (r.status != files::ReadStatus::Ok) throw std::runtime_error("cannot read graph " + path);
  try {
    return Graph::parse(std::move(r.bytes));
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot load graph " + path + ": " + e.what());
  }
}

}  // namespace corvane::kx
