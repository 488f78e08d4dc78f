// The data folder's stored graph: loading it for a run, telling whether it
// is the graph of a given project, and scanning a project to store its graph.
#include <limits.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/graph.hpp"
#include "corvane/kx/graph_text.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith/scan_to_json.hpp"

namespace corvane::kx {

namespace {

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

// Whether a root read from a damaged file may be shown in a command to run:
// an absolute path within the system's path limit, well-formed UTF-8 without
// a control character nor a mark that turns the direction of the text.
bool fit_to_show(const std::string& root) {
  if (root.empty() || root.front() != '/' || root.size() >= PATH_MAX || !text::is_valid_utf8(root)) return false;
  for (std::size_t i = 0; i < root.size();) {
    const char32_t cp = text::next_cp(root, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
        (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069))
      return false;
  }
  return true;
}

// The project to rebuild an unreadable stored graph from: the root that the
// start of the file still names, else the one a missing graph would be
// scanned from.
std::string rebuild_root(const std::string& path) {
  if (const auto root = leading_root(path); root && fit_to_show(*root)) return *root;
  return DEFAULT_ROOT();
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
    // replace it.
    throw std::runtime_error(unreadable(path, e) + "; rebuild it with: kx scan --root " +
                             shell_word(rebuild_root(path)));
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
