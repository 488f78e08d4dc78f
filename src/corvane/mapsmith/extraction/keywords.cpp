#include "corvane/mapsmith/extraction/keywords.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/scan_limits.hpp"

namespace corvane::mapsmith {

namespace {

using re::Regex;

// Route decorators, and the path segments of a route.
const Regex dec_route(R"re(@\w+\.(get|post|put|delete|patch)\s*\(\s*[\'"]([^\'"]+)[\'"])re", re::I);
const Regex route_segment_noise(R"re([{}:<>])re");

// The modifier-and-space run the Java keyword patterns (Yield::JavaName) open with.
const Regex java_modifier_run(R"re((?:public|private|protected|static|final|\s)+)re");

// Words of a doc comment that opens the file.
const Regex lead_docstring(R"re(\s*"""([^"]{10,200}))re");
const Regex lead_block_comment(R"re(\s*/\*\*?\s*([^\n*]{10,200}))re");
const Regex doc_word(R"re([a-zA-Z]{4,})re");

// What an address segment loses.
const Regex address_segment_noise(R"re([{}?=&<>])re");

constexpr std::size_t kMaxNameKeywords = 10;

// Every match of a pattern that opens with a Java modifier run, as for_each
// would find them, in linear time. A plain search retries at every position
// inside a long run of spaces and modifiers, and each retry walks the rest of
// the run. But when no match starts at a run position p, none starts at a
// later position q of the same run either: the run from p to q would extend
// any match at q into one at p. So one attempt per run is enough.
void for_each_after_modifier_run(const Regex& pattern, std::string_view content,
                                 const std::function<bool(const re::Match&)>& fn) {
  std::size_t pos = 0;
  re::Match m;
  re::Budget budget(content.size());
  while (pos < content.size()) {
    const auto run = java_modifier_run.search(content, pos, &budget);
    if (!run) return;
    const re::Status st = pattern.exec(content, run->start(), m, false, false, false, &budget);
    if (st == re::Status::Limit) return;
    if (st == re::Status::Match) {
      if (!fn(m)) return;
      pos = m.end();
    } else {
      pos = run->end();
    }
  }
}

void add_declared(KeywordTokens& kw, const DeclRule& rule, std::string_view content, decl::CFile& c_file) {
  const auto on_name = [&](std::string_view name) {
    switch (rule.yield) {
      case Yield::Name:
      case Yield::JavaName:
        kw.add_name(name);
        break;
      case Yield::PyName:
        if (text::starts_with(name, "_")) break;
        kw.add_name(name);
        for (std::string_view piece : text::split(name, "_")) kw.add(piece);
        break;
      case Yield::CHeadName:
        if (decl::is_c_control_word(name)) break;
        kw.add_name(name);
        break;
      case Yield::Tag:
        kw.add(name);
        break;
      case Yield::NameList:
        // export { a, b as c }: every piece is a name, "as" included.
        for (std::string_view piece : decl::export_list_separator.split(name)) {
          piece = text::strip(piece);
          if (!piece.empty()) kw.add_name(piece);
        }
        break;
    }
  };
  const auto on_each = [&](const re::Match& m) {
    on_name(decl::participating_group(m));
    return !kw.full();
  };
  if (rule.yield == Yield::JavaName) {
    for_each_after_modifier_run(*rule.pattern, content, on_each);
  } else if (rule.starts == Starts::CTypeLine) {
    c_file.type_names.for_each([&](std::string_view name) {
      on_name(name);
      return !kw.full();
    });
  } else if (rule.starts == Starts::CHeadToLineEnd) {
    c_file.heads.for_each(decl::CHeads::Tail::LineEnd, [&](const decl::CHeads::Match& m) {
      on_name(m.name);
      return !kw.full();
    });
  } else {
    decl::for_each_match(*rule.pattern, content, on_each);
  }
}

void add_declarations(KeywordTokens& kw, std::string_view content, std::string_view ext, decl::CFile& c_file) {
  const Language* language = find_language(ext);
  if (!language) return;
  for (const DeclRule& rule : language->keywords) {
    if (!kw.full()) add_declared(kw, rule, content, c_file);
  }
}

void add_routes(KeywordTokens& kw, std::string_view content) {
  const auto on_match = [&](const re::Match& m) { return add_route_words(kw, m); };
  decl::for_each_at_starts(decl::route_pat, content, decl::PivotStarts(decl::route_call.shape), on_match);
  if (!kw.full()) decl::for_each_match(dec_route, content, on_match);
}

void add_leading_comment_words(KeywordTokens& kw, const Regex& opener, std::string_view content) {
  re::Budget budget(content.size());
  const auto m = opener.match(content, 0, &budget);
  if (!m) return;
  decl::for_each_match(doc_word, m->group(1), [&](const re::Match& w) {
    kw.add(w.group());
    return !kw.full();
  });
}

// Path segments of the addresses in HTTP-client calls; the host contributes
// its first label, port included.
void add_http_calls(KeywordTokens& kw, std::string_view content) {
  const auto on_call = [&](const re::Match& m) {
    std::string address = text::replace_all(m.group(1), "http://", "");
    address = text::replace_all(address, "https://", "");
    for (std::string_view segment : text::split(text::strip_chars(address, "/"), "/")) {
      std::string cleaned = address_segment_noise.sub(segment, "");
      const std::size_t dot = cleaned.find('.');
      if (dot != std::string::npos) cleaned.resize(dot);
      if (text::cp_length(cleaned) >= 3) kw.add(cleaned);
    }
    return !kw.full();
  };
  decl::for_each_at_starts(decl::http_call, content, decl::PivotStarts(decl::http_client_call.shape), on_call);
}

}  // namespace

namespace {

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
char ascii_lowered(char c) { return ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// White space as the general rule's word split takes it, within ASCII.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

// The camel-case words of an ASCII name, as the pieces split_camel cuts
// (before lower-casing and before its length check, which the admission rule
// repeats): a word ends at white space and at each of its two boundaries.
template <typename Fn>
void each_ascii_camel_word(std::string_view name, Fn&& fn) {
  std::size_t begin = 0;
  const auto cut = [&](std::size_t at, std::size_t next) {
    if (begin < at) fn(name.substr(begin, at - begin));
    begin = next;
  };
  for (std::size_t i = 0; i < name.size();) {
    if (ascii_space(name[i])) {
      cut(i, i + 1);
      ++i;
      continue;
    }
    if (!ascii_upper(name[i])) {
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < name.size() && ascii_upper(name[run_end])) ++run_end;
    if (i > 0 && ascii_lower_or_digit(name[i - 1])) cut(i, i);
    if (run_end - i >= 2 && run_end < name.size() && name[run_end] >= 'a' && name[run_end] <= 'z')
      cut(run_end - 1, run_end - 1);
    i = run_end;
  }
  cut(name.size(), name.size());
}

}  // namespace

void KeywordTokens::add(std::string_view word) {
  if (full()) return;
  if (text::is_ascii(word)) {
    // ASCII lower-casing neither makes nor removes "_", so the trim may come first.
    word = text::strip_chars(word, "_");
    if (word.size() < 3) return;
    scratch_.assign(word);
    for (char& c : scratch_) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    const std::string lowered = text::to_lower(word);
    scratch_.assign(text::strip_chars(lowered, "_"));
    if (text::cp_length(scratch_) < 3) return;
  }
  insert(scratch_);
}

bool KeywordTokens::insert(std::string_view token) {
  if (!index_.insert(token, tokens_.size(), [this](std::size_t i) -> std::string_view { return tokens_[i]; }))
    return false;
  tokens_.emplace_back(token);
  return true;
}

void KeywordTokens::add_name(std::string_view name) {
  add(name);
  // A name with no capital and no space has no camel-case words but itself,
  // and adding a word twice changes nothing.
  const bool one_word = std::all_of(name.begin(), name.end(), [](char c) {
    const bool word_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    return word_char || (static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z') &&
                         !text::is_space(static_cast<unsigned char>(c)));
  });
  if (one_word) return;
  if (text::is_ascii(name)) {
    // Admission lower-cases, trims and measures the words itself.
    each_ascii_camel_word(name, [this](std::string_view word) { add(word); });
    return;
  }
  for (const std::string& piece : split_camel(name)) add(piece);
}

std::vector<std::string> KeywordTokens::take(std::size_t limit) {
  std::vector<std::string> out = std::move(tokens_);
  if (out.size() > limit) out.resize(limit);
  tokens_.clear();
  index_.clear();
  return out;
}

bool add_route_words(KeywordTokens& kw, const re::Match& m) {
  kw.add(m.group(1));
  const std::string_view path = text::strip_chars(m.group(2), "/");
  for (std::string_view segment : text::split(path, "/")) {
    const std::string cleaned = route_segment_noise.sub(segment, "");
    if (!cleaned.empty()) kw.add(cleaned);
  }
  return !kw.full();
}

std::vector<std::string> split_camel(std::string_view name) {
  // Word boundaries, both ASCII-only: before a capital that follows a
  // lower-case letter or digit ("getUser"), and before the last capital of a
  // run of two or more capitals that a lower-case letter follows
  // ("JSONResponse"). The two never fall on the same place: the first is at
  // the start of a run of capitals, the second past it.
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  std::string spaced;
  spaced.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size();) {
    if (!upper(name[i])) {
      spaced += name[i++];
      continue;
    }
    std::size_t run_end = i;
    while (run_end < name.size() && upper(name[run_end])) ++run_end;
    if (i > 0 && lower_or_digit(name[i - 1])) spaced += ' ';
    const bool last_starts_word = run_end - i >= 2 && run_end < name.size() && name[run_end] >= 'a' &&
                                  name[run_end] <= 'z';
    spaced.append(name.substr(i, run_end - i - (last_starts_word ? 1 : 0)));
    if (last_starts_word) {
      spaced += ' ';
      spaced += name[run_end - 1];
    }
    i = run_end;
  }
  std::vector<std::string> out;
  for (std::string_view piece : text::split_ws(spaced)) {
    if (text::cp_length(piece) >= 3) out.push_back(text::to_lower(piece));
  }
  return out;
}

namespace {

// The identifier keywords of an ASCII name, the same tokens in the same order
// as the general rule admits them: at most ten, so a token is checked against
// the earlier ones directly. The tokens are found as pieces of the name
// first, so the list and its strings are each made once, at their size.
void ascii_name_keywords(std::string_view name, std::vector<std::string>& out) {
  // Each token as its place in the name.
  std::array<std::size_t, kMaxNameKeywords> at, size;
  std::size_t count = 0;
  // Whether the token found at `from` is `word` when both are lower-cased (sizes equal).
  const auto same_lowered = [&name](std::size_t from, std::string_view word) {
    return std::equal(word.begin(), word.end(), name.begin() + static_cast<std::ptrdiff_t>(from),
                      [](char x, char y) { return ascii_lowered(x) == ascii_lowered(y); });
  };
  const auto add = [&](std::string_view word) {
    if (count >= kMaxNameKeywords) return;
    while (!word.empty() && word.front() == '_') word.remove_prefix(1);
    while (!word.empty() && word.back() == '_') word.remove_suffix(1);
    if (word.size() < 3) return;
    for (std::size_t i = 0; i < count; ++i)
      if (size[i] == word.size() && same_lowered(at[i], word)) return;
    at[count] = static_cast<std::size_t>(word.data() - name.data());
    size[count] = word.size();
    ++count;
  };
  add(name);
  bool camel = false, snake = false;
  for (const char c : name) {
    camel |= ascii_upper(c) || ascii_space(c);
    snake |= c == '_';
  }
  // Without a capital or a space the only camel-case word is the name itself.
  if (camel) each_ascii_camel_word(name, add);
  if (snake) {
    for (std::size_t begin = 0;;) {
      const std::size_t end = name.find('_', begin);
      add(name.substr(begin, end == std::string_view::npos ? end : end - begin));
      if (end == std::string_view::npos) break;
      begin = end + 1;
    }
  }
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view token = name.substr(at[i], size[i]);
    out[i].resize(token.size());
    std::transform(token.begin(), token.end(), out[i].begin(), ascii_lowered);
  }
}

}  // namespace

void name_keywords_into(std::string_view name, std::vector<std::string>& out) {
  if (text::is_ascii(name)) {
    ascii_name_keywords(name, out);
    return;
  }
  KeywordTokens kw(kMaxNameKeywords);
  kw.add_name(name);
  for (std::string_view piece : text::split(name, "_")) kw.add(piece);
  out = kw.take(kMaxNameKeywords);
}

std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext, decl::CFile& c_file) {
  // Tokens only ever join the end of the list, so once it holds as many as are
  // kept, no later step can change what is returned: the steps stop there.
  KeywordTokens kw(MAX_FILE_KEYWORDS);
  add_routes(kw, content);
  if (!kw.full()) add_declarations(kw, content, ext, c_file);
  if (!kw.full()) add_leading_comment_words(kw, lead_docstring, content);
  if (!kw.full()) add_leading_comment_words(kw, lead_block_comment, content);
  if (!kw.full()) add_http_calls(kw, content);
  return kw.take(MAX_FILE_KEYWORDS);
}

}  // namespace corvane::mapsmith
