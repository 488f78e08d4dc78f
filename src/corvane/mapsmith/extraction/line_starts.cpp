#include "corvane/mapsmith/extraction/line_starts.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "corvane/mapsmith/extraction/decl_patterns.hpp"

namespace corvane::mapsmith::decl {

const re::Regex kt_decl(
    R"re(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*(?:class|object|interface|fun)\s+)re"
    R"re(([A-Za-z_]\w*))re",
    re::M);
const re::Regex swift_type(
    R"re(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*(?:class|struct|enum|protocol|actor|extension)\s+)re"
    R"re(([A-Za-z_]\w*))re",
    re::M);
const re::Regex swift_func(
    R"re(^(?:\s*)(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)*func\s+)re"
    R"re(([A-Za-z_]\w*))re",
    re::M);
const re::Regex go_func(R"re(^func\s+(?:\([^)]+\)\s+)?([A-Z]\w*))re", re::M);
const re::Regex rs_fn(R"re(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*))re", re::M);
const re::Regex rs_pub_fn(R"re(^pub(?:\s*\([^)]*\))?\s+(?:async\s+)?fn\s+([A-Za-z_]\w*))re", re::M);
const re::Regex rs_names(
    R"re(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*)|^(?:pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))re",
    re::M);
const re::Regex ts_function_const(
    R"re(^export\s+(?:const|let)\s+([A-Za-z_]\w*)\s*=\s*(?:async\s+)?(?:function|\([^)]*\)\s*=>|\w+\s*=>))re", re::M);
const re::Regex py_route(
    R"re(@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\([^)]*\)(?:\n[ \t]*@[^\n]*)?\n[ \t]*)re"
    R"re((?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()re",
    re::M | re::I);
const re::Regex java_indented_method(
    R"re(^\s+(?!public|private|protected|static|final|default|class|if|for|while|return|new|@)([A-Za-z]\w*)re"
    R"re((?:<[^;{]*?>)?(?:\[\])?)\s+([a-z]\w*)\s*\()re",
    re::M);
const re::Regex java_modified_method(
    R"re((?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:default\s+)?(?:synchronized\s+)?)re"
    R"re((?!class|if|for|while|return|new)(?:\w[\w<>\[\]]*|(?:\w+\s*<[^;{(]*?>))\s+([A-Za-z_]\w*)\s*\()re");

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The pieces below are tried anchored, one place at a time: "(*NO_START_OPT)"
// spares each attempt the engine's scan ahead for a character the piece
// needs, which would read on to the end of a text that lacks it.

// Where an anchored attempt of `pattern` at `at` ends, or npos when it fails.
// A limit error counts as a match: the pattern itself then decides, and its
// own limit error ends the pass as a plain search's would.
std::size_t end_at(const re::Regex& pattern, std::string_view s, std::size_t at) {
  if (at > s.size()) return npos;
  re::Match m;
  const re::Status st = pattern.exec(s, at, m, /*anchored=*/true, false, /*subject_checked=*/true);
  if (st == re::Status::NoMatch) return npos;
  return st == re::Status::Match ? m.end() : at;
}
bool matches_at(const re::Regex& pattern, std::string_view s, std::size_t at) {
  return end_at(pattern, s, at) != npos;
}

// The first line start at or after `pos` that has text after it, or npos.
// Every pattern here needs at least one character.
std::size_t line_start_from(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return npos;
  if (pos == 0 || s[pos - 1] == '\n') return pos;
  const std::size_t nl = s.find('\n', pos);
  return nl == npos || nl + 1 >= s.size() ? npos : nl + 1;
}

// The first of `chars` at or after each queried offset. Queries mostly move
// forward, and an answer stays good for every offset up to it.
class NextOf {
 public:
  explicit NextOf(std::string_view chars) : chars_(chars) {}
  std::size_t operator()(std::string_view s, std::size_t from) {
    if (from < from_ || (at_ != npos && from > at_)) {
      from_ = from;
      at_ = s.find_first_of(chars_, from);
    }
    return at_;
  }

 private:
  std::string_view chars_;
  std::size_t from_ = npos;
  std::size_t at_ = npos;
};

// The closing characters `close` after which `tail` matches, found once each
// as the text is walked: first(x, limit) is the first such character in
// [x, limit). A lazy "<...>" group followed by a tail matches at its first
// ">" before a stop character that the tail accepts.
class GoodClosers {
 public:
  GoodClosers(char close, const re::Regex& tail) : close_(close), tail_(tail) {}
  std::size_t first(std::string_view s, std::size_t x, std::size_t limit) {
    limit = std::min(limit, s.size());
    // Every closer before scanned_ has been tried, and goods_ holds those
    // the tail accepts.
    const auto known = std::lower_bound(goods_.begin(), goods_.end(), x);
    if (known != goods_.end()) return *known < limit ? *known : npos;
    while (scanned_ < limit) {
      const std::size_t g = s.find(close_, scanned_);
      if (g == npos || g >= limit) {
        scanned_ = limit;
        break;
      }
      scanned_ = g + 1;
      if (!matches_at(tail_, s, g + 1)) continue;
      goods_.push_back(g);
      if (g >= x) return g;
    }
    return npos;
  }

