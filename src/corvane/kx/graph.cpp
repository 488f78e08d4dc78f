#include "corvane/kx/graph.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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
  explicit GraphLoader(std::string_view text) : s_(text), p_(0) {}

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

  // Builds a value directly; only strings with escapes and numbers that are
  // not plain integers go through the JSON reader. Calling the reader for
  // every small value costs more than the values themselves.
  ordered_json value() {
    const char c = peek();
    if (c == '"') {
      const std::size_t start = p_;
      if (skip_string()) return parse_span(start, p_);
      return ordered_json(std::string(s_.substr(start + 1, p_ - start - 2)));
    }
    if (c == '{') {
      ordered_json obj = ordered_json::object();
      members([&](std::string k) { obj[std::move(k)] = value(); });
      return obj;
    }
    if (c == '[') {
      ordered_json arr = ordered_json::array();
      elements([&] { arr.push_back(value()); });
      return arr;
    }
    for (const auto& [word, literal] : {std::pair<std::string_view, bool>{"true", true}, {"false", false}}) {
      if (s_.substr(p_, word.size()) == word) {
        p_ += word.size();
        return ordered_json(literal);
      }
    }
    if (s_.substr(p_, 4) == "null") {
      p_ += 4;
      return ordered_json(nullptr);
    }
    const std::size_t start = p_;
    while (p_ < s_.size() && std::strchr(",]} \t\n\r", s_[p_]) == nullptr) ++p_;
    if (p_ == start) fail("expected a value");
    const std::string_view num = s_.substr(start, p_ - start);
    const std::string_view digits = num.substr(num[0] == '-' ? 1 : 0);
    const bool plain_integer = !digits.empty() && digits.size() <= 18 &&
                               digits.find_first_not_of("0123456789") == std::string_view::npos &&
                               (digits[0] != '0' || digits.size() == 1);
    if (!plain_integer) return parse_span(start, p_);
    int64_t n = 0;
    for (const char d : digits) n = n * 10 + (d - '0');
    return ordered_json(num[0] == '-' ? -n : n);
  }

  std::string key() {
    const std::size_t start = p_;
    const bool escaped = skip_string();
    if (!escaped) return std::string(s_.substr(start + 1, p_ - start - 2));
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
    obj.get_ref<ordered_json::object_t&>().reserve(16);  // a scanner node has up to 14 keys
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

  std::string_view s_;
  std::size_t p_;
};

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

Graph Graph::parse_source(std::shared_ptr<const Source> source) {
  std::string_view text = source->text;
  if (!text::is_valid_utf8(text)) throw std::runtime_error("the graph is not valid UTF-8");
  Graph g;
  GraphLoader(text).load(g);
  // Keep the text only while some node's content still lives in it.
  if (!g.held_.empty()) g.source_ = std::move(source);
  return g;
}

namespace {

std::string_view after_bom(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

}  // namespace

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
    // A mapping populated in one go: a large graph is neither copied nor
    // faulted in page by page.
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
    n["content"] = ordered_json::parse(source_->text.substr(sp.offset, sp.length));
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
  try {
    return Graph::parse_file(path);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot load graph " + path + ": " + e.what());
  }
}

}  // namespace corvane::kx
