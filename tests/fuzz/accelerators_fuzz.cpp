// Every hand-made accelerator of the scanner's patterns (the proposers that
// choose where a pattern is tried, and the passes that work matches out by
// hand) must find exactly what the plain search of its pattern finds: the
// same matches, spans and groups, in the same order. An edit to a pattern
// that its accelerator does not follow shows up here as a difference.
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "fuzz_input.hpp"

using namespace corvane;
namespace decl = corvane::mapsmith::decl;

namespace {

// One match as its group spans, npos for a group that did not take part.
using Spans = std::vector<std::vector<std::size_t>>;

void add_spans(Spans& out, const re::Match& m) {
  std::vector<std::size_t> row;
  for (int g = 0; g <= m.group_count(); ++g) {
    row.push_back(m.start(g));
    row.push_back(m.end(g));
  }
  out.push_back(std::move(row));
}

Spans plain(const re::Regex& pattern, std::string_view text) {
  Spans out;
  pattern.for_each(text, [&](const re::Match& m) {
    add_spans(out, m);
    return true;
  });
  return out;
}

Spans proposed(const decl::GuardedPattern& g, std::string_view text) {
  Spans out;
  decl::for_each_at_starts(*g.pattern, text, g.starts(), [&](const re::Match& m) {
    add_spans(out, m);
    return true;
  });
  return out;
}

// A hand-made pass reports the whole match and group 1 only.
Spans by_hand(const decl::GuardedPattern& g, std::string_view text) {
  Spans out;
  g.by_hand(text, [&](const decl::HandMatch& m) {
    const auto name_start = static_cast<std::size_t>(m.name.data() - text.data());
    out.push_back({m.start, m.end, name_start, name_start + m.name.size()});
    return true;
  });
  return out;
}

Spans first_group_only(Spans spans) {
  for (auto& row : spans) row.resize(4);
  return spans;
}

void require_same(const decl::GuardedPattern& g, std::string_view text, const Spans& expected) {
  fuzz::require(proposed(g, text) == expected, "a proposer differs from its pattern's plain search");
  if (g.by_hand != nullptr)
    fuzz::require(by_hand(g, text) == first_group_only(expected), "a hand-made pass differs from its pattern");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Budgeted passes read in small windows with an allowance that lasts, so
  // cutting the text never shows.
  const std::size_t window = fuzz::take_window(data, size);
  const std::string text = text::decode_file_bytes(fuzz::bytes(data, size));
  for (const decl::GuardedPattern& g : decl::guarded_patterns()) {
    Spans expected;
    {
      const re::ScopedBudgetRules rules({.windowed = false});
      expected = plain(*g.pattern, text);
      require_same(g, text, expected);
    }
    const re::ScopedBudgetRules rules({.window = window, .per_byte = 1u << 20, .base = 1u << 20});
    require_same(g, text, expected);
  }
  return 0;
}
