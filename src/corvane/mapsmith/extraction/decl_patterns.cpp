#include "corvane/mapsmith/extraction/decl_patterns.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "corvane/common/text/byte_scan.hpp"
#include "corvane/common/text/line_feeds.hpp"
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace corvane::mapsmith::decl {

const re::Regex py_def_or_class(R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", re::M);
const re::Regex rb_def_class_module(
    R"re(^\s*(?:def\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|module\s+([A-Za-z_]\w*)))re", re::M);
const re::Regex xaml_class_last_part(R"re(x:Class="[\w.]*\.([A-Za-z_]\w*)")re");
const re::Regex xaml_name(R"re(x:Name="([A-Za-z_]\w*)")re");
const re::Regex ts_export_decl(
    R"re(export\s+(?:default\s+)?(?:async\s+)?(?:function|class|const|type|interface|enum)\s+([A-Za-z_]\w*))re");
const re::Regex ts_export_list(R"re(export\s*\{([^}]+)\})re");
const re::Regex export_list_separator(R"re([,\s]+)re");
const re::Regex ts_function_or_class(
    R"re((?:export\s+)?(?:async\s+)?function\s+([A-Za-z_]\w*)|(?:export\s+)?class\s+([A-Za-z_]\w*))re", re::M);
const re::Regex trailing_ext(R"re(\.\w+$)re");
const re::Regex c_type_decl(R"re(^(?:class|struct|enum|namespace|union)\s+([A-Za-z_]\w*))re", re::M);
const re::Regex c_func_head(R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;]*$)re", re::M);
const re::Regex c_func_names(R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\{)re", re::M);
// Words (?:app|router|r|mux|api), pivot [.@], then a method word
// (get|post|put|delete|patch|handle|handlefunc).
const PivotPattern route_call{
    re::Regex(
        R"re((?:app|router|r|mux|api)\s*[.\@]\s*(get|post|put|delete|patch|handle|handlefunc)\s*\(\s*['"/])re"
        R"re(([^'")\s]+))re",
        re::I),
    {".@", "gpdh", "", "rpxi", "arm", 6}};
// Words (?:fetch|axios\.VERB|requests\.VERB), pivot "(", then a quote and
// (h|/). "requests.delete" is 15 letters, 17 bytes with both of its "s"
// written as U+017F.
const PivotPattern http_client_call{
    re::Regex(
        R"re((?:fetch|axios\.(?:get|post|put|delete)|requests\.(?:get|post|put|delete))\s*\(\s*[`'"])re"
        R"re((https?://[^`'"]+|/[^`'"]+)[`'"])re",
        re::I),
    {"(", "`'\"", "h/", "hte", "far", 20}};
const re::Regex& route_pat = route_call.pattern;
const re::Regex& http_call = http_client_call.pattern;

std::string_view participating_group(const re::Match& m) {
  for (int g = 1; g <= m.group_count(); ++g) {
    if (m.matched(g)) return m.group(g);
  }
  return {};
}

