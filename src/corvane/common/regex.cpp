#define PCRE2_CODE_UNIT_WIDTH 8
#include "corvane/common/regex.hpp"

#include <pcre2.h>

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
// is compiled for one anchoring), so anchored and whole-subject matches get
// their own compiled copies of the pattern, made on first use.
enum Variant { kSearch = 0, kAnchored = 1, kWhole = 2 };

struct Regex::Impl {
  std::string pattern;
  uint32_t options = 0;
  pcre2_code* code[3] = {nullptr, nullptr, nullptr};
  std::unordered_map<std::string, int> names;
  uint32_t capture_count = 0;
  ~Impl() {
    for (pcre2_code* c : code) pcre2_code_free(c);
  }

  pcre2_code* compile(uint32_t extra) const {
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
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if JIT is absent
    return c;
  }

  pcre2_code* variant(Variant v) {
    if (!code[v]) code[v] = compile(v == kAnchored ? PCRE2_ANCHORED : PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    return code[v];
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & I) options |= PCRE2_CASELESS;
  if (flags & M) options |= PCRE2_MULTILINE;
  if (flags & S) options |= PCRE2_DOTALL;
  impl_->pattern = pattern_;
  impl_->options = options;
  impl_->code[kSearch] = impl_->compile(0);
  pcre2_pattern_info(impl_->code[kSearch], PCRE2_INFO_CAPTURECOUNT, &impl_->capture_count);
  uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl_->code[kSearch], PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl_->code[kSearch], PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl_->code[kSearch], PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t k = 0; k < name_count; ++k) {
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
    const int number = (entry[0] << 8) | entry[1];
    impl_->names.emplace(reinterpret_cast<const char*>(entry + 2), number);
  }
}

Regex::~Regex() = default;

int Regex::group_index(std::string_view name) const {
  const auto it = impl_->names.find(std::string(name));
  return it == impl_->names.end() ? -1 : it->second;
}

Status Regex::exec(std::string_view subject, std::size_t start, Match& m, bool anchored,
                   bool not_empty_at_start, bool subject_checked) const {
  return run(subject, start, m, anchored ? kAnchored : kSearch, not_empty_at_start, subject_checked);
}

Status Regex::run(std::string_view subject, std::size_t start, Match& m, int variant, bool not_empty_at_start,
                  bool subject_checked) const {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md;
  thread_local uint32_t md_pairs = 0;
  const uint32_t pairs = impl_->capture_count + 1;
  if (!md || md_pairs < pairs) {
    md.reset(pcre2_match_data_create(pairs, nullptr));
    md_pairs = pairs;
  }
  uint32_t options = 0;
  if (not_empty_at_start) options |= PCRE2_NOTEMPTY_ATSTART;
  if (subject_checked) options |= PCRE2_NO_UTF_CHECK;
  const int rc = pcre2_match(impl_->variant(static_cast<Variant>(variant)),
                             reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options, md.get(),
                             resources().ctx);
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return Status::NoMatch;
  if (rc < 0) return Status::Limit;  // match, depth, heap or JIT-stack limit: the pass ends here
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  m.subject_ = subject;
  m.re_ = this;
  m.ovector_.assign(ov, ov + 2 * pairs);
  return Status::Match;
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

std::optional<Match> Regex::search(std::string_view subject, std::size_t start) const {
  Match m;
  if (start > subject.size() || exec(subject, start, m) != Status::Match) return std::nullopt;
  return m;
}

std::optional<Match> Regex::match(std::string_view subject, std::size_t start) const {
  Match m;
  if (start > subject.size() || exec(subject, start, m, true) != Status::Match) return std::nullopt;
  return m;
}

std::optional<Match> Regex::fullmatch(std::string_view subject) const {
  Match m;
  if (run(subject, 0, m, kWhole, false, false) != Status::Match) return std::nullopt;
  return m;
}

Status Regex::for_each(std::string_view subject, const std::function<bool(const Match&)>& fn) const {
  std::size_t pos = 0;
  bool after_empty = false;
  Match m;
  while (pos <= subject.size()) {
    // The first attempt checks the whole subject; the later ones start at a
    // match end, a character boundary of the same checked text.
    const Status st = exec(subject, pos, m, false, after_empty, /*subject_checked=*/pos > 0);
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