 private:
  char close_;
  const re::Regex& tail_;
  std::vector<std::size_t> goods_;
  std::size_t scanned_ = 0;
};

// "^ RUN* AFTER" where RUN is a modifier word and its white space. No word
// that may follow the run begins a modifier word, so giving back part of the
// run never helps: a line start matches exactly when AFTER matches where the
// longest run ends. Every line start inside that run reaches the same end,
// so when AFTER fails there, all of them are passed over at once.
struct RunShape {
  std::string_view firsts;  // what a matching line may begin with; empty: anything
  const re::Regex& run;
  const re::Regex& after;
};

StartFinder run_starts(const RunShape& shape) {
  return [&shape, skip = std::size_t{0}](std::string_view s, std::size_t pos) mutable {
    for (std::size_t p = line_start_from(s, std::max(pos, skip)); p != npos;
         p = line_start_from(s, std::max(p + 1, skip))) {
      if (!shape.firsts.empty() && shape.firsts.find(s[p]) == npos) continue;
      const std::size_t e = end_at(shape.run, s, p);
      if (e == npos || matches_at(shape.after, s, e)) return p;
      skip = e + 1;
    }
    return npos;
  };
}

// "^ LEAD ( [^)]* ) TAIL" as an optional part of a pattern. LEAD ends at the
// "(", its end fixed by the line; the group then ends at the first ")" after
// it, whatever line it starts on, and TAIL matches there or not for every
// line that reaches that ")". PLAIN is the pattern without the group: a line
// start matches when PLAIN does, or LEAD, the ")" and TAIL do. A pattern
// without "^" may start at any of `firsts`, not only at a line start.
struct ParenShape {
  std::string_view firsts;
  const re::Regex& plain;
  const re::Regex& lead;
  const re::Regex& tail;
  std::size_t min_inside;  // characters the group must hold between "(" and ")"
  bool anywhere = false;
};

// The first place at or after `pos` where a match of `shape` may start.
std::size_t paren_candidate(const ParenShape& shape, std::string_view s, std::size_t pos) {
  // A pattern that may start anywhere opens with one character (a set would
  // be looked up once per byte of the text).
  if (shape.anywhere) return pos >= s.size() ? npos : s.find(shape.firsts[0], pos);
  for (std::size_t p = line_start_from(s, pos); p != npos; p = line_start_from(s, p + 1))
    if (shape.firsts.find(s[p]) != npos) return p;
  return npos;
}

StartFinder paren_starts(const ParenShape& shape) {
  return [&shape, close = NextOf(")"), tail_at = npos, tail_ok = false](std::string_view s,
                                                                         std::size_t pos) mutable {
    for (std::size_t p = paren_candidate(shape, s, pos); p != npos; p = paren_candidate(shape, s, p + 1)) {
      if (matches_at(shape.plain, s, p)) return p;
      const std::size_t open_end = end_at(shape.lead, s, p);
      if (open_end == npos) continue;
      const std::size_t r = close(s, open_end);
      if (r == npos || r - open_end < shape.min_inside) continue;
      if (r != tail_at) {
        tail_at = r;
        tail_ok = matches_at(shape.tail, s, r + 1);
      }
      if (tail_ok) return p;
    }
    return npos;
  };
}

// java_indented_method: the indentation, a type word that is not a keyword,
// an optional lazy "<...>" (no ";" or "{" inside), then TAIL. Every line
// start inside one stretch of white space reaches the same type word.
const re::Regex java_indent(R"re((*NO_START_OPT)\s+)re");
const re::Regex java_indented_type(
    R"re((*NO_START_OPT)(?!public|private|protected|static|final|default|class|if|for|while|return|new|@))re"
    R"re([A-Za-z]\w*)re");
const re::Regex java_indented_tail(R"re((*NO_START_OPT)(?:\[\])?\s+[a-z]\w*\s*\()re");

StartFinder java_indented_starts() {
  return [skip = std::size_t{0}, word_at = npos, word_ok = false, stops = NextOf(";{"),
          closers = GoodClosers('>', java_indented_tail)](std::string_view s, std::size_t pos) mutable {
    for (std::size_t p = line_start_from(s, std::max(pos, skip)); p != npos;
         p = line_start_from(s, std::max(p + 1, skip))) {
      const std::size_t h = end_at(java_indent, s, p);
      if (h == npos) continue;
      if (h != word_at) {
        word_at = h;
        const std::size_t w = end_at(java_indented_type, s, h);
        word_ok = w != npos && (matches_at(java_indented_tail, s, w) ||
                                (w < s.size() && s[w] == '<' &&
                                 closers.first(s, w + 1, stops(s, w + 1)) != npos));
      }
      if (word_ok) return p;
      skip = h + 1;
    }
    return npos;
  };
}

// java_modified_method: an access modifier, then any of the optional
// modifiers in order, each taken or not, give a few places where the type
// may begin; the pattern matches when one of them holds a plain type and the
// name, or a word and a lazy "<...>" (no ";", "{" or "(" inside) followed
// by TAIL.
const re::Regex java_access(R"re((*NO_START_OPT)(?:public|private|protected)\s+)re");
const std::array<re::Regex, 4> java_optional_modifiers = {
    re::Regex(R"re((*NO_START_OPT)static\s+)re"), re::Regex(R"re((*NO_START_OPT)final\s+)re"),
    re::Regex(R"re((*NO_START_OPT)default\s+)re"), re::Regex(R"re((*NO_START_OPT)synchronized\s+)re")};
const re::Regex java_plain_method(
    R"re((*NO_START_OPT)(?!class|if|for|while|return|new)\w[\w<>\[\]]*\s+[A-Za-z_]\w*\s*\()re");
const re::Regex java_generic_open(R"re((*NO_START_OPT)(?!class|if|for|while|return|new)\w+\s*<)re");
const re::Regex java_generic_tail(R"re((*NO_START_OPT)\s+[A-Za-z_]\w*\s*\()re");

StartFinder java_modified_starts() {
  return [stops = NextOf(";{("), closers = GoodClosers('>', java_generic_tail)](std::string_view s,
                                                                                 std::size_t pos) mutable {
    for (std::size_t p = s.find('p', pos); p != npos; p = s.find('p', p + 1)) {
      const std::size_t t0 = end_at(java_access, s, p);
      if (t0 == npos) continue;
      std::vector<std::size_t> types = {t0};
      for (const re::Regex& modifier : java_optional_modifiers) {
        const std::size_t count = types.size();
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t next = end_at(modifier, s, types[i]);
          if (next != npos && std::find(types.begin(), types.end(), next) == types.end()) types.push_back(next);
        }
      }
      for (const std::size_t t : types) {
        if (matches_at(java_plain_method, s, t)) return p;
        const std::size_t open_end = end_at(java_generic_open, s, t);
        if (open_end != npos && closers.first(s, open_end, stops(s, open_end)) != npos) return p;
      }
    }
    return npos;
  };
}

