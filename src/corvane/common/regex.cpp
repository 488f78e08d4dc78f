#define PCRE2_CODE_UNIT_WIDTH 8
#include "corvane/common/regex.hpp"

#include <pcre2.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace corvane::re {

namespace {

// Limits: generous enough for real sources, small enough that a pathological
// line ends the pass in well under a second instead of hanging.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackMax = 8u << 20;

struct MatchResources {
  pcre2_match_context* ctx = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  MatchResources() {
    ctx = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(64u << 10, kJitStackMax, nullptr);
    pcre2_jit_stack_assign(ctx, nullptr, jit_stack);
    pcre2_set_match_limit(ctx, kMatchLimit);
    pcre2_set_depth_limit(ctx, kDepthLimit);
  }
  ~MatchResources() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(ctx);
  }
};

MatchResources& resources() {
  thread_local MatchResources r;
  return r;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

}  // namespace

// Anchoring given at match time would send PCRE2 to its interpreter (JIT code
// is compiled for one anchoring and its partial-match modes), so anchored
// and windowed matches get their own compiled copies of the pattern, made on
// first use. A windowed search that tries one start alone
// pins it with an offset limit instead of anchoring: on some patterns
// anchored code runs far longer before the match limit stops it than the
// same search pinned to one start.
enum Variant {
  kSearch = 0,
  kAnchored = 1,
  kSearchPartial = 2,
  kAnchoredPartial = 3,
  kPinned = 4,
  kVariants = 5
};

struct Regex::Impl {
  std::string pattern;
  uint32_t options = 0;
  // The plain search is compiled with the pattern; the other variants when
  // first asked for, by whichever thread asks first.
  std::atomic<pcre2_code*> code[kVariants] = {};
  std::mutex compiling;
  std::unordered_map<std::string, int> names;
  uint32_t capture_count = 0;
  // The pattern can only match at the start offset ("\G", or "^" without
  // multi-line, opening every alternative).
  bool anchored_by_itself = false;
  ~Impl() {
    for (auto& c : code) pcre2_code_free(c.load());
  }

  pcre2_code* compile(uint32_t extra, uint32_t jit = PCRE2_JIT_COMPLETE) const {
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE err_off = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options | extra, &err,
                                  &err_off, cctx);
    pcre2_compile_context_free(cctx);
    if (!c) {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(err, buf, sizeof buf);
      throw std::logic_error("bad pattern at " + std::to_string(err_off) + ": " + reinterpret_cast<const char*>(buf) +
                             ": " + pattern);
    }
    pcre2_jit_compile(c, jit);  // falls back to the interpreter if JIT is absent
    return c;
  }

  pcre2_code* variant(Variant v) {
    if (pcre2_code* ready = code[v].load(std::memory_order_acquire)) return ready;
    const std::lock_guard<std::mutex> lock(compiling);
    if (pcre2_code* ready = code[v].load(std::memory_order_relaxed)) return ready;
    pcre2_code* made = nullptr;
    switch (v) {
      case kAnchored: made = compile(PCRE2_ANCHORED); break;
      case kSearchPartial: made = compile(0, PCRE2_JIT_PARTIAL_HARD); break;
      case kAnchoredPartial: made = compile(PCRE2_ANCHORED, PCRE2_JIT_PARTIAL_HARD); break;
      default: made = compile(PCRE2_USE_OFFSET_LIMIT, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD); break;
    }
    code[v].store(made, std::memory_order_release);
    return made;
  }
};

