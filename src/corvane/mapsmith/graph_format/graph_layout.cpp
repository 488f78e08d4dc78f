#include "corvane/mapsmith/graph_format/graph_layout.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "corvane/common/json/json.hpp"

namespace corvane::mapsmith {

namespace {

// A writer placed where the documents' own writers are when they write a
// list's elements: inside the graph's "nodes" or "edges" list (indented),
// or inside the index object (one line).
json::JsonWriter nested_writer(std::string& out, int indent) {
  json::JsonWriter w(out, indent);
  w.begin_object();
  if (indent > 0) {
    w.key("");
    w.begin_array();
  }
  out.clear();
  return w;
}

// The fixed text of a probe record, cut at its values: a probe's values
// are markers that no fixed text holds (control characters, ten-digit
// numbers), so piece i is what comes before value i and the last piece what
// follows the last value.
std::vector<std::string> cut_at(std::string_view text, const std::vector<std::string>& markers) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (const std::string& m : markers) {
    const std::size_t found = text.find(m, at);
    if (found == std::string_view::npos) throw std::logic_error("record layout: a probe value is missing");
    pieces.emplace_back(text.substr(at, found - at));
    at = found + m.size();
  }
  pieces.emplace_back(text.substr(at));
  return pieces;
}

std::string q(std::string_view s) { return json::quote(s); }

// An index entry as the generic JSON writer lays it out: the member "id": {...}.
void write_entry(json::JsonWriter& w, const SymbolEntry& e) {
  w.key(e.id);
  w.begin_object();
#define MESHLORE_INDEX_EACH_X(name, type) \
  w.key(#name);                           \
  w.value(e.name);
  MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
  w.end_object();
}

// Every field of an index entry by its place in the entry.
enum class IndexField : std::size_t {
#define MESHLORE_INDEX_EACH_X(name, type) name,
  MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
      count
};

constexpr int64_t kNumber1 = 9000000001;

// Pieces of a record written twice in a row: the first element and a later
// one differ only in what comes before the first value.
struct Cut {
  std::string open_first;
  std::vector<std::string> pieces;  // pieces[0] is a later element's opening
};

template <typename Write>
Cut cut_twice(int indent, const std::vector<std::string>& markers, Write&& write) {
  std::string out;
  json::JsonWriter w = nested_writer(out, indent);
  write(w);
  const std::size_t first_end = out.size();
  write(w);
  Cut c;
  c.open_first = cut_at(std::string_view(out).substr(0, first_end), markers).front();
  c.pieces = cut_at(std::string_view(out).substr(first_end), markers);
  return c;
}

void put_int(std::string& out, int64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

using node_schema::Field;

// A value of each field type as a probe holds it, and the text it is written
// as: each probe value is a marker of its own, told apart by `n`.
void probe_value(std::string& v, std::string& marker, int n) {
  v = {static_cast<char>(0x10 + n % 16), static_cast<char>(0x10 + n / 16)};
  marker = q(v);
}
void probe_value(int64_t& v, std::string& marker, int n) {
  v = kNumber1 + n;
  marker = std::to_string(v);
}
void probe_value(bool& v, std::string& marker, int) {
  v = false;
  marker = "false";
}
void probe_value(std::vector<std::string>& v, std::string& marker, int) {
  v = {"\x07", "\x08"};  // cut at each item; see put_keywords
  marker.clear();
}

// A node kind's pieces, named by field: what follows each field's value up to
// the next one's (after the last, the node's end). The keywords list has its
// own: with items, `before_items` + items joined by `between_items` +
// `after_items` (up to the next value); without, `no_items` alone. Both
// start right after the value before the list.
struct NodeLayout {
  std::string open_first, open_later;  // before the first value
  std::string after[node_schema::kFieldCount];
  std::string before_items, between_items, after_items, no_items;
};

// The layout of a node of `kind` ("file", or any other for a symbol node),
// cut out of the generic writer's text of a probe node.
NodeLayout node_layout(std::string_view kind) {
  Node probe;
  std::vector<std::string> markers;
  std::vector<Field> fields;  // the field of each marker; keywords stands for its two items
  int n = 0;
  const auto add = [&](auto& value, Field f) {
    std::string marker;
    probe_value(value, marker, n++);
    if (f == Field::keywords) {
      markers.push_back(q(probe.keywords[0]));
      markers.push_back(q(probe.keywords[1]));
      fields.push_back(f);
      fields.push_back(f);
    } else {
      markers.push_back(std::move(marker));
      fields.push_back(f);
    }
  };
#define MESHLORE_NODE_EACH_X(name, type) add(probe.name, Field::name);
  MESHLORE_NODE_FIELDS_OF_KIND(kind == "file")
#undef MESHLORE_NODE_EACH_X
  probe.kind = std::string(kind);
  markers[static_cast<std::size_t>(Field::kind)] = q(kind);

  NodeLayout l;
  const Cut with = cut_twice(2, markers, [&](json::JsonWriter& w) { write_node(w, probe); });
  l.open_first = with.open_first;
  l.open_later = with.pieces[0];
  // pieces[i + 1] follows marker i.
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const std::string& next = with.pieces[i + 1];
    if (fields[i] != Field::keywords) {
      l.after[static_cast<std::size_t>(fields[i])] = next;
    } else if (i + 1 < markers.size() && fields[i + 1] == Field::keywords) {
      l.before_items = with.pieces[i];
      l.between_items = next;
    } else {
      l.after_items = next;
    }
  }
  // The value before the list ends where the list begins.
  const std::size_t kw = std::find(fields.begin(), fields.end(), Field::keywords) - fields.begin();
  l.after[static_cast<std::size_t>(fields[kw - 1])].clear();

  probe.keywords.clear();
  std::vector<std::string> without;
  for (std::size_t i = 0; i < markers.size(); ++i)
    if (fields[i] != Field::keywords) without.push_back(markers[i]);
  l.no_items = cut_twice(2, without, [&](json::JsonWriter& w) { write_node(w, probe); }).pieces[kw];
  return l;
}

// A value of an index entry's probe, viewed in `texts` (reserved for all
// of them), and its marker: as a node probe's, told apart by `n`.
void probe_entry_value(std::string_view& v, std::vector<std::string>& markers, std::vector<std::string>& texts,
                       int n) {
  std::string marker;
  probe_value(texts.emplace_back(), marker, n);
  v = texts.back();
  markers.push_back(std::move(marker));
}
void probe_entry_value(int64_t& v, std::vector<std::string>& markers, std::vector<std::string>&, int n) {
  std::string marker;
  probe_value(v, marker, n);
  markers.push_back(std::move(marker));
}

// An edge's pieces, named by what each follows.
struct EdgeLayout {
  std::string open_first, open_later;
  std::string after_from, after_to, after_rel;
};

// An index entry's pieces, the same way; `after` by field.
struct EntryLayout {
  std::string open_first, open_later, after_id;
  std::string after[static_cast<std::size_t>(IndexField::count)];
};

struct Layouts {
  NodeLayout file, symbol;
  EdgeLayout edge;
  EntryLayout entry;
};

const Layouts& layouts() {
  static const Layouts l = [] {
    Layouts m;
    m.file = node_layout("file");
    m.symbol = node_layout("symbol");
    const EdgeRecord e{"\x01", "\x02", "\x03"};
    const Cut edge = cut_twice(2, {q(e.from), q(e.to), q(e.rel)}, [&](json::JsonWriter& w) { write_edge(w, e); });
    m.edge = {edge.open_first, edge.pieces[0], edge.pieces[1], edge.pieces[2], edge.pieces[3]};
    SymbolEntry x{"\x01"};
    std::vector<std::string> texts;  // what the probe's text values view
    texts.reserve(static_cast<std::size_t>(IndexField::count));
    std::vector<std::string> markers{q(x.id)};
    int n = 1;
#define MESHLORE_INDEX_EACH_X(name, type) probe_entry_value(x.name, markers, texts, n++);
    MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
    const Cut entry = cut_twice(0, markers, [&](json::JsonWriter& w) { write_entry(w, x); });
    m.entry.open_first = entry.open_first;
    m.entry.open_later = entry.pieces[0];
    m.entry.after_id = entry.pieces[1];
    for (std::size_t i = 0; i < static_cast<std::size_t>(IndexField::count); ++i)
      m.entry.after[i] = entry.pieces[i + 2];
    return m;
  }();
  return l;
}

// A later element's opening is the first one's after a separator.
std::string_view separator(std::string_view open_first, std::string_view open_later) {
  if (!open_later.ends_with(open_first)) throw std::logic_error("record layout: no separator between elements");
  return open_later.substr(0, open_later.size() - open_first.size());
}

const std::string& after(const NodeLayout& l, Field f) { return l.after[static_cast<std::size_t>(f)]; }

void put_keywords(std::string& out, const NodeLayout& l, const std::vector<std::string>& keywords) {
  if (keywords.empty()) {
    out += l.no_items;
    return;
  }
  out += l.before_items;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) out += l.between_items;
    json::append_string(out, keywords[i]);
  }
  out += l.after_items;
}

