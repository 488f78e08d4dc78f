#include "corvane/mapsmith/graph_layout.hpp"

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "corvane/common/json.hpp"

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
  w.key("line_start");
  w.value(e.line_start);
  w.key("line_end");
  w.value(e.line_end);
  w.key("body_hash");
  w.value(e.body_hash);
  w.key("confidence");
  w.value(e.confidence);
  w.key("path");
  w.value(e.path);
  w.end_object();
}

constexpr int64_t kNumber1 = 9000000001, kNumber2 = 9000000002, kNumber3 = 9000000003;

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

// A node kind's pieces. The keywords list sits between "size" and the next
// value: with items, `before_items` + items joined by `between_items` +
// `after_items`; without, `no_items` alone.
struct NodeLayout {
  Cut cut;  // with two keywords; pieces: ... [5] before_items, [6] between, [7] after_items ...
  std::string no_items;
};

enum : std::size_t { kBeforeItems = 5, kBetweenItems = 6, kAfterItems = 7 };

NodeLayout node_layout(Node probe, std::vector<std::string> markers) {
  // markers: id, kind, path, ext, size, then the values after the keywords.
  const std::vector<std::string> head(markers.begin(), markers.begin() + 5);
  const std::vector<std::string> tail(markers.begin() + 5, markers.end());
  NodeLayout l;
  std::vector<std::string> with_items = head;
  with_items.push_back(q("\x07"));
  with_items.push_back(q("\x08"));
  with_items.insert(with_items.end(), tail.begin(), tail.end());
  probe.keywords = {"\x07", "\x08"};
  l.cut = cut_twice(2, with_items, [&](json::JsonWriter& w) { write_node(w, probe); });
  probe.keywords.clear();
  std::vector<std::string> without = head;
  without.insert(without.end(), tail.begin(), tail.end());
  l.no_items = cut_twice(2, without, [&](json::JsonWriter& w) { write_node(w, probe); }).pieces[kBeforeItems];
  return l;
}

struct Layouts {
  NodeLayout file, symbol;
  Cut edge, entry;
};

const Layouts& layouts() {
  static const Layouts l = [] {
    Layouts m;
    Node f;
    f.id = "\x01";
    f.kind = "file";
    f.path = "\x02";
    f.ext = "\x03";
    f.size = kNumber1;
    f.content = "\x04";
    f.summary = "\x05";
    f.file_hash = "\x06";
    m.file = node_layout(f, {q(f.id), q(f.kind), q(f.path), q(f.ext), std::to_string(kNumber1), q(f.content),
                             q(f.summary), q(f.file_hash)});
    Node s;
    s.id = "\x01";
    s.kind = "\x09";  // anything but "file" is written with the symbol fields
    s.path = "\x02";
    s.ext = "\x03";
    s.size = kNumber1;
    s.symbol_type = "\x0a";
    s.name = "\x0b";
    s.line_start = kNumber2;
    s.line_end = kNumber3;
    s.body_hash = "\x0c";
    s.confidence = "\x0e";
    s.exported = false;
    m.symbol = node_layout(s, {q(s.id), q(s.kind), q(s.path), q(s.ext), std::to_string(kNumber1), q(s.symbol_type),
                               q(s.name), std::to_string(kNumber2), std::to_string(kNumber3), q(s.body_hash),
                               q(s.confidence), "false"});
    const EdgeRecord e{"\x01", "\x02", "\x03"};
    m.edge = cut_twice(2, {q(e.from), q(e.to), q(e.rel)}, [&](json::JsonWriter& w) { write_edge(w, e); });
    const SymbolEntry x{"\x01", kNumber1, kNumber2, "\x02", "\x03", "\x04"};
    m.entry = cut_twice(0, {q(x.id), std::to_string(kNumber1), std::to_string(kNumber2), q(x.body_hash),
                            q(x.confidence), q(x.path)},
                        [&](json::JsonWriter& w) { write_entry(w, x); });
    return m;
  }();
  return l;
}

// Each of `values` as a JSON string followed by its piece, pieces[first] on.
template <typename... Values>
void put_strings(std::string& out, const std::vector<std::string>& pieces, std::size_t first, const Values&... values) {
  ((json::append_string(out, values), out += pieces[first++]), ...);
}

// A later element's opening is the first one's after a separator.
std::string_view separator(const Cut& c) {
  const std::string_view later = c.pieces[0];
  if (!later.ends_with(c.open_first)) throw std::logic_error("record layout: no separator between elements");
  return later.substr(0, later.size() - c.open_first.size());
}

void put_keywords(std::string& out, const NodeLayout& l, const std::vector<std::string>& keywords) {
  if (keywords.empty()) {
    out += l.no_items;
    return;
  }
  out += l.cut.pieces[kBeforeItems];
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) out += l.cut.pieces[kBetweenItems];
    json::append_string(out, keywords[i]);
  }
  out += l.cut.pieces[kAfterItems];
}

