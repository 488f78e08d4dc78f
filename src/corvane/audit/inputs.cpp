/*
 * Supplies what the audit checks work from: colour output, the test for source files, shared
 * patterns, the stored graph and project files by id. An id becomes a path only through
 * project_path, and both the graph and file text are read through read_decoded. Failures come back
 * as empty values, so a check sees a missing file or graph as one with nothing in it. The patterns
 * and the terminal answer are function-local statics, set on first use and then shared.
 */
#include "corvane/audit/inputs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <nlohmann/json.hpp>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/regex.hpp"
#include "corvane/common/text.hpp"

namespace corvane::audit {

// The first call fixes the answer, so redirecting standard output later in the run changes
// nothing.
bool COLOR() {
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

std::string _c(std::string_view code, std::string_view text, bool enabled) {
  if (!enabled) return std::string(text);
  static constexpr std::pair<std::string_view, std::string_view> codes[] = {
      {"red", "\x1b[91m"},  {"yellow", "\x1b[93m"}, {"green", "\x1b[92m"},  {"cyan", "\x1b[96m"},
      {"bold", "\x1b[1m"},  {"dim", "\x1b[2m"},     {"orange", "\x1b[33m"}, {"reset", "\x1b[0m"},
  };
  std::string out;
  // With no matching name `out` stays empty, so only the text and the closing reset are returned.
  // For "red" and "x" the result is ESC[91m, x, ESC[0m.
  for (const auto& [name, seq] : codes)
    if (name == code) out = seq;
  out += text;
  out += "\x1b[0m";
  return out;
}

const std::vector<std::string_view> CODE_EXTS = {".ts", ".tsx", ".js",  ".jsx", ".py", ".go",    ".rs",  ".java",
                                                 ".kt", ".cs",  ".rb",  ".php", ".c",  ".cpp",   ".cc",  ".swift",
                                                 ".dart", ".ex", ".exs", ".scala", ".lua", ".jl", ".hs", ".zig"};

std::string_view code_suffix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // "src/a.test.ts" gives ".ts", while ".profile" (dot at 0) and "notes." (dot last) give nothing.
  // The folder part is cut off first, so "conf.d/readme" has no suffix either.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
  // The view points into the caller's text and must not outlive it.
  return last.substr(dot);
}

bool is_code_file(std::string_view path) {
  const std::string_view s = code_suffix(path);
  if (s.empty()) return false;
  // The comparison is exact: "main.py" is found, but "main.PY" yields ".PY", which is not in the
  // list.
  for (const auto ext : CODE_EXTS)
    if (ext == s) return true;
  return false;
}

const re::Regex& TEST_PAT() {
  static const re::Regex r(R"((?:\.test\.|\.spec\.|_test\.|test_|spec_|__tests__/|/tests?/))", re::I);
  return r;
}
// The call forms need an opening parenthesis, with spaces allowed before it: ".findMany ("
// matches, ".findIndex(" does not.
const re::Regex& DB_RE() {
  static const re::Regex r(
      R"((?:db\.|prisma\.|mongoose\.|sqlalchemy\.|session\.query|\.query\s*\(|\.execute\s*\(|\.find(?:One|All|Many)?\s*\(|\.save\s*\(|\.create\s*\(|cursor\.execute))",
      re::I);
  return r;
}
const re::Regex& ROUTE_RE() {
  static const re::Regex r(R"((?:routes?|controllers?|handlers?|views?|api))", re::I);
  return r;
}
const re::Regex& TODO_RE() {
  static const re::Regex r("(?:TODO|FIXME|HACK|XXX)\\s*(?:\\([^)]*\\))?[:\xEF\xBC\x9A]?\\s*(.{3,})", re::I);
  return r;
}
const re::Regex& EXTERNAL_RE() {
  static const re::Regex r(
      R"((?:fetch\s*\(|axios\.[a-z]+\s*\(|http(?:s)?\.request\s*\(|requests\.[a-z]+\s*\(|urllib\.request\.|grpc\.|\.rpc\s*\())",
      re::I);
  return r;
}
// The word boundaries keep "retry" and "entry" from counting as "try".
const re::Regex& ERR_RE() {
  static const re::Regex r(R"(\btry\b|\bcatch\b|\bexcept\b|\brescue\b)", re::I);
  return r;
}

namespace {

// The audit's own reading of a file: bad bytes become U+FFFD (the text is
// shown back to people), line ends become "\n", a byte-order mark stays.
std::optional<std::string> read_decoded(const std::string& path) {
  // The bytes are moved out explicitly below because a member of a local is not moved by `return`
  // on its own.
  files::ReadResult r = files::read_regular_file(path);
  if (r.status != files::ReadStatus::Ok) return std::nullopt;
  // The common case, clean UTF-8 with "\n" line ends, is taken as it is:
  // a large graph is not copied twice more.
  if (r.bytes.find('\r') == std::string::npos && text::is_valid_utf8(r.bytes)) return std::move(r.bytes);
  return text::decode_file_bytes(text::replace_invalid_utf8(r.bytes));
}

// Ids come from a stored file that may have travelled with a cloned project:
// none of them may name anything outside the root.
std::optional<std::string> project_path(const std::string& root, std::string_view file_id) {
  // A NUL has to be refused because _size passes c_str() to stat, which would stop at it and look
  // up a shorter path than the one checked here.
  if (file_id.find('\0') != std::string_view::npos || paths::is_absolute(file_id)) return std::nullopt;
  // Whole components are compared, so "a/../b" is refused and "a..b/c" is accepted.
  for (const auto part : text::split(file_id, "/"))
    if (part == "..") return std::nullopt;
  return paths::join(root, file_id);
}

}  // namespace

ordered_json _load_graph(const std::string& root) {
  const std::string path = paths::join(paths::join(root, ".meshlore"), "info_graph.json");
  const auto text = read_decoded(path);
  // A byte-order mark makes the document invalid JSON; the parser would skip it.
  if (!text || text->starts_with("\xEF\xBB\xBF")) return ordered_json::object();
  // Skip file contents and summaries while parsing: a large project's graph
  // is mostly text that no check reads.
  const auto drop_unread = [](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
    // Keys of the top object arrive at depth 1, its lists open at depth 2, and the keys of each
    // node or edge inside them come at depth 3. The same names at other depths are kept.
    if (depth == 3 && event == ordered_json::parse_event_t::key && parsed.is_string()) {
      const auto& k = parsed.get_ref<const std::string&>();
      // Returning false for a key drops the member's value along with it.
      return k != "content" && k != "summary" && k != "keywords";
    }
    return true;
  };
  ordered_json doc = ordered_json::parse(*text, drop_unread, /*allow_exceptions=*/false);
  // With exceptions off, malformed JSON yields a discarded value, which is no object, so this one
  // test covers both bad syntax and a wrong top-level type.
  if (!doc.is_object()) return ordered_json::object();
  return doc;
}

std::string _read(const std::string& root, std::string_view file_id) {
  const auto path = project_path(root, file_id);
  if (!path) return {};
  // A refused id, a failed read and an empty file all give "", and the caller cannot tell them
  // apart.
  return read_decoded(*path).value_or("");
}

int64_t _size(const std::string& root, std::string_view file_id) {
  const auto path = project_path(root, file_id);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return 0;
  // This is the size on disk, which can differ from the length of _read's text because decoding
  // changes line ends and bad bytes.
  return static_cast<int64_t>(st.st_size);
}

const ordered_json& list_at(const ordered_json& obj, std::string_view key) {
  // The result is a reference, so the fallback must be static. Otherwise it points into `obj`,
  // which has to outlive it.
  static const ordered_json empty = ordered_json::array();
  if (!obj.is_object()) return empty;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : empty;
}

std::optional<std::string_view> str_at(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  // The view refers to the string stored in `obj`; changing or destroying that value invalidates
  // it.
  return std::string_view(it->get_ref<const std::string&>());
}

bool str_is(const ordered_json& obj, std::string_view key, std::string_view value) {
  const auto s = str_at(obj, key);
  return s && *s == value;
}

bool truthy(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  if (it == obj.end()) return false;
  const ordered_json& v = *it;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  // Null ends up here.
  return false;
}

SymbolView symbol_view(const ordered_json& node) {
  SymbolView v;
  if (!node.is_object()) return v;
  // The key's presence alone decides the line base. A node with an empty "file" takes its name
  // from "path", yet its lines are still read as 1-based.
  const bool file_form = node.contains("file");
  if (const auto f = str_at(node, "file"); f && !f->empty()) {
    v.file = *f;
  } else if (const auto p = str_at(node, "path"); p && !p->empty()) {
    v.file = *p;
  } else if (const auto id = str_at(node, "id")) {
    // "src/a.ts::run" is cut at 8 to "src/a.ts". Without "::" find returns npos, and the min keeps
    // the whole id.
    v.file = id->substr(0, std::min(id->find("::"), id->size()));
  }
  const auto line = [&](std::string_view key) -> std::optional<ordered_json> {
    const auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    if (file_form) return *it;
    // A stored 4 becomes 5 and stays an integer; values that are not numbers pass through
    // unchanged.
    if (it->is_number_integer()) return it->get<int64_t>() + 1;
    if (it->is_number_float()) return it->get<double>() + 1;
    return *it;
  };
  v.line_start = line("line_start");
  v.line_end = line("line_end");
  return v;
}

}  // namespace corvane::audit
