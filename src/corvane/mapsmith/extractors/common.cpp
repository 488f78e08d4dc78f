#include "corvane/mapsmith/extractors/common.hpp"

#include <algorithm>

#include "corvane/common/text.hpp"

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

// The matches of `pass` over `text`, left to right without overlap, as the
// pass's own pattern finds them.
template <typename Fn>
void each_match(const Pass& pass, std::string_view text, Fn&& fn) {
  if (pass.next_start) {
    re::Match m;
    for (std::size_t pos = 0; (pos = pass.next_start(text, pos)) < text.size();) {
      const re::Status st = pass.pattern.exec(text, pos, m, /*anchored=*/true);
      if (st == re::Status::Limit) return;
      if (st == re::Status::NoMatch) {
        ++pos;
        continue;
      }
      fn(m);
      pos = m.end();
    }
    return;
  }
  if (!pass.at_run_start) {
    pass.pattern.for_each(text, fn);
    return;
  }
  // Only at the search start may a match begin right after a run character
  // that the look-behind refuses (the end of the previous match is a word, so
  // no modifier word reaches across it): try that place with the pattern
  // itself, then search with the guarded one.
  re::Match m;
  std::size_t pos = 0;
  while (pos < text.size()) {
    re::Status st = pass.pattern.exec(text, pos, m, /*anchored=*/true);
    if (st == re::Status::NoMatch) st = pass.at_run_start->exec(text, pos, m);
    if (st != re::Status::Match || m.end() == m.start()) return;
    fn(m);
    pos = m.end();
  }
}

}  // namespace

void run_pass(SymbolCollector& syms, const Searched& searched, const Pass& pass, Extent extent) {
  each_match(pass, searched.text, [&](const re::Match& m) {
    std::string_view name = m.group(pass.name_group);
    if (name.empty() && pass.fallback_group > 0) name = m.group(pass.fallback_group);
    if (name.empty() || syms.seen(name)) return true;
    if (pass.refuse && pass.refuse(name)) return true;
    const bool exported =
        pass.exported_of ? pass.exported_of(m)
                         : pass.public_window == 0 || window_contains(searched.text, m.start(), pass.public_window, "public");
    const std::string_view sym_type = pass.type_of ? pass.type_of(m) : pass.sym_type;
    const int64_t line_no = syms.line_of(searched.to_content(m.start()));
    if (extent.span > 0) {
      const int64_t end = std::min(line_no + extent.span, syms.line_count() - 1);
      syms.add(name, line_no, end, sym_type, "high", exported);
    } else {
      syms.add_brace(name, line_no, sym_type, "high", exported);
    }
    return true;
  });
}

std::vector<SymbolRecord> run_passes(std::string_view content, std::string_view file_path, const Searched& searched,
                                     std::span<const Pass> passes, Extent extent) {
  SymbolCollector syms(content, file_path);
  for (const Pass& pass : passes) run_pass(syms, searched, pass, extent);
  return syms.take();
}

}  // namespace corvane::mapsmith::extract
