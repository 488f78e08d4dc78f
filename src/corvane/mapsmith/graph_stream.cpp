#include "corvane/mapsmith/graph_stream.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "corvane/common/files.hpp"
#include "corvane/common/json.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/spool.hpp"
#include "corvane/mapsmith/graph_layout.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::mapsmith {

namespace {

// Where one element's text lies in a spool.
struct Place {
  uint64_t offset;
  uint32_t length;
  uint32_t key_length;
};

// The places of a list's elements, in blocks that never move. One growing
// array of millions of places copied itself at every doubling and took a
// page fault for every fresh page, twice; blocks of huge pages take few.
class PlaceLog {
 public:
  PlaceLog() = default;
  PlaceLog(const PlaceLog&) = delete;
  PlaceLog& operator=(const PlaceLog&) = delete;
  ~PlaceLog() {
    for (Place* b : blocks_) ::munmap(b, kBlockBytes);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Place& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }

  void push_back(const Place& p) {
    if (size_ % kPerBlock == 0) blocks_.push_back(allocate());
    blocks_.back()[size_ % kPerBlock] = p;
    ++size_;
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Place);

  static Place* allocate() {
    void* p = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, kBlockBytes, MADV_HUGEPAGE);
#endif
    return static_cast<Place*>(p);
  }

  std::vector<Place*> blocks_;
  std::size_t size_ = 0;
};

// A 64-bit hash of a key for the lists' repeat checks, sixteen bytes a step
// folded through a 128-bit product. Any hash serves, as equal hashes are
// confirmed against the text; this one costs about half of what std::hash does on keys
// of a hundred bytes. The constants have bytes above 0x7F, so no word of
// the (ASCII) JSON text cancels one to zero and wipes the state.
__extension__ using Wide = unsigned __int128;

uint64_t key_hash(std::string_view key) {
  constexpr uint64_t k0 = 0xa0761d6478bd642f, k1 = 0xe7037ed1a0b428db, k2 = 0x8ebc6af09c88c6e3;
  const auto fold = [](uint64_t a, uint64_t b) {
    const Wide r = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  };
  const auto word = [](const char* q) {
    uint64_t v;
    std::memcpy(&v, q, 8);
    return v;
  };
  const auto half = [](const char* q) {
    uint32_t v;
    std::memcpy(&v, q, 4);
    return uint64_t{v};
  };
  const char* p = key.data();
  std::size_t n = key.size();
  uint64_t h = fold(n ^ k0, k2);
  for (; n > 16; p += 16, n -= 16) h = fold(word(p) ^ k1, word(p + 8) ^ h ^ k2);
  // The last one to sixteen bytes, as two words that may overlap.
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    a = word(p);
    b = word(p + n - 8);
  } else if (n >= 4) {
    a = half(p);
    b = half(p + n - 4);
  } else if (n > 0) {
    a = uint64_t{static_cast<unsigned char>(p[0])} << 16 | uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
        static_cast<unsigned char>(p[n - 1]);
  }
  return fold(a ^ k1, b ^ h ^ k2) ^ fold(h ^ k0, n ^ k1);
}

// The elements of one JSON list (or members of one object) in first-seen
// order of their keys, spooled as text. An element whose key came before is
// dropped, or, with `keep_last`, its text takes the earlier one's place.
// Only a hash per key is held; a hash that matches is confirmed against the
// spooled text.
//
// Keys are looked up within their group, a part of the key (an edge's
// source file, a symbol id's file part), so equal keys always meet in one
// group. A scanned file brings one group, whose small table stays in cache
// while its keys go in; one table for all keys of a large project had each
// look-up miss the cache and the address translation.
class KeyedList {
 public:
  KeyedList(const std::string& dir, std::string_view separator, bool keep_last)
      : spool_(dir), separator_(separator), keep_last_(keep_last) {}

  // `text` is the element as laid out first in its list. Its key is its
  // first `key_length` bytes: the whole text, or a quoted JSON string, which
  // ends where it ends, so a longer key never matches it by prefix. `group`
  // is taken from the key: equal keys have equal groups.
  struct Piece {
    std::size_t offset;
    std::size_t length;
    std::size_t key_length;
    std::string_view group;
  };

