#include "corvane/mapsmith/extraction/relations.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/common/text/find_literal.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"

namespace corvane::mapsmith {

namespace import_patterns {

const re::Regex go_import(R"re(import\s+\(?\s*"([^"]+)")re");
const re::Regex es_import_from(R"re(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])re");
const re::Regex require_call(R"re(require\([\'"]([^\'"]+)[\'"]\))re");
const re::Regex import_line(R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", re::M);
const re::Regex from_import_line(R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", re::M);

}  // namespace import_patterns

namespace {

using re::Regex;

constexpr std::size_t npos = std::string_view::npos;

using text::find_literal;

// Every rule's pattern opens with a literal (after "^" and leading white
// space for the line rules), so a match can only begin where that literal
// occurs. A pass therefore visits the literal's occurrences instead of letting
// the pattern try every position or every line of the file.

using namespace import_patterns;

const std::array<RelationRule, 5> kCommonRules = {{
    {&go_import, "import", Lead::Anywhere, "imports"},
    {&es_import_from, "import", Lead::Anywhere, "imports"},
    {&require_call, "require(", Lead::Anywhere, "requires"},
    {&import_line, "import", Lead::Indented, "imports"},
    {&from_import_line, "from", Lead::Indented, "imports", false, "import"},
}};

// First occurrence of each literal in one file, looked up once however many
// rules open with it.
class FirstOccurrences {
 public:
  explicit FirstOccurrences(std::string_view text) : text_(text) {}
  std::size_t get(std::string_view literal) {
    for (std::size_t i = 0; i < used_; ++i)
      if (seen_[i].first == literal) return seen_[i].second;
    const std::size_t at = find_literal(text_, literal);
    if (used_ < seen_.size()) seen_[used_++] = {literal, at};
    return at;
  }

 private:
  std::string_view text_;
  std::array<std::pair<std::string_view, std::size_t>, 6> seen_{};
  std::size_t used_ = 0;
};

// The matches the rule's pattern finds left to right without overlap, in
// order (what a plain pass of the pattern over the whole text finds).
//
// Anywhere: the skipped stretch before an occurrence holds no match start,
// so searching from the next occurrence is the plain search.
//
// LineStart: a match begins exactly at an occurrence that follows "\n" or
// opens the text; the anchored attempt there is the match.
//
// Indented: "\s*" cannot give back the literal's first character, so a match
// ends right after the white space that leads to one occurrence, and each
// occurrence has at most one match. Trying it anchored at the start of the
// occurrence's own line finds that match (a plain pass may begin it a few
// blank lines earlier, with the same groups and end). The line start must
// not lie inside the previous match, and one attempt per line is enough: a
// line's attempt finds the line's first qualifying occurrence.
template <typename Fn>
void for_each_led(const RelationRule& rule, std::string_view text, std::size_t first, Fn&& fn) {
  re::Match m;
  re::Budget budget(text.size());
  bool checked = false;  // the first attempt checks the text, later ones skip that
  std::size_t pos = 0;   // no match begins before here
  std::size_t scanned = 0, line = 0, tried = npos;
  for (std::size_t p = first; p != npos;) {
    std::size_t start = p;
    bool anchored = true;
    if (rule.lead == Lead::Anywhere) {
      anchored = false;
    } else if (rule.lead == Lead::LineStart) {
      if (p != 0 && text[p - 1] != '\n') start = npos;
    } else {
      const void* nl = ::memrchr(text.data() + scanned, '\n', p - scanned);
      if (nl) line = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
      scanned = p;
      start = (line < pos || line == tried) ? npos : line;
      if (start != npos) tried = line;
    }
    if (start != npos) {
      const re::Status st = rule.pattern->exec(text, start, m, anchored, false, checked, &budget);
      checked = true;
      if (st == re::Status::Limit) return;
      if (st == re::Status::NoMatch && !anchored) return;
      if (st == re::Status::Match) {
        if (!fn(m)) return;
        pos = m.end();
        p = find_literal(text, rule.literal, pos > p ? pos : p + 1);
        continue;
      }
    }
    p = find_literal(text, rule.literal, p + 1);
  }
}

void run_rule(const RelationRule& rule, std::string_view text, FirstOccurrences& first, const std::string& from,
              std::vector<EdgeRecord>& out) {
  if (!rule.also.empty() && first.get(rule.also) == npos) return;
  const std::size_t at = first.get(rule.literal);
  if (at == npos) return;
  for_each_led(rule, text, at, [&](const re::Match& m) {
    out.push_back({from, std::string(m.group(1)), std::string(rule.rel)});
    return !rule.first_only;
  });
}

// Extensions a mentioned file name may carry, without their dots.
const std::vector<std::string_view> kMentionExts = [] {
  std::vector<std::string_view> exts;
  for (const Language& l : languages())
    if (l.mentioned) exts.push_back(l.ext.substr(1));
  return exts;
}();

constexpr std::array<bool, 256> kMentionChar = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '/';
  return t;
}();

bool is_mention_char(char c) { return kMentionChar[static_cast<unsigned char>(c)]; }

// Length of the longest listed extension that starts at `at`, 0 for none.
std::size_t mention_ext_length(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] < 'a' || text[at] > 'z') return 0;
  std::size_t best = 0;
  const std::string_view rest = text.substr(at);
  for (std::string_view ext : kMentionExts) {
    if (ext[0] != rest[0] || ext.size() <= best || ext.size() > rest.size()) continue;
    std::size_t i = 1;
    while (i < ext.size() && rest[i] == ext[i]) ++i;
    if (i == ext.size()) best = ext.size();
  }
  return best;
}

// Path-like mentions such as docs/setup.md. A token is a run of name
// characters ending at a "." and a listed extension; tokens do not overlap,
// and a token starts at the first position from which such a run reaches its
// extension, which may lie inside the run where the previous token ended.
// Since "." is not a name character, the run before each dot is found by
// walking back from the dot (never past the previous token's end), and the
// walks between successive dots never cross, so the text is read about once.
void add_path_mentions(std::string_view text, const std::string& from, std::vector<EdgeRecord>& out) {
  const char* const data = text.data();
  std::size_t floor = 0;  // end of the previous token
  std::size_t at = 0;
  while (at < text.size()) {
    const void* hit = std::memchr(data + at, '.', text.size() - at);
    if (!hit) break;
    const std::size_t dot = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    at = dot + 1;
    std::size_t begin = dot;
    while (begin > floor && is_mention_char(data[begin - 1])) --begin;
    if (begin == dot) continue;
    const std::size_t ext_len = mention_ext_length(text, dot + 1);
    if (ext_len == 0) continue;
    const std::string_view token = text.substr(begin, dot + 1 + ext_len - begin);
    if (token.find('/') != npos) out.push_back({from, std::string(token), "references"});
    floor = at = dot + 1 + ext_len;
  }
}

}  // namespace

void parse_relations_into(const std::string& from, std::string_view ext, std::string_view text,
                           std::vector<EdgeRecord>& out) {
  FirstOccurrences first(text);
  for (const RelationRule& rule : kCommonRules) run_rule(rule, text, first, from, out);
  if (const Language* language = find_language(ext))
    for (const RelationRule& rule : language->relations) run_rule(rule, text, first, from, out);
  add_path_mentions(text, from, out);
}

}  // namespace corvane::mapsmith