// What every node starts with, up to its keywords.
void put_node_head(std::string& out, const NodeLayout& l, bool first, std::string_view id, std::string_view kind,
                   std::string_view path, std::string_view ext, int64_t size, const std::vector<std::string>& keywords) {
  const std::vector<std::string>& p = l.cut.pieces;
  out += first ? l.cut.open_first : p[0];
  put_strings(out, p, 1, id, kind, path, ext);
  put_int(out, size);
  put_keywords(out, l, keywords);
}

// A symbol node's fields after its keywords.
template <typename Symbol>
void put_symbol_tail(std::string& out, const Symbol& s) {
  const std::vector<std::string>& p = layouts().symbol.cut.pieces;
  put_strings(out, p, 8, s.symbol_type, s.name);
  put_int(out, s.line_start);
  out += p[10];
  put_int(out, s.line_end);
  out += p[11];
  put_strings(out, p, 12, s.body_hash, s.confidence);
  out += s.exported ? "true" : "false";
  out += p[14];
}

// An index entry up to its path, which comes last; returns the length of its key.
template <typename Symbol>
std::size_t put_entry_head(std::string& out, const Symbol& s, bool first) {
  const Cut& l = layouts().entry;
  out += first ? l.open_first : l.pieces[0];
  const std::size_t key_start = out.size();
  json::append_string(out, s.id);
  const std::size_t key_length = out.size() - key_start;
  out += l.pieces[1];
  put_int(out, s.line_start);
  out += l.pieces[2];
  put_int(out, s.line_end);
  out += l.pieces[3];
  put_strings(out, l.pieces, 4, s.body_hash, s.confidence);
  return key_length;
}

}  // namespace

void append_list_node(std::string& out, const Node& n, bool first) {
  if (n.kind != "file") {
    put_node_head(out, layouts().symbol, first, n.id, n.kind, n.path, n.ext, n.size, n.keywords);
    put_symbol_tail(out, n);
    return;
  }
  const NodeLayout& l = layouts().file;
  put_node_head(out, l, first, n.id, n.kind, n.path, n.ext, n.size, n.keywords);
  put_strings(out, l.cut.pieces, 8, n.content, n.summary, n.file_hash);
}

void FileSymbolText::lay_out(std::string_view file_id, std::string_view ext) {
  const std::vector<std::string>& p = layouts().symbol.cut.pieces;
  node_middle.assign(p[1]);
  json::append_string(node_middle, "symbol");
  node_middle += p[2];
  json::append_string(node_middle, file_id);
  node_middle += p[3];
  json::append_string(node_middle, ext);
  node_middle += p[4];
  entry_tail.clear();
  json::append_string(entry_tail, file_id);
  entry_tail += layouts().entry.pieces[6];
  const std::vector<std::string>& e = layouts().edge.pieces;
  edge_from.clear();
  json::append_string(edge_from, file_id);
  edge_from += e[1];
  edge_tail.assign(e[2]);
  json::append_string(edge_tail, "contains");
  edge_tail += e[3];
}

void append_list_symbol(std::string& out, const SymbolRecord& s, const FileSymbolText& file, bool first) {
  const NodeLayout& l = layouts().symbol;
  const std::vector<std::string>& p = l.cut.pieces;
  out += first ? l.cut.open_first : p[0];
  json::append_string(out, s.id);
  out += file.node_middle;
  put_int(out, s.line_end - s.line_start + 1);
  put_keywords(out, l, s.keywords);
  put_symbol_tail(out, s);
}

void append_contains_edge(std::string& out, std::string_view symbol_id, const FileSymbolText& file, bool first) {
  const Cut& l = layouts().edge;
  out += first ? l.open_first : l.pieces[0];
  out += file.edge_from;
  json::append_string(out, symbol_id);
  out += file.edge_tail;
}

void append_list_edge(std::string& out, std::string_view from, std::string_view to, std::string_view rel,
                      bool first) {
  const Cut& l = layouts().edge;
  out += first ? l.open_first : l.pieces[0];
  put_strings(out, l.pieces, 1, from, to, rel);
}

void append_list_edge(std::string& out, const EdgeRecord& e, bool first) {
  append_list_edge(out, e.from, e.to, e.rel, first);
}

std::size_t append_index_entry(std::string& out, const SymbolEntry& e, bool first) {
  const std::size_t key_length = put_entry_head(out, e, first);
  put_strings(out, layouts().entry.pieces, 6, e.path);
  return key_length;
}

std::size_t append_index_entry(std::string& out, const SymbolRecord& s, const FileSymbolText& file, bool first) {
  const std::size_t key_length = put_entry_head(out, s, first);
  out += file.entry_tail;
  return key_length;
}

std::string_view edge_separator() { return separator(layouts().edge); }
std::string_view entry_separator() { return separator(layouts().entry); }

}  // namespace corvane::mapsmith