  // The elements `pieces` of `texts`, in order.
  void put_all(std::string_view texts, const std::vector<Piece>& pieces) {
    Group* group = nullptr;
    std::string_view group_name;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (group == nullptr || p.group != group_name) {
        group = &group_for(p.group);
        group_name = p.group;
        // A group's keys come together (a file's edges, a file's symbols):
        // its table is made large enough for them at once.
        std::size_t run = 1;
        while (i + run < pieces.size() && pieces[i + run].group == group_name) ++run;
        make_room(*group, run);
      }
      put(*group, texts.substr(p.offset, p.length), p.key_length);
    }
  }

 private:
  // Open addressing; `place` is the element's position plus one, 0 a free slot.
  struct Slot {
    uint64_t hash;
    uint32_t place;
  };
  struct Group {
    std::vector<Slot> slots;
    std::size_t size = 0;
  };

  Group& group_for(std::string_view name) {
    const auto [it, fresh] = group_index_.try_emplace(std::string(name), static_cast<uint32_t>(groups_.size()));
    if (fresh) groups_.emplace_back();
    return groups_[it->second];
  }

  static Slot* find(std::vector<Slot>& slots, uint64_t hash) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
      if (slots[at].place == 0 || slots[at].hash == hash) return &slots[at];
  }

  // Room in `g` for `more` keys, the table kept at most three quarters full.
  static void make_room(Group& g, std::size_t more) {
    std::size_t want = g.slots.empty() ? 8 : g.slots.size();
    while ((g.size + more) * 4 > want * 3) want *= 2;
    if (want == g.slots.size()) return;
    std::vector<Slot> slots(want, Slot{0, 0});
    for (const Slot& s : g.slots)
      if (s.place != 0) *find(slots, s.hash) = s;
    g.slots.swap(slots);
  }

  // The position held for `hash` in `g` and false, or `position` newly held and true.
  static std::pair<uint32_t, bool> try_emplace(Group& g, uint64_t hash, uint32_t position) {
    make_room(g, 1);
    Slot* slot = find(g.slots, hash);
    if (slot->place != 0) return {slot->place - 1, false};
    *slot = Slot{hash, position + 1};
    ++g.size;
    return {position, true};
  }

  void put(Group& group, std::string_view text, std::size_t key_length) {
    const std::string_view key = text.substr(0, key_length);
    const auto index = static_cast<uint32_t>(at_.size());
    std::optional<uint32_t> earlier;
    const auto [first, fresh] = try_emplace(group, key_hash(key), index);
    if (!fresh) {
      if (same_key(at_[first], key)) {
        earlier = first;
      } else {
        const auto [other, other_fresh] = colliding_.try_emplace(std::string(key), index);
        if (!other_fresh) earlier = other->second;
      }
    }
    if (earlier) {
      if (keep_last_) {
        latest_[*earlier] = {spool_.size(), static_cast<uint32_t>(text.size()), 0};
        spool_.append(text);
      }
      return;
    }
    if (!at_.empty()) spool_.append(separator_);
    at_.push_back({spool_.size(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(key_length)});
    spool_.append(text);
  }

 public:
  std::size_t size() const { return at_.size(); }

  // The elements with their separators, in place of a list's inner text.
  void copy_to(files::AtomicWriter& file) {
    uint64_t run_start = 0, run_end = 0;
    const auto end_run = [&] {
      if (run_end > run_start) spool_.copy_to(file, run_start, run_end - run_start);
      run_start = run_end = 0;
    };
    for (uint32_t i = 0; i < at_.size(); ++i) {
      const Place& p = at_[i];
      const auto later = latest_.find(i);
      if (later == latest_.end()) {
        const uint64_t from = i == 0 ? p.offset : p.offset - separator_.size();
        if (from != run_end || run_end == 0) {
          end_run();
          run_start = from;
        }
        run_end = p.offset + p.length;
        continue;
      }
      end_run();
      spool_.read(later->second.offset, later->second.length, scratch_);
      if (i > 0) scratch_.insert(0, separator_);
      file.write(scratch_);
    }
    end_run();
  }

 private:
  bool same_key(const Place& p, std::string_view key) {
    if (p.key_length != key.size()) return false;
    spool_.read(p.offset, key.size(), scratch_);
    return scratch_ == key;
  }

  files::Spool spool_;
  std::string separator_;
  bool keep_last_;
  PlaceLog at_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, uint32_t> group_index_;
  std::unordered_map<std::string, uint32_t> colliding_;  // keys whose hash an earlier key had
  std::unordered_map<uint32_t, Place> latest_;
  std::string scratch_;
};

// A symbol id's group: its file part, before the first "::".
std::string_view id_group(std::string_view id) { return id.substr(0, id.find("::")); }

}  // namespace

struct GraphStream::Impl {
  explicit Impl(const std::string& dir)
      : nodes(dir), edges(dir, edge_separator(), false), index(dir, entry_separator(), true) {}

  files::Spool nodes;
  KeyedList edges;
  KeyedList index;
  std::string edge_text, index_text;
  int64_t node_count = 0;
  int64_t symbol_count = 0;
  std::vector<KeyedList::Piece> pieces;
  FileSymbolText file_text;  // of the file whose symbols are being added