// One field's value, as the generic writer writes its type.
void put_value(std::string& out, const NodeLayout&, std::string_view s) { json::append_string(out, s); }
void put_value(std::string& out, const NodeLayout&, int64_t n) { put_int(out, n); }
void put_value(std::string& out, const NodeLayout&, bool b) { out += b ? "true" : "false"; }
void put_value(std::string& out, const NodeLayout& l, const std::vector<std::string>& list) {
  put_keywords(out, l, list);
}

// A symbol node's own fields, after its keywords.
template <typename Symbol>
void put_symbol_tail(std::string& out, const Symbol& s) {
  const NodeLayout& l = layouts().symbol;
#define MESHLORE_NODE_EACH_X(name, type) \
  put_value(out, l, s.name);             \
  out += after(l, Field::name);
  MESHLORE_NODE_SYMBOL_FIELDS
#undef MESHLORE_NODE_EACH_X
}

void put_entry_value(std::string& out, std::string_view s) { json::append_string(out, s); }
void put_entry_value(std::string& out, int64_t n) { put_int(out, n); }

// An index entry of a symbol; returns the length of its key. A symbol record
// lacks only what its file gives, the path: that comes as `quoted_path`.
template <typename Symbol>
std::size_t put_entry(std::string& out, const Symbol& s, std::string_view quoted_path, bool first) {
  const EntryLayout& l = layouts().entry;
  out += first ? l.open_first : l.open_later;
  const std::size_t key_start = out.size();
  json::append_string(out, s.id);
  const std::size_t key_length = out.size() - key_start;
  out += l.after_id;
#define MESHLORE_INDEX_EACH_X(name, type)                                    \
  if constexpr (requires { s.name; }) {                                      \
    put_entry_value(out, s.name);                                            \
  } else {                                                                   \
    static_assert(sizeof(Symbol) > 0 && std::string_view(#name) == "path"); \
    out += quoted_path;                                                      \
  }                                                                          \
  out += l.after[static_cast<std::size_t>(IndexField::name)];
  MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
  return key_length;
}

}  // namespace

void append_list_node(std::string& out, const Node& n, bool first) {
  const bool file = n.kind == "file";
  const NodeLayout& l = file ? layouts().file : layouts().symbol;
  out += first ? l.open_first : l.open_later;
#define MESHLORE_NODE_EACH_X(name, type) \
  put_value(out, l, n.name);             \
  out += after(l, Field::name);
  MESHLORE_NODE_FIELDS_OF_KIND(file)
#undef MESHLORE_NODE_EACH_X
}

void FileSymbolText::lay_out(std::string_view file_id, std::string_view ext) {
  const NodeLayout& l = layouts().symbol;
  node_middle.assign(after(l, Field::id));
  json::append_string(node_middle, "symbol");
  node_middle += after(l, Field::kind);
  json::append_string(node_middle, file_id);
  node_middle += after(l, Field::path);
  json::append_string(node_middle, ext);
  node_middle += after(l, Field::ext);
  quoted_path.clear();
  json::append_string(quoted_path, file_id);
  const EdgeLayout& e = layouts().edge;
  edge_from.clear();
  json::append_string(edge_from, file_id);
  edge_from += e.after_from;
  edge_tail.assign(e.after_to);
  json::append_string(edge_tail, "contains");
  edge_tail += e.after_rel;
}

void append_list_symbol(std::string& out, const SymbolRecord& s, const FileSymbolText& file, bool first) {
  const NodeLayout& l = layouts().symbol;
  out += first ? l.open_first : l.open_later;
  json::append_string(out, s.id);
  out += file.node_middle;
  put_int(out, s.line_end - s.line_start + 1);
  out += after(l, Field::size);
  put_keywords(out, l, s.keywords);
  out += after(l, Field::keywords);
  put_symbol_tail(out, s);
}

void append_contains_edge(std::string& out, std::string_view symbol_id, const FileSymbolText& file, bool first) {
  const EdgeLayout& l = layouts().edge;
  out += first ? l.open_first : l.open_later;
  out += file.edge_from;
  json::append_string(out, symbol_id);
  out += file.edge_tail;
}

void append_list_edge(std::string& out, std::string_view from, std::string_view to, std::string_view rel,
                      bool first) {
  const EdgeLayout& l = layouts().edge;
  out += first ? l.open_first : l.open_later;
  json::append_string(out, from);
  out += l.after_from;
  json::append_string(out, to);
  out += l.after_to;
  json::append_string(out, rel);
  out += l.after_rel;
}

void append_list_edge(std::string& out, const EdgeRecord& e, bool first) {
  append_list_edge(out, e.from, e.to, e.rel, first);
}

std::size_t append_index_entry(std::string& out, const SymbolEntry& e, bool first) {
  return put_entry(out, e, {}, first);
}

std::size_t append_index_entry(std::string& out, const Node& n, bool first) { return put_entry(out, n, {}, first); }

std::size_t append_index_entry(std::string& out, const SymbolRecord& s, const FileSymbolText& file, bool first) {
  return put_entry(out, s, file.quoted_path, first);
}

std::string_view node_separator() {
  // File and symbol nodes share the list, so they open alike.
  return separator(layouts().file.open_first, layouts().file.open_later);
}
std::string_view edge_separator() { return separator(layouts().edge.open_first, layouts().edge.open_later); }
std::string_view entry_separator() { return separator(layouts().entry.open_first, layouts().entry.open_later); }

}  // namespace corvane::mapsmith