bool is_c_control_word(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kWords = {"if",     "for",    "while", "switch",
                                                             "return", "sizeof", "catch"};
  return std::find(kWords.begin(), kWords.end(), name) != kWords.end();
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The first line start at or after `pos` that has text after it ("^" matches
// nowhere else, and none of these patterns matches empty text) and whose
// first byte `accept` takes.
template <typename Accept>
std::size_t line_start_where(std::string_view s, std::size_t pos, Accept accept) {
  const std::size_t n = s.size();
  if (pos == 0) {
    if (n > 0 && accept(s[0])) return 0;
    pos = 1;
  }
  // A line end at i starts a line at i + 1.
  std::size_t found = npos;
  text::each_line_feed(s, pos - 1, [&](std::size_t i) {
    if (i + 1 < n && accept(s[i + 1])) {
      found = i + 1;
      return false;
    }
    return true;
  });
  return found;
}

// As line_start_where, for lines opening with one of a few (up to eight)
// `firsts`. Where
// those letters start few lines, a block of sixteen bytes is passed over
// unless one of its line starts holds one of them.
std::size_t line_start_with(std::string_view s, std::size_t pos, std::string_view firsts) {
  const auto accept = [firsts](char c) { return firsts.find(c) != std::string_view::npos; };
#ifdef __SSE2__
  const std::size_t n = s.size();
  if (pos == 0) {
    if (n > 0 && accept(s[0])) return 0;
    pos = 1;
  }
  std::size_t i = pos;  // the block's first possible line start
  if (i + 16 <= n) {
    const __m128i newline = _mm_set1_epi8('\n');
    __m128i letters[8];
    const std::size_t count = std::min<std::size_t>(firsts.size(), 8);
    for (std::size_t k = 0; k < count; ++k) letters[k] = _mm_set1_epi8(firsts[k]);
    for (; i + 16 <= n; i += 16) {
      // Byte j of the block starts a line when byte j - 1 of the text is "\n".
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i - 1));
      __m128i hit = _mm_setzero_si128();
      for (std::size_t k = 0; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, letters[k]));
      hit = _mm_and_si128(hit, _mm_cmpeq_epi8(before, newline));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  return line_start_where(s, i, accept);
#else
  return line_start_where(s, pos, accept);
#endif
}

// The bytes a function head's "[\w:*&<>\s]" run may hold: the ASCII members,
// and every byte of a non-ASCII character, since Unicode letters, digits and
// spaces belong to the set too. A wider set is safe here: the "(" ending a
// real run is outside it, so the wider run ends at the same "(".
// 1 marks a plain ASCII member, 2 a byte that may or may not be one.
constexpr std::array<unsigned char, 256> kHeadBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= '\t' && c <= '\r') ||
        c == ' ' || std::string_view("_:*&<>").find(static_cast<char>(c)) != std::string_view::npos) {
      t[c] = 1;
    } else if (c >= 0x80 || (c >= 0x1c && c <= 0x1f)) {
      t[c] = 2;
    }
  }
  return t;
}();

// Plain ASCII white space ("\s" among ASCII bytes) and word characters, by byte.
enum : unsigned char { kOther = 0, kSpace = 1, kWord = 2 };
constexpr std::array<unsigned char, 256> kNameBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 128; ++c) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      t[c] = kSpace;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      t[c] = kWord;
    }
  }
  return t;
}();
unsigned char name_byte(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }

bool space_or_wide(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == ' ' || (u >= '\t' && u <= '\r') || u >= 0x80;
}

bool lower_in(std::string_view set, char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return set.find(lower) != std::string_view::npos;
}

}  // namespace

std::size_t c_type_decl_start(std::string_view content, std::size_t pos) {
  // The keywords start with different letters: the first one picks the word.
  static constexpr std::array<std::string_view, 26> kByFirstLetter = [] {
    std::array<std::string_view, 26> t{};
    for (std::string_view kw : {"class", "struct", "enum", "namespace", "union"}) t[kw[0] - 'a'] = kw;
    return t;
  }();
  for (std::size_t p = line_start_with(content, pos, "csenu"); p != npos;
       p = line_start_with(content, p + 1, "csenu")) {
    const std::string_view kw = kByFirstLetter[content[p] - 'a'];
    if (content.substr(p, kw.size()) == kw) return p;
  }
  return npos;
}


namespace {

// The first `a` or `b` at or after a position, remembered: the candidates ask
// in increasing order, and every position in [from_, at_] finds it at at_.
class NextOf {
 public:
  NextOf(char a, char b) : a_(a), b_(b) {}
  std::size_t operator()(std::string_view s, std::size_t from) {
    if (from < from_ || from > at_) {
      from_ = from;
      at_ = text::find_either(s, from, a_, b_);
    }
    return at_;
  }