namespace {

thread_local BudgetRules budget_rules;

// The first character boundary at or after `at`, at most the subject's end:
// a window never ends inside a character.
std::size_t boundary_from(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

Budget::Budget(std::size_t text_size)
    : left_(budget_rules.per_byte * text_size + budget_rules.base),
      window_(budget_rules.window),
      windowed_(budget_rules.windowed) {}

bool Budget::spend(std::size_t bytes) {
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

ScopedBudgetRules::ScopedBudgetRules(const BudgetRules& rules) : saved_(budget_rules) { budget_rules = rules; }
ScopedBudgetRules::~ScopedBudgetRules() { budget_rules = saved_; }

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & I) options |= PCRE2_CASELESS;
  if (flags & M) options |= PCRE2_MULTILINE;
  if (flags & S) options |= PCRE2_DOTALL;
  impl_->pattern = pattern_;
  impl_->options = options;
  pcre2_code* search = impl_->compile(0);
  impl_->code[kSearch].store(search);
  pcre2_pattern_info(search, PCRE2_INFO_CAPTURECOUNT, &impl_->capture_count);
  uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(search, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(search, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(search, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t k = 0; k < name_count; ++k) {
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
    const int number = (entry[0] << 8) | entry[1];
    impl_->names.emplace(reinterpret_cast<const char*>(entry + 2), number);
  }
  uint32_t all_options = 0;
  pcre2_pattern_info(search, PCRE2_INFO_ALLOPTIONS, &all_options);
  impl_->anchored_by_itself = (all_options & PCRE2_ANCHORED) != 0;
}

Regex::~Regex() = default;

int Regex::group_index(std::string_view name) const {
  const auto it = impl_->names.find(std::string(name));
  return it == impl_->names.end() ? -1 : it->second;
}

Status Regex::exec(std::string_view subject, std::size_t start, Match& m, bool anchored,
                   bool not_empty_at_start, bool subject_checked, Budget* budget) const {
  if (budget && budget->windowed() && start <= subject.size())
    return run_windowed(subject, start, m, anchored, not_empty_at_start, subject_checked, *budget);
  return run(subject, start, m, anchored ? kAnchored : kSearch, not_empty_at_start, subject_checked);
}

namespace {

pcre2_match_data* match_data(uint32_t pairs) {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md;
  thread_local uint32_t md_pairs = 0;
  if (!md || md_pairs < pairs) {
    md.reset(pcre2_match_data_create(pairs, nullptr));
    md_pairs = pairs;
  }
  return md.get();
}

uint32_t match_options(bool not_empty_at_start, bool subject_checked) {
  return (not_empty_at_start ? PCRE2_NOTEMPTY_ATSTART : 0u) | (subject_checked ? PCRE2_NO_UTF_CHECK : 0u);
}

}  // namespace

int Regex::call(std::string_view subject, std::size_t length, std::size_t start, int variant, uint32_t options,
                Match& m, std::size_t* partial_start, bool pinned) const {
  const uint32_t pairs = impl_->capture_count + 1;
  pcre2_match_data* md = match_data(pairs);
  pcre2_match_context* ctx = resources().ctx;
  if (pinned) pcre2_set_offset_limit(ctx, start);
  const int rc = pcre2_match(impl_->variant(static_cast<Variant>(variant)),
                             reinterpret_cast<PCRE2_SPTR>(subject.data()), length, start, options, md, ctx);
  if (pinned) pcre2_set_offset_limit(ctx, PCRE2_UNSET);
  if (rc >= 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    m.subject_ = subject;
    m.re_ = this;
    m.ovector_.assign(ov, ov + 2 * pairs);
  } else if (rc == PCRE2_ERROR_PARTIAL && partial_start) {
    *partial_start = pcre2_get_startchar(md);
  }
  return rc;
}

namespace {

Status status_of(int rc) {
  if (rc >= 0) return Status::Match;
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return Status::NoMatch;
  return Status::Limit;  // match, depth, heap or JIT-stack limit: the pass ends here
}

}  // namespace

Status Regex::run(std::string_view subject, std::size_t start, Match& m, int variant, bool not_empty_at_start,
                  bool subject_checked) const {
  return status_of(
      call(subject, subject.size(), start, variant, match_options(not_empty_at_start, subject_checked), m));
}

// A search over a window [q, cut) with the subject cut at `cut` and partial
// matching that gives up as soon as the cut is reached tells, of the full
// text: a complete match is the match (every path the engine took before it
// stayed inside the window, so the full text takes the same ones); no match
// means no start before the cut matches; a partial match at p means no start
// before p matches and p needs more text. PCRE2 also reports a partial match
// where "$", "\b" or a look-ahead stands at the cut, so no assertion is
// decided by the missing text. The subject always begins at 0, so
// look-behinds and "^" see the text before the window.
//
// A start that needs more text is tried again alone, over windows twice as
// long each time, until it matches or fails; the search then goes on after
// it. The first window from a start is free; every longer one is charged in
// full before it is read, so the pass pays for each byte a start reads beyond
// its first window.
Status Regex::run_windowed(std::string_view s, std::size_t start, Match& m, bool anchored, bool not_empty_at_start,
                           bool subject_checked, Budget& budget) const {
  const std::size_t window = budget.window() ? budget.window() : 1;
  anchored = anchored || impl_->anchored_by_itself;
  std::size_t q = start;
  std::size_t len = window;
  bool pinned = anchored;  // only q is tried
  for (;;) {
    const bool not_empty = not_empty_at_start && q == start;
    const std::size_t cut = boundary_from(s, q + len);
    if (len > window && !budget.spend(cut - q)) return Status::Limit;
    const bool whole = cut >= s.size();
    std::size_t p = q;
    const Variant variant = anchored ? (whole ? kAnchored : kAnchoredPartial)
                            : pinned ? kPinned
                                     : (whole ? kSearch : kSearchPartial);
    const int rc = call(s, cut, q, variant,
                        match_options(not_empty, subject_checked) | (whole ? 0u : uint32_t{PCRE2_PARTIAL_HARD}), m, &p,
                        pinned && !anchored);
    // The offset limit keeps complete matches from starting after a pinned
    // start, but not partial ones: a later start reported means q failed.
    const bool later = pinned && ((rc == PCRE2_ERROR_PARTIAL && p != q) || (rc >= 0 && m.start() != q));
    if (rc == PCRE2_ERROR_PARTIAL && p < cut && !later) {
      if (p == q) {
        len *= 2;
        pinned = true;
      } else {
        q = p;
      }
      continue;
    }
    if (!later && rc != PCRE2_ERROR_PARTIAL && rc != PCRE2_ERROR_NOMATCH) return status_of(rc);
    // No start tried matches; one at the cut itself is still open.
    if (anchored || (whole && !pinned)) return Status::NoMatch;
    q = pinned ? boundary_from(s, q + 1) : cut;
    pinned = false;
    len = window;
  }
}

bool Match::matched(int g) const {
  if (g < 0 || static_cast<std::size_t>(2 * g + 1) >= ovector_.size()) return false;
  return ovector_[2 * g] != PCRE2_UNSET;
}

std::string_view Match::group(int g) const {
  if (!matched(g)) return {};
  return subject_.substr(ovector_[2 * g], ovector_[2 * g + 1] - ovector_[2 * g]);
}

std::string_view Match::group(std::string_view name) const { return group(re_ ? re_->group_index(name) : -1); }
bool Match::matched(std::string_view name) const { return matched(re_ ? re_->group_index(name) : -1); }

std::size_t Match::start(int g) const { return matched(g) ? ovector_[2 * g] : std::string_view::npos; }
std::size_t Match::end(int g) const { return matched(g) ? ovector_[2 * g + 1] : std::string_view::npos; }

std::optional<Match> Regex::search(std::string_view subject, std::size_t start, Budget* budget) const {
  Match m;
  if (start > subject.size() || exec(subject, start, m, false, false, false, budget) != Status::Match)
    return std::nullopt;
  return m;
}

std::optional<Match> Regex::match(std::string_view subject, std::size_t start, Budget* budget) const {
  Match m;
  if (start > subject.size() || exec(subject, start, m, true, false, false, budget) != Status::Match)
    return std::nullopt;
  return m;
}

Status Regex::for_each(std::string_view subject, const std::function<bool(const Match&)>& fn,
                       Budget* budget) const {
  std::size_t pos = 0;
  bool after_empty = false;
  Match m;
  while (pos <= subject.size()) {
    // The first attempt checks the whole subject; the later ones start at a
    // match end, a character boundary of the same checked text.
    const Status st = exec(subject, pos, m, false, after_empty, /*subject_checked=*/pos > 0, budget);
    if (st != Status::Match) return st == Status::Limit ? Status::Limit : Status::NoMatch;
    if (!fn(m)) return Status::Match;
    const std::size_t s = m.start(), e = m.end();
    after_empty = (e == s);
    pos = e;
  }
  return Status::NoMatch;
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  for_each(subject, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::string Regex::sub(std::string_view subject, const std::function<std::string(const Match&)>& fn) const {
  std::string out;
  std::size_t last = 0;
  for_each(subject, [&](const Match& m) {
    out.append(subject.substr(last, m.start() - last));
    out.append(fn(m));
    last = m.end();
    return true;
  });
  out.append(subject.substr(last));
  return out;
}

std::string Regex::sub(std::string_view subject, std::string_view repl) const {
  if (repl.find('\\') == std::string_view::npos) {
    const std::string fixed(repl);
    return sub(subject, [&](const Match&) { return fixed; });
  }
  return sub(subject, [&](const Match& m) {
    std::string out;
    for (std::size_t i = 0; i < repl.size(); ++i) {
      const char c = repl[i];
      if (c != '\\' || i + 1 >= repl.size()) {
        out.push_back(c);
        continue;
      }
      const char n = repl[i + 1];
      if (n >= '0' && n <= '9') {
        int g = n - '0';
        ++i;
        if (i + 1 < repl.size() && repl[i + 1] >= '0' && repl[i + 1] <= '9') {
          g = g * 10 + (repl[i + 1] - '0');
          ++i;
        }
        out.append(m.group(g));
      } else if (n == 'g' && i + 2 < repl.size() && repl[i + 2] == '<') {
        const std::size_t close = repl.find('>', i + 3);
        const std::string_view name = repl.substr(i + 3, close - (i + 3));
        const int idx = group_index(name);
        out.append(m.group(idx >= 0 ? idx : std::atoi(std::string(name).c_str())));
        i = close;
      } else if (n == 'n') {
        out.push_back('\n');
        ++i;
      } else if (n == 't') {
        out.push_back('\t');
        ++i;
      } else if (n == '\\') {
        out.push_back('\\');
        ++i;
      } else {
        out.push_back(c);
      }
    }
    return out;
  });
}

std::vector<std::string_view> Regex::split(std::string_view subject) const {
  std::vector<std::string_view> out;
  std::size_t last = 0;
  for_each(subject, [&](const Match& m) {
    out.push_back(subject.substr(last, m.start() - last));
    last = m.end();
    return true;
  });
  out.push_back(subject.substr(last));
  return out;
}

}  // namespace corvane::re
