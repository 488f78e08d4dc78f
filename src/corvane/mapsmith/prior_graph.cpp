#include "corvane/mapsmith/prior_graph.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "corvane/common/text.hpp"

namespace corvane::mapsmith {

namespace {

// Where a string value was in the text, set when its raw place is wanted.
struct Span {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// One value of a node key, as the reuse rules see it. The last of repeated
// keys counts, as it does for a parsed document.
struct Field {
  enum Kind { Missing, String, Integer, Strings, Other } kind = Missing;
  std::string text = {};
  int64_t number = 0;
  std::vector<std::string> list = {};
  Span span = {};
};

enum class Key { Id, Kind, Path, Ext, Size, Keywords, Content, Summary, FileHash, Unused };

Key key_of(std::string_view k) {
  static constexpr std::pair<std::string_view, Key> kKeys[] = {
      {"id", Key::Id},           {"kind", Key::Kind},         {"path", Key::Path},
      {"ext", Key::Ext},         {"size", Key::Size},         {"keywords", Key::Keywords},
      {"content", Key::Content}, {"summary", Key::Summary},   {"file_hash", Key::FileHash}};
  for (const auto& [name, key] : kKeys)
    if (name == k) return key;
  return Key::Unused;
}

// Events of the whole document, keeping the file nodes of its last "nodes"
// list. The rules are those of a parsed document: the text must be a JSON
// object whose "nodes" is a list of objects; a file node without "id" spoils
// the whole list; nodes of another kind, or whose id is not text, are passed
// over; a later node with the same id wins.
class PriorNodesSax {
 public:
  using json = nlohmann::json;
  // `last_string` gives the place of the string value just read, when the
  // contents are to stay in the file; otherwise they are kept as text.
  explicit PriorNodesSax(const Span* last_string, std::shared_ptr<const PriorGraphFile> file)
      : last_string_(last_string), file_(std::move(file)) {}

  // The file nodes, or nothing when the document breaks a rule.
  ExistingNodes take(bool parsed) {
    if (!parsed || !top_is_object_ || list_ != List::Array) return {};
    return std::move(nodes_);
  }

  bool null() { return scalar(Field{.kind = Field::Other}); }
  bool boolean(bool) { return scalar(Field{.kind = Field::Other}); }
  bool number_integer(json::number_integer_t n) { return scalar(Field{.kind = Field::Integer, .number = n}); }
  bool number_unsigned(json::number_unsigned_t n) {
    return scalar(Field{.kind = Field::Integer, .number = static_cast<int64_t>(n)});
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Field{.kind = Field::Other}); }
  bool binary(json::binary_t&) { return scalar(Field{.kind = Field::Other}); }