 private:
  char a_, b_;
  std::size_t from_ = 1;
  std::size_t at_ = 0;
};

// Where the run of plain ASCII word characters that ends at `end` begins.
// Names are short: sixteen bytes before `end` are classed at once, and the
// run begins after the last byte among them that is not a word character.
std::size_t word_start(std::string_view s, std::size_t end) {
#ifdef __SSE2__
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
  const __m128i before_0 = _mm_set1_epi8('0' - 1), after_9 = _mm_set1_epi8('9' + 1);
  const __m128i underscore = _mm_set1_epi8('_');
  while (end >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + end - 16));
    // With the case bit set only the two cases of a letter land in a to z;
    // bytes above 0x7F are negative in these signed compares and land in no
    // range.
    const __m128i lowered = _mm_or_si128(x, case_bit);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lowered, before_a), _mm_cmplt_epi8(lowered, after_z));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, before_0), _mm_cmplt_epi8(x, after_9));
    const __m128i word = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(x, underscore));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xffffu;
    if (other != 0) return end - 16 + static_cast<std::size_t>(32 - __builtin_clz(other));
    end -= 16;
  }
#endif
  while (end > 0 && name_byte(s[end - 1]) == kWord) --end;
  return end;
}

struct NameSpan {
  std::size_t start = 0;  // 0: no name can be there
  std::size_t end = 0;
  bool unsure = false;
};

// In "\s+NAME\s*\(" the spaces before the "(" are followed by it, so NAME
// ends where they begin, and it starts after a space: it is the whole word
// there. A byte that is not plain ASCII nearby may belong to a letter or a
// space, and then this is left to the pattern.
NameSpan name_before(std::string_view head) {
  std::size_t end = head.size();
  while (end > 0 && name_byte(head[end - 1]) == kSpace) --end;
  const std::size_t start = word_start(head, end);
  if ((end > 0 && kHeadBytes[static_cast<unsigned char>(head[end - 1])] == 2) ||
      (start > 0 && kHeadBytes[static_cast<unsigned char>(head[start - 1])] == 2)) {
    return {0, 0, true};
  }
  const bool is_name = start < end && !(head[start] >= '0' && head[start] <= '9') && start > 0 &&
                       name_byte(head[start - 1]) == kSpace;
  return is_name ? NameSpan{start, end, false} : NameSpan{};
}

}  // namespace

// A candidate is worked out from its "(": the run of head characters before
// it is walked backwards, to the byte that is not one. The run's first line
// start is where a match may open (a later one of the same run can only do
// so when the name is unsure); a run without a line start opens none. The
// name is fixed by the "(" alone, and so is each tail's verdict. Every "(" is
// outside the head set, so the backward walks never overlap: the text is read
// about once. A candidate is kept when some line start of its run, and one
// tail, can open a match. A sure name needs a line start, one character and
// one space before it.
void CHeads::find_all() {
  found_ = true;
  const std::string_view s = content_;
  const std::size_t n = s.size();
  NextOf brace_stop(';', '{');
  NextOf line_stop(';', '\n');
  NextOf semicolon(';', ';');
  std::size_t last_line_feed_for = npos;  // the ";" last_line_feed was found for
  std::size_t last_line_feed = 0;
  for (const char* hit = static_cast<const char*>(std::memchr(s.data(), '(', n)); hit != nullptr;
       hit = static_cast<const char*>(std::memchr(hit + 1, '(', n - static_cast<std::size_t>(hit + 1 - s.data())))) {
    const std::size_t q = static_cast<std::size_t>(hit - s.data());
    const NameSpan name = name_before(s.substr(0, q));
    if (!name.unsure && name.start == 0) continue;
    // Down from the name (or from the "(" when the name is unsure), to the
    // run's start; its first line start follows the lowest line feed that
    // has a byte of the run after it.
    std::size_t r = name.unsure ? q : name.start;
    std::size_t lowest_feed = npos;
    unsigned char classes = 0;
    for (unsigned char k; r > 0 && (k = kHeadBytes[static_cast<unsigned char>(s[r - 1])]) != 0; --r) {
      classes |= k;
      if (s[r - 1] == '\n' && r < q) lowest_feed = r - 1;
    }
    std::size_t first = npos;
    if (r == 0) {
      first = 0;
    } else if (lowest_feed != npos) {
      first = lowest_feed + 1;
    }
    if (first == npos || (!name.unsure && name.start < first + 2)) continue;
    Head h{first, q, name.start, name.end, 0, 0, name.unsure, (classes & 2) != 0, false, false};
    const std::size_t brace = brace_stop(s, q + 1);
    if (brace < n && s[brace] == '{') {
      h.brace_ok = true;
      h.brace_end = brace + 1;
    }
    const std::size_t line_end = line_stop(s, q + 1);
    if (line_end == n || s[line_end] == '\n') {
      // The match runs to the last line end before the first ";", and there
      // is one after the "(" since a line end came first.
      h.line_end_ok = true;
      const std::size_t semi = semicolon(s, q + 1);
      if (semi == n) {
        h.line_end_end = n;
      } else {
        if (semi != last_line_feed_for) {
          last_line_feed_for = semi;
          last_line_feed =
              static_cast<std::size_t>(static_cast<const char*>(memrchr(s.data(), '\n', semi)) - s.data());
        }
        h.line_end_end = last_line_feed;
      }
    }
    if (h.brace_ok || h.line_end_ok) heads_.push_back(h);
  }
}