const re::Regex kt_run(R"re((*NO_START_OPT)(?:(?:public|private|internal|protected|open|data|sealed|)re"
    R"re(abstract)\s+)*+)re");
const re::Regex kt_after(R"re((*NO_START_OPT)(?:class|object|interface|fun)\s+[A-Za-z_])re");
const RunShape kKtDecl{"pidosacf", kt_run, kt_after};

const re::Regex swift_type_run(R"re((*NO_START_OPT)(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*+)re");
const re::Regex swift_type_after(R"re((*NO_START_OPT)(?:class|struct|enum|protocol|actor|extension)\s+[A-Za-z_])re");
const RunShape kSwiftType{"piofcsea", swift_type_run, swift_type_after};

const re::Regex swift_func_run(
    R"re((*NO_START_OPT)\s*+(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|)re"
    R"re(override\s+)*+)re");
const re::Regex swift_func_after(R"re((*NO_START_OPT)func\s+[A-Za-z_])re");
const RunShape kSwiftFunc{"", swift_func_run, swift_func_after};

const re::Regex go_plain(R"re((*NO_START_OPT)func\s+[A-Z])re");
const re::Regex go_lead(R"re((*NO_START_OPT)func\s+\()re");
const re::Regex go_tail(R"re((*NO_START_OPT)\s+[A-Z])re");
const ParenShape kGoFunc{"f", go_plain, go_lead, go_tail, 1};

const re::Regex rs_fn_plain(R"re((*NO_START_OPT)(?:pub\s+)?fn\s+[A-Za-z_])re");
const re::Regex rs_pub_lead(R"re((*NO_START_OPT)pub\s*\()re");
const re::Regex rs_fn_tail(R"re((*NO_START_OPT)\s+fn\s+[A-Za-z_])re");
const ParenShape kRsFn{"pf", rs_fn_plain, rs_pub_lead, rs_fn_tail, 0};

