#include "corvane/mapsmith/graph_format/prior_graph.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "corvane/common/text/text.hpp"
#include "corvane/common/json/json_events.hpp"

namespace corvane::mapsmith {

using json::JsonIgnoreEvents;
using json::JsonSource;
using json::JsonSpan;
using json::read_json_events;

namespace {

// One value of a node key, as the reuse rules see it. The last of repeated
// keys counts, as it does for a parsed document.
struct Field {
  enum Kind { Missing, String, Integer, Strings, Other } kind = Missing;
  std::string text = {};
  int64_t number = 0;
  std::vector<std::string> list = {};
  JsonSpan span = {};
};

// The keys of a file node, as named in the node fields.
enum class Key {
#define MESHLORE_NODE_EACH_X(name, type) name,
  MESHLORE_NODE_COMMON_FIELDS MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
      Unused
};

Key key_of(std::string_view k) {
  static constexpr std::pair<std::string_view, Key> kKeys[] = {
#define MESHLORE_NODE_EACH_X(name, type) {#name, Key::name},
      MESHLORE_NODE_COMMON_FIELDS MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
  };
  for (const auto& [name, key] : kKeys)
    if (name == k) return key;
  return Key::Unused;
}

// A field's value by its type: the type the reuse rules want, or absent.
void take_field(std::optional<std::string>& out, Field& f) {
  if (f.kind == Field::String) out = std::move(f.text);
}
void take_field(std::optional<int64_t>& out, Field& f) {
  if (f.kind == Field::Integer) out = f.number;
}
void take_field(std::optional<std::vector<std::string>>& out, Field& f) {
  if (f.kind == Field::Strings) out = std::move(f.list);
}

// Events of the whole document, keeping the file nodes of its last "nodes"
// list. The rules are those of a parsed document: the text must be a JSON
// object whose "nodes" is a list of objects; a file node without "id" spoils
// the whole list; nodes of another kind, or whose id is not text, are passed
// over; a later node with the same id wins.
class PriorNodesSax : public JsonIgnoreEvents {
 public:
  // With a `file`, contents stay there and only their places are kept;
  // without one they are kept as text.
  explicit PriorNodesSax(std::shared_ptr<const PriorGraphFile> file) : file_(std::move(file)) {}

  // The file nodes, or nothing when the document breaks a rule.
  ExistingNodes take(bool parsed) {
    if (!parsed || !top_is_object_ || list_ != List::Array) return {};
    return std::move(nodes_);
  }

  void null() { scalar(Field::Other); }
  void boolean(bool) { scalar(Field::Other); }
  void number_integer(int64_t n) { scalar(Field::Integer, n); }
  void number_unsigned(uint64_t n) { scalar(Field::Integer, static_cast<int64_t>(n)); }
  void number_float(double, std::string_view) { scalar(Field::Other); }

  // Only node fields and keywords are read as text; a content that stays
  // in the file is only checked.
  bool wants_text() const {
    if (depth_ == 4) return in_keywords_;
    return depth_ == 3 && in_node_ && key_ != Key::Unused && !(key_ == Key::content && file_);
  }

  void string(std::string& s, JsonSpan where) {
    if (depth_ == 4 && in_keywords_) {
      // Copies into the room of earlier nodes' keywords: the reader's buffer
      // keeps its own.
      if (keyword_count_ < keywords_.size()) keywords_[keyword_count_].assign(s);
      else keywords_.emplace_back(s);
      ++keyword_count_;
      return;
    }
    if (depth_ != 3 || !in_node_) return scalar(Field::Other);
    Field* f = slot();
    if (!f) return;
    f->kind = Field::String;
    if (key_ == Key::content && file_) f->span = where;
    else f->text.assign(s);
  }

  void start_object() { open(true); }
  void start_array() { open(false); }
  void end_object() { close(); }
  void end_array() { close(); }

  void key(std::string& k) {
    if (depth_ == 1) top_key_nodes_ = k == "nodes";
    else if (depth_ == 3 && in_node_) key_ = key_of(k);
  }

 private:
  enum class List { None, Array, Spoiled };

  // A value that opens no container, at the current depth.
  void scalar(Field::Kind kind, int64_t number = 0) {
    if (depth_ == 0) top_is_object_ = false;
    else if (depth_ == 1 && top_key_nodes_) start_list(false);
    else if (depth_ == 2 && in_nodes_) list_ = List::Spoiled;
    else if (depth_ == 3 && in_node_) set(kind, number);
    else if (depth_ == 4 && in_keywords_) keywords_ok_ = false;
  }

  void open(bool object) {
    if (depth_ == 0) {
      top_is_object_ = object;
    } else if (depth_ == 1 && top_key_nodes_) {
      start_list(!object);
    } else if (depth_ == 2 && in_nodes_) {
      if (!object) list_ = List::Spoiled;
      in_node_ = object && list_ == List::Array;
      if (in_node_)
        for (Field& f : fields_) f.kind = Field::Missing;
    } else if (depth_ == 3 && in_node_) {
      in_keywords_ = !object && key_ == Key::keywords;
      if (in_keywords_) {
        keyword_count_ = 0;
        keywords_ok_ = true;
      } else {
        set(Field::Other);
      }
    } else if (depth_ == 4 && in_keywords_) {
      keywords_ok_ = false;
    }
    ++depth_;
  }