void CTypeNames::find_all() {
  found_ = true;
  for_each_at_starts(c_type_decl, content_, c_type_decl_start, [this](const re::Match& m) {
    names_.push_back(m.group(1));
    return true;
  });
}

std::size_t CHeads::propose(Tail tail, std::size_t pos, std::size_t& index) {
  if (!found_) find_all();
  for (; index < heads_.size(); ++index) {
    const Head& h = heads_[index];
    if (h.paren <= pos || !(tail == Tail::Brace ? h.brace_ok : h.line_end_ok)) continue;
    std::size_t p = h.first;
    if (p < pos) {
      // The search resumes inside the run: its first line start from there.
      const void* nl = std::memchr(content_.data() + pos - 1, '\n', h.paren - pos);
      if (nl == nullptr) continue;
      p = static_cast<std::size_t>(static_cast<const char*>(nl) - content_.data()) + 1;
    }
    if (h.name_unsure || h.name_start >= p + 2) return p;
  }
  return npos;
}

// With a plain ASCII head the match is fixed: the lazy run before the name
// only decides where the spaces begin, the name and the "(" are as found, and
// the tail ends where find_all saw it end.
std::optional<CHeads::Match> CHeads::exact(Tail tail, std::size_t index, std::size_t start) const {
  const Head& h = heads_[index];
  if (h.name_unsure) return std::nullopt;
  if (h.run_unsure) {
    for (std::size_t i = start; i < h.paren; ++i) {
      if (kHeadBytes[static_cast<unsigned char>(content_[i])] != 1) return std::nullopt;
    }
  }
  return Match{start, tail == Tail::Brace ? h.brace_end : h.line_end_end,
               content_.substr(h.name_start, h.name_end - h.name_start)};
}

std::size_t CHeadStarts::operator()(std::string_view content, std::size_t pos) {
  const bool same_text =
      heads_ && heads_->text().data() == content.data() && heads_->text().size() == content.size();
  if (!same_text) heads_.emplace(content);
  if (!same_text || pos < last_pos_) index_ = 0;
  last_pos_ = pos;
  return heads_->propose(tail_, pos, index_);
}

std::size_t PivotStarts::operator()(std::string_view s, std::size_t pos) {
  for (std::size_t d = next_pivot(s, pos); d != npos; d = next_pivot(s, d + 1)) {
    std::size_t end = d;
    while (end > pos && space_or_wide(s[end - 1])) --end;
    if (end == pos || !lower_in(shape_.word_ends, s[end - 1])) continue;
    for (std::size_t p = std::max(pos, end > shape_.word_bytes ? end - shape_.word_bytes : 0); p < end; ++p) {
      if (lower_in(shape_.word_starts, s[p])) return p;
    }
  }
  return npos;
}

bool PivotStarts::completes(std::string_view s, std::size_t i) const {
  while (i < s.size() && space_or_wide(s[i])) ++i;
  if (i >= s.size() || !lower_in(shape_.follow, s[i])) return false;
  return shape_.follow_next.empty() || (i + 1 < s.size() && lower_in(shape_.follow_next, s[i + 1]));
}