  bool string(json::string_t& s) {
    if (depth_ == 4 && in_keywords_) {
      keywords_.emplace_back(s);  // a copy: the parser's buffer keeps its room
      return true;
    }
    if (depth_ != 3 || !in_node_) return scalar(Field{.kind = Field::Other});
    Field f{.kind = Field::String};
    if (key_ == Key::Content && last_string_) f.span = *last_string_;
    else f.text.assign(s);
    set(std::move(f));
    return true;
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    if (depth_ == 1) top_key_nodes_ = k == "nodes";
    else if (depth_ == 3 && in_node_) key_ = key_of(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class List { None, Array, Spoiled };

  // A value that opens no container, at the current depth.
  bool scalar(Field f) {
    if (depth_ == 0) top_is_object_ = false;
    else if (depth_ == 1 && top_key_nodes_) start_list(false);
    else if (depth_ == 2 && in_nodes_) list_ = List::Spoiled;
    else if (depth_ == 3 && in_node_) set(std::move(f));
    else if (depth_ == 4 && in_keywords_) keywords_ok_ = false;
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) {
      top_is_object_ = object;
    } else if (depth_ == 1 && top_key_nodes_) {
      start_list(!object);
    } else if (depth_ == 2 && in_nodes_) {
      if (!object) list_ = List::Spoiled;
      in_node_ = object && list_ == List::Array;
      if (in_node_) std::fill(std::begin(fields_), std::end(fields_), Field{});
    } else if (depth_ == 3 && in_node_) {
      in_keywords_ = !object && key_ == Key::Keywords;
      if (in_keywords_) {
        keywords_.clear();
        keywords_ok_ = true;
      } else {
        set(Field{.kind = Field::Other});
      }
    } else if (depth_ == 4 && in_keywords_) {
      keywords_ok_ = false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) {
      in_nodes_ = false;
    } else if (depth_ == 2 && in_node_) {
      in_node_ = false;
      end_node();
    } else if (depth_ == 3 && in_keywords_) {
      in_keywords_ = false;
      if (keywords_ok_) set(Field{.kind = Field::Strings, .list = std::move(keywords_)});
      else set(Field{.kind = Field::Other});
    }
    return true;
  }

  // A new "nodes" value: it replaces whatever an earlier one gave.
  void start_list(bool is_array) {
    nodes_.clear();
    list_ = is_array ? List::Array : List::None;
    in_nodes_ = is_array;
  }

  void set(Field f) {
    if (key_ != Key::Unused) fields_[static_cast<std::size_t>(key_)] = std::move(f);
  }

  Field& field(Key k) { return fields_[static_cast<std::size_t>(k)]; }

  std::optional<std::string> text(Key k) {
    Field& f = field(k);
    if (f.kind != Field::String) return std::nullopt;
    return std::move(f.text);
  }

  void end_node() {
    const Field& kind = field(Key::Kind);
    if (kind.kind != Field::String || kind.text != "file") return;
    const Field& id = field(Key::Id);
    if (id.kind == Field::Missing) {
      list_ = List::Spoiled;
      return;
    }
    if (id.kind != Field::String) return;  // can never equal a file id
    PriorNode p;
    p.id = text(Key::Id);
    p.kind = text(Key::Kind);
    p.path = text(Key::Path);
    p.ext = text(Key::Ext);
    if (field(Key::Size).kind == Field::Integer) p.size = field(Key::Size).number;
    if (field(Key::Keywords).kind == Field::Strings) p.keywords = std::move(field(Key::Keywords).list);
    const Field& content = field(Key::Content);
    if (content.kind == Field::String && last_string_) {
      p.content_source = file_;
      p.content_offset = content.span.offset;
      p.content_length = content.span.length;
    } else {
      p.content = text(Key::Content);
    }
    p.summary = text(Key::Summary);
    p.file_hash = text(Key::FileHash);
    const std::string node_id = *p.id;
    nodes_.insert_or_assign(node_id, std::move(p));
  }

  const Span* last_string_;
  std::shared_ptr<const PriorGraphFile> file_;
  ExistingNodes nodes_;
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool top_key_nodes_ = false;
  List list_ = List::None;
  bool in_nodes_ = false;    // inside the current "nodes" list
  bool in_node_ = false;     // inside one of its objects
  bool in_keywords_ = false; // inside that object's "keywords" list
  bool keywords_ok_ = true;
  std::vector<std::string> keywords_;
  Key key_ = Key::Unused;
  Field fields_[static_cast<std::size_t>(Key::Unused)];
};

// The previous graph file read in pieces, as characters for the parser.
// It also checks that the bytes are UTF-8 and notes where each JSON string
// lies; the parser reads a string's closing quote last before it reports
// the string, so the place noted is the place of the string reported.
class PieceReader {
 public:
  explicit PieceReader(int fd) : fd_(fd) { fill(); }

  bool at_end() const { return pos_ == buf_.size(); }
  char peek() const { return buf_[pos_]; }

  void advance() {
    const char c = buf_[pos_];
    if (!in_string_) {
      if (c == '"') {
        in_string_ = true;
        string_start_ = base_ + pos_;
      }
    } else if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      last_string_ = {string_start_, base_ + pos_ + 1 - string_start_};
    }
    if (++pos_ == buf_.size()) fill();
  }