const re::Regex rs_pub_fn_plain(R"re((*NO_START_OPT)pub\s+(?:async\s+)?fn\s+[A-Za-z_])re");
const re::Regex rs_pub_fn_tail(R"re((*NO_START_OPT)\s+(?:async\s+)?fn\s+[A-Za-z_])re");
const ParenShape kRsPubFn{"p", rs_pub_fn_plain, rs_pub_lead, rs_pub_fn_tail, 0};

const re::Regex rs_names_plain(R"re((*NO_START_OPT)(?:pub\s+)?fn\s+[A-Za-z_]|(?:pub\s+)?)re"
    R"re((?:struct|enum|trait)\s+[A-Za-z_])re");
const ParenShape kRsNames{"pfset", rs_names_plain, rs_pub_lead, rs_fn_tail, 0};

const re::Regex ts_const_head(R"re((*NO_START_OPT)export\s+(?:const|let)\s+[A-Za-z_]\w*\s*=\s*)re");
const re::Regex ts_const_plain(R"re((*NO_START_OPT)export\s+(?:const|let)\s+[A-Za-z_]\w*\s*=\s*(?:async\s+)?)re"
    R"re((?:function|\w+\s*=>))re");
const re::Regex ts_const_lead(R"re((*NO_START_OPT)export\s+(?:const|let)\s+[A-Za-z_]\w*\s*=\s*(?:async\s+)?\()re");
const re::Regex ts_const_tail(R"re((*NO_START_OPT)\s*=>)re");
const ParenShape kTsFunctionConst{"e", ts_const_plain, ts_const_lead, ts_const_tail, 0};

// The group is not optional here: nothing matches without it.
const re::Regex py_route_plain(R"re((*NO_START_OPT)(?!))re");
const re::Regex py_route_lead(R"re((*NO_START_OPT)@(?:app|router|blueprint)\.(?:get|post|put|delete|patch)\s*\()re",
                              re::M | re::I);
const re::Regex py_route_tail(
    R"re((*NO_START_OPT)(?:\n[ \t]*@[^\n]*)?\n[ \t]*(?:async\s+)?def\s+[A-Za-z_]\w*\s*\()re", re::M | re::I);
const ParenShape kPyRoute{"@", py_route_plain, py_route_lead, py_route_tail, 0, true};

template <CHeads::Tail kTail>
void c_heads_by_hand(std::string_view text, const std::function<bool(const HandMatch&)>& fn) {
  for_each_c_head(text, kTail, [&fn](const CHeads::Match& m) { return fn(HandMatch{m.start, m.end, m.name}); });
}

const std::array<GuardedPattern, 16> kGuarded = {{
    {"kt_decl", &kt_decl, [] { return run_starts(kKtDecl); }},
    {"swift_type", &swift_type, [] { return run_starts(kSwiftType); }},
    {"swift_func", &swift_func, [] { return run_starts(kSwiftFunc); }},
    {"go_func", &go_func, [] { return paren_starts(kGoFunc); }},
    {"rs_fn", &rs_fn, [] { return paren_starts(kRsFn); }},
    {"rs_pub_fn", &rs_pub_fn, [] { return paren_starts(kRsPubFn); }},
    {"rs_names", &rs_names, [] { return paren_starts(kRsNames); }},
    {"ts_function_const", &ts_function_const, [] { return paren_starts(kTsFunctionConst); }},
    {"py_route", &py_route, [] { return paren_starts(kPyRoute); }},
    {"java_indented_method", &java_indented_method, java_indented_starts},
    {"java_modified_method", &java_modified_method, java_modified_starts},
    {"c_type_decl", &c_type_decl, [] { return StartFinder(c_type_decl_start); }},
    {"c_func_head", &c_func_head, [] { return StartFinder(CHeadStarts(CHeads::Tail::LineEnd)); },
     c_heads_by_hand<CHeads::Tail::LineEnd>},
    {"c_func_names", &c_func_names, [] { return StartFinder(CHeadStarts(CHeads::Tail::Brace)); },
     c_heads_by_hand<CHeads::Tail::Brace>},
    {"route_call", &route_call.pattern, [] { return StartFinder(PivotStarts(route_call.shape)); }},
    {"http_client_call", &http_client_call.pattern, [] { return StartFinder(PivotStarts(http_client_call.shape)); }},
}};

}  // namespace

std::span<const GuardedPattern> guarded_patterns() { return kGuarded; }

void for_each_match(const re::Regex& pattern, std::string_view text,
                    const std::function<bool(const re::Match&)>& fn) {
  for (const GuardedPattern& guarded : kGuarded) {
    if (guarded.pattern == &pattern) {
      for_each_at_starts(pattern, text, guarded.starts(), fn);
      return;
    }
  }
  re::Budget budget(text.size());
  pattern.for_each(text, fn, &budget);
}

}  // namespace corvane::mapsmith::decl