  // Nodes are made straight in the spool's buffer, with their separators.
  // Edges and index entries are made without one, each the first of its
  // list: which of them stay, and so where separators go, is known only when
  // they are copied out.
  std::string& begin_nodes() {
    index_text.clear();
    pieces.clear();
    return nodes.tail();
  }
  void put_node(std::string& node_text, const Node& n) {
    append_list_node(node_text, n, node_count == 0);
    ++node_count;
    if (n.kind != "symbol") return;
    ++symbol_count;
    const std::size_t start = index_text.size();
    const std::size_t key_length = append_index_entry(index_text, n, true);
    pieces.push_back({start, index_text.size() - start, key_length, id_group(n.id)});
  }
  void put_symbol(std::string& node_text, const SymbolRecord& s) {
    append_list_symbol(node_text, s, file_text, node_count == 0);
    ++node_count;
    ++symbol_count;
    const std::size_t start = index_text.size();
    const std::size_t key_length = append_index_entry(index_text, s, file_text, true);
    pieces.push_back({start, index_text.size() - start, key_length, id_group(s.id)});
  }
  void end_nodes() {
    nodes.tail_done();
    index.put_all(index_text, pieces);
    edge_text.clear();
    pieces.clear();
  }
  void put_edge(std::string_view from, std::string_view to, std::string_view rel) {
    const std::size_t start = edge_text.size();
    append_list_edge(edge_text, from, to, rel, true);
    pieces.push_back({start, edge_text.size() - start, edge_text.size() - start, from});
  }
  void put_contains_edge(std::string_view file_id, std::string_view symbol_id) {
    const std::size_t start = edge_text.size();
    append_contains_edge(edge_text, symbol_id, file_text, true);
    pieces.push_back({start, edge_text.size() - start, edge_text.size() - start, file_id});
  }
  void end_edges() { edges.put_all(edge_text, pieces); }
};

GraphStream::GraphStream(const std::string& dir) : impl_(std::make_unique<Impl>(dir)) {}
GraphStream::~GraphStream() = default;

void GraphStream::add(const std::vector<Node>& nodes, const std::vector<EdgeRecord>& edges) {
  Impl& m = *impl_;
  std::string& node_text = m.begin_nodes();
  for (const auto& n : nodes) m.put_node(node_text, n);
  m.end_nodes();
  for (const auto& e : edges) m.put_edge(e.from, e.to, e.rel);
  m.end_edges();
}

void GraphStream::add(const ScannedFile& file) {
  Impl& m = *impl_;
  std::string& node_text = m.begin_nodes();
  m.put_node(node_text, file.file);
  if (!file.symbols.empty()) m.file_text.lay_out(file.id, file.ext);
  for (const auto& s : file.symbols) m.put_symbol(node_text, s);
  m.end_nodes();
  for (const auto& e : file.relations) m.put_edge(e.from, e.to, e.rel);
  for (const auto& s : file.symbols) m.put_contains_edge(file.id, s.id);
  m.end_edges();
}

InfoGraph GraphStream::header(const std::string& root) const {
  InfoGraph g;
  g.root = root;
  g.node_count = impl_->node_count;
  g.edge_count = static_cast<int64_t>(impl_->edges.size());
  g.symbol_count = impl_->symbol_count;
  g.file_count = impl_->node_count - impl_->symbol_count;
  return g;
}

std::size_t GraphStream::index_size() const { return impl_->index.size(); }

void GraphStream::write_graph(const std::string& path, const std::string& root, std::optional<bool> ast_mode) {
  files::AtomicWriter file(path);
  write_graph(file, root, ast_mode);
  file.commit();
}

void GraphStream::write_graph(files::AtomicWriter& out_file, const std::string& root, std::optional<bool> ast_mode) {
  Impl& m = *impl_;
  const auto spliced = [](std::size_t count, const std::function<void(files::AtomicWriter&)>& copy) {
    return [count, copy](json::JsonWriter& w, std::string& out, files::AtomicWriter& file) {
      file.write(out);
      out.clear();
      copy(file);
      w.spliced(count);
    };
  };
  write_graph_file(out_file, header(root), ast_mode,
                   spliced(static_cast<std::size_t>(m.node_count),
                           [&](files::AtomicWriter& file) { m.nodes.copy_to(file, 0, m.nodes.size()); }),
                   spliced(m.edges.size(), [&](files::AtomicWriter& file) { m.edges.copy_to(file); }));
}

void GraphStream::write_symbol_index(const std::string& path) {
  files::AtomicWriter file(path);
  write_symbol_index(file);
  file.commit();
}

void GraphStream::write_symbol_index(files::AtomicWriter& file) {
  std::string out;
  json::JsonWriter w(out, 0);
  w.begin_object();
  file.write(out);
  out.clear();
  impl_->index.copy_to(file);
  w.spliced(impl_->index.size());
  w.end_object();
  file.write(out);
}

}  // namespace corvane::mapsmith