  void close() {
    --depth_;
    if (depth_ == 1) {
      in_nodes_ = false;
    } else if (depth_ == 2 && in_node_) {
      in_node_ = false;
      end_node();
    } else if (depth_ == 3 && in_keywords_) {
      in_keywords_ = false;
      if (!keywords_ok_) {
        set(Field::Other);
      } else if (Field* f = slot()) {
        f->kind = Field::Strings;
        f->list.swap(keywords_);
        f->list.resize(keyword_count_);
      }
    }
  }

  // A new "nodes" value: it replaces whatever an earlier one gave.
  void start_list(bool is_array) {
    nodes_.clear();
    list_ = is_array ? List::Array : List::None;
    in_nodes_ = is_array;
  }

  // The field of the current key; each keeps its room from node to node.
  Field* slot() { return key_ == Key::Unused ? nullptr : &fields_[static_cast<std::size_t>(key_)]; }

  void set(Field::Kind kind, int64_t number = 0) {
    if (Field* f = slot()) {
      f->kind = kind;
      f->number = number;
    }
  }

  Field& field(Key k) { return fields_[static_cast<std::size_t>(k)]; }

  void end_node() {
    const Field& kind = field(Key::kind);
    if (kind.kind != Field::String || kind.text != "file") return;
    const Field& id = field(Key::id);
    if (id.kind == Field::Missing) {
      list_ = List::Spoiled;
      return;
    }
    if (id.kind != Field::String) return;  // can never equal a file id
    PriorNode p;
#define MESHLORE_NODE_EACH_X(name, type) take_field(p.name, field(Key::name));
    MESHLORE_NODE_COMMON_FIELDS
    MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
    if (const Field& content = field(Key::content); content.kind == Field::String && file_) {
      // The content stays in the file: only its place is kept.
      p.content.reset();
      p.content_source = file_;
      p.content_offset = content.span.offset;
      p.content_length = content.span.length;
    }
    const std::string node_id = *p.id;
    nodes_.insert_or_assign(node_id, std::move(p));
  }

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
  std::size_t keyword_count_ = 0;
  Key key_ = Key::Unused;
  Field fields_[static_cast<std::size_t>(Key::Unused)];
};

// The one string of a JSON text.
struct OnlyString : JsonIgnoreEvents {
  bool wants_text() const { return true; }
  void string(std::string& s, JsonSpan) {
    text = std::move(s);
    found = true;
  }
  std::string text;
  bool found = false;
};

// Length of `s` without a multi-byte character cut off at its end.
std::size_t complete_prefix(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? s.size() - back : s.size();
  }
  return s.size();
}

// Whether the bytes from the reader's place to the end of the file are UTF-8;
// a character cut between pieces waits for the rest.
bool rest_is_utf8(JsonSource& src) {
  std::string pending;
  do {
    pending.append(src.cur(), src.lim());
    const std::size_t cut = complete_prefix(pending);
    if (!text::is_valid_utf8(std::string_view(pending).substr(0, cut))) return false;
    pending.erase(0, cut);
    src.set_cur(src.lim());
  } while (src.more());
  return !src.failed() && text::is_valid_utf8(pending);
}

}  // namespace

PriorGraphFile::~PriorGraphFile() { ::close(fd_); }

std::string PriorGraphFile::content_at(uint64_t offset, uint64_t length) const {
  std::string raw(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, raw.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error("cannot read previous graph " + path_ + ": " +
                               (n < 0 ? std::strerror(errno) : "file shrank"));
    got += static_cast<std::size_t>(n);
  }
  JsonSource src(raw);
  OnlyString value;
  if (raw.empty() || raw[0] != '"' || !read_json_events(src, value) || !value.found)
    throw std::runtime_error("cannot read previous graph " + path_ + ": file changed");
  return std::move(value.text);
}

ExistingNodes prior_file_nodes(std::string_view graph_text) {
  JsonSource src(graph_text);
  PriorNodesSax sax(nullptr);
  const bool parsed = read_json_events(src, sax);
  return sax.take(parsed);
}

ExistingNodes read_prior_graph(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  auto file = std::make_shared<const PriorGraphFile>(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  JsonSource src(fd);
  // The text must be UTF-8 without a byte-order mark. A parse checks every
  // byte up to the end of the value (strings as UTF-8, all else as ASCII),
  // so only the mark, which a parse skips, and what follows a NUL that ends
  // the value are left to check.
  if (src.starts_with("\xEF\xBB\xBF")) return {};
  PriorNodesSax sax(file);
  const bool parsed = read_json_events(src, sax);
  if (parsed && !rest_is_utf8(src)) return {};
  return sax.take(parsed);
}

}  // namespace corvane::mapsmith
