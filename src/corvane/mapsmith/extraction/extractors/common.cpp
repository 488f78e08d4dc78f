#include "corvane/mapsmith/extraction/extractors/common.hpp"

#include <algorithm>
#include <optional>

#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"

namespace corvane::mapsmith::extract {

std::size_t Searched::to_content(std::size_t offset) const {
  // The last cut at or before `offset` holds everything removed ahead of it.
  const auto it = std::upper_bound(cuts.begin(), cuts.end(), offset,
                                   [](std::size_t off, const auto& cut) { return off < cut.first; });
  return it == cuts.begin() ? offset : offset + std::prev(it)->second;
}

bool window_contains(std::string_view text, std::size_t start, std::size_t width, std::string_view needle) {
  if (start > text.size()) return false;
  return text::cp_prefix(text.substr(start), width).find(needle) != std::string_view::npos;
}

namespace {

// Whether the searched text is valid UTF-8, found out once for all the passes
// that ask: an attempt pinned to one start would otherwise check the rest of
// the text again each time.
class TextCheck {
 public:
  bool valid(std::string_view text) {
    if (!known_) {
      valid_ = is_valid(text);
      known_ = true;
    }
    return valid_;
  }

 private:
  static bool is_valid(std::string_view text) { return text::is_valid_utf8(text); }

  bool known_ = false;
  bool valid_ = false;
};

// The matches of `pass` over `text`, left to right without overlap, as the
// pass's own pattern finds them: `fn(m, start, name)` gets each match (null
// when it was worked out without the pattern), where it starts and the name
// the pass records.
template <typename Fn>
void each_match(const Pass& pass, std::string_view text, TextCheck& check, decl::CHeads* heads, Fn&& fn) {
  const auto on_match = [&](const re::Match& m) {
    std::string_view name = m.group(pass.name_group);
    if (name.empty() && pass.fallback_group > 0) name = m.group(pass.fallback_group);
    fn(&m, m.start(), name);
    return true;
  };
  if (pass.c_heads || pass.next_start) {
    const bool checked = check.valid(text);
    if (pass.c_heads) {
      std::optional<decl::CHeads> own;
      if (heads == nullptr || heads->text().data() != text.data() || heads->text().size() != text.size())
        heads = &own.emplace(text);
      heads->for_each(
          decl::CHeads::Tail::Brace,
          [&](const decl::CHeads::Match& m) {
            fn(nullptr, m.start, m.name);
            return true;
          },
          checked);
    } else {
      decl::for_each_at_starts(pass.pattern, text, pass.next_start, on_match, checked);
    }
    return;
  }
  if (!pass.at_run_start) {
    decl::for_each_match(pass.pattern, text, on_match);
    return;
  }
  // Only at the search start may a match begin right after a run character
  // that the look-behind refuses (the end of the previous match is a word, so
  // no modifier word reaches across it): try that place with the pattern
  // itself, then search with the guarded one.
  re::Match m;
  re::Budget budget(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    re::Status st = pass.pattern.exec(text, pos, m, /*anchored=*/true, false, false, &budget);
    if (st == re::Status::NoMatch) st = pass.at_run_start->exec(text, pos, m, false, false, false, &budget);
    if (st != re::Status::Match || m.end() == m.start()) return;
    on_match(m);
    pos = m.end();
  }
}

void run_pass_checked(SymbolCollector& syms, const Searched& searched, const Pass& pass, Extent extent,
                      TextCheck& check, decl::CHeads* heads = nullptr) {
  each_match(pass, searched.text, check, heads, [&](const re::Match* m, std::size_t start, std::string_view name) {
    if (name.empty() || syms.seen(name)) return;
    if (pass.refuse && pass.refuse(name)) return;
    const bool exported = pass.exported_of ? pass.exported_of(*m)
                                           : pass.public_window == 0 ||
                                                 window_contains(searched.text, start, pass.public_window, "public");
    const std::string_view sym_type = pass.type_of ? pass.type_of(*m) : pass.sym_type;
    const int64_t line_no = syms.line_of(searched.to_content(start));
    if (extent.span > 0) {
      const int64_t end = std::min(line_no + extent.span, syms.line_count() - 1);
      syms.add({.symbol_type = sym_type, .name = name, .line_start = line_no,
                .line_end = end, .confidence = "high", .exported = exported});
    } else {
      syms.add_brace(
          {.symbol_type = sym_type, .name = name, .line_start = line_no, .confidence = "high", .exported = exported});
    }
  });
}

}  // namespace

std::vector<SymbolRecord> run_passes(std::string_view content, std::string_view file_path, const Searched& searched,
                                     std::span<const Pass> passes, Extent extent, decl::CHeads* heads) {
  SymbolCollector syms(content, file_path);
  TextCheck check;
  for (const Pass& pass : passes) run_pass_checked(syms, searched, pass, extent, check, heads);
  return syms.take();
}

}  // namespace corvane::mapsmith::extract