  const Span* last_string() const { return &last_string_; }
  // After the parse: the whole file was read, and it was UTF-8.
  bool sound() const { return !failed_ && pending_.empty(); }
  bool starts_with_bom() const { return starts_with_bom_; }

 private:
  void fill() {
    base_ += buf_.size();
    pos_ = 0;
    buf_.resize(1 << 20);
    ssize_t n;
    do n = ::read(fd_, buf_.data(), buf_.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      failed_ = true;
      n = 0;
    }
    buf_.resize(static_cast<std::size_t>(n));
    if (base_ == 0) starts_with_bom_ = std::string_view(buf_).starts_with("\xEF\xBB\xBF");
    check_utf8(buf_);
    if (n == 0) buf_.clear();
  }

  // A multi-byte character may be cut at the end of a piece: its first bytes
  // wait for the rest.
  void check_utf8(std::string_view piece) {
    if (failed_) return;
    if (!pending_.empty()) {
      const auto lead = static_cast<unsigned char>(pending_[0]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      const std::size_t take = std::min(need - pending_.size(), piece.size());
      pending_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (pending_.size() < need) return;  // the file ended, or the piece was tiny
      if (!text::is_valid_utf8(pending_)) failed_ = true;
      pending_.clear();
    }
    const std::size_t cut = complete_prefix(piece);
    if (!text::is_valid_utf8(piece.substr(0, cut))) failed_ = true;
    pending_.assign(piece.substr(cut));
  }

  // Length of `s` without a multi-byte character cut off at its end.
  static std::size_t complete_prefix(std::string_view s) {
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      const auto c = static_cast<unsigned char>(s[s.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back ? s.size() - back : s.size();
    }
    return s.size();
  }

  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  uint64_t base_ = 0;
  bool failed_ = false;
  bool starts_with_bom_ = false;
  std::string pending_;
  bool in_string_ = false;
  bool escaped_ = false;
  uint64_t string_start_ = 0;
  Span last_string_;
};

// The reader as an iterator pair for the parser: a cursor and the end.
class PieceCursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  explicit PieceCursor(PieceReader* r = nullptr) : r_(r) {}
  char operator*() const { return r_->peek(); }
  PieceCursor& operator++() {
    r_->advance();
    return *this;
  }
  bool operator==(const PieceCursor& end) const { return (r_ == nullptr || r_->at_end()) == (end.r_ == nullptr || end.r_->at_end()); }
  bool operator!=(const PieceCursor& end) const { return !(*this == end); }

 private:
  PieceReader* r_;
};

}  // namespace

PriorGraphFile::~PriorGraphFile() { ::close(fd_); }

std::string PriorGraphFile::content_at(uint64_t offset, uint64_t length) const {
  std::string raw(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, raw.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot read previous graph " + path_ + ": " + (n < 0 ? std::strerror(errno) : "file shrank"));
    got += static_cast<std::size_t>(n);
  }
  const auto value = nlohmann::json::parse(raw, nullptr, false);
  if (!value.is_string()) throw std::runtime_error("cannot read previous graph " + path_ + ": file changed");
  return value.get<std::string>();
}

ExistingNodes prior_file_nodes(std::string_view graph_text) {
  PriorNodesSax sax(nullptr, nullptr);
  const bool parsed = nlohmann::json::sax_parse(graph_text, &sax);
  return sax.take(parsed);
}

ExistingNodes read_prior_graph(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  auto file = std::make_shared<const PriorGraphFile>(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  PieceReader reader(fd);
  if (reader.starts_with_bom()) return {};
  PriorNodesSax sax(reader.last_string(), file);
  const bool parsed = nlohmann::json::sax_parse(PieceCursor(&reader), PieceCursor(), &sax);
  if (!reader.sound()) return {};
  return sax.take(parsed);
}

}  // namespace corvane::mapsmith