bool PivotStarts::is_pivot(char c) const { return shape_.pivots.find(c) != std::string_view::npos; }

std::size_t PivotStarts::next_pivot(std::string_view s, std::size_t from) {
  if (from >= known_from_ && from <= known_pivot_) return known_pivot_;
  known_from_ = from;
  known_pivot_ = find_pivot(s, from);
  return known_pivot_;
}

bool PivotStarts::may_follow_word(std::string_view s, std::size_t d) const {
  return d > 0 && (space_or_wide(s[d - 1]) || lower_in(shape_.word_ends, s[d - 1]));
}

std::size_t PivotStarts::find_pivot(std::string_view s, std::size_t from) const {
  const std::size_t n = s.size();
  // A pivot needs a word before it: the text's first byte is none.
  std::size_t d = std::max<std::size_t>(from, 1);
#ifdef __SSE2__
  // Sixteen pivots at a time, each kept only when the byte before it may end
  // the word (a last letter, or a space or a byte above 0x7F that may be one)
  // and the byte after it may begin the rest of the shape (a letter of
  // `follow`, or again a possible space). completes() then decides.
  const auto either_case = [](std::string_view letters, __m128i* out, std::size_t limit) {
    std::size_t count = 0;
    for (const char c : letters) {
      const bool letter = c >= 'a' && c <= 'z';
      if (count + (letter ? 2 : 1) > limit) return std::string_view::npos;
      out[count++] = _mm_set1_epi8(c);
      if (letter) out[count++] = _mm_set1_epi8(static_cast<char>(c - 'a' + 'A'));
    }
    return count;
  };
  __m128i pivots[2], follows[8], ends[8];
  std::size_t pivot_count = 0;
  for (const char c : shape_.pivots.substr(0, 2)) pivots[pivot_count++] = _mm_set1_epi8(c);
  const std::size_t follow_count = either_case(shape_.follow, follows, 8);
  const std::size_t end_count = either_case(shape_.word_ends, ends, 8);
  if (pivot_count == shape_.pivots.size() && follow_count != std::string_view::npos &&
      end_count != std::string_view::npos) {
    const __m128i tab = _mm_set1_epi8('\t' - 1), space = _mm_set1_epi8(' '), cr = _mm_set1_epi8('\r' + 1);
    // Signed compares: bytes above 0x7F are negative, so they pass the sign test and fail the range.
    const auto maybe_space = [&](__m128i x) {
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmplt_epi8(x, _mm_setzero_si128())),
                          _mm_and_si128(_mm_cmpgt_epi8(x, tab), _mm_cmplt_epi8(x, cr)));
    };
    for (; d + 17 <= n; d += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + d));
      __m128i pivot = _mm_setzero_si128();
      for (std::size_t k = 0; k < pivot_count; ++k) pivot = _mm_or_si128(pivot, _mm_cmpeq_epi8(here, pivots[k]));
      if (_mm_movemask_epi8(pivot) == 0) continue;
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + d - 1));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + d + 1));
      __m128i follow = maybe_space(next);
      for (std::size_t k = 0; k < follow_count; ++k) follow = _mm_or_si128(follow, _mm_cmpeq_epi8(next, follows[k]));
      __m128i word_end = maybe_space(before);
      for (std::size_t k = 0; k < end_count; ++k) word_end = _mm_or_si128(word_end, _mm_cmpeq_epi8(before, ends[k]));
      const __m128i hit = _mm_and_si128(pivot, _mm_and_si128(follow, word_end));
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
        const std::size_t at = d + static_cast<std::size_t>(__builtin_ctz(mask));
        if (completes(s, at + 1)) return at;
      }
    }
  }
#endif
  for (; d < n; ++d) {
    if (is_pivot(s[d]) && may_follow_word(s, d) && completes(s, d + 1)) return d;
  }
  return npos;
}

}  // namespace corvane::mapsmith::decl
