/*
 * Folds a JSON-lines usage log into totals and prints them as text. Each record passes through
 * token_value, which turns its count into a 64-bit integer or throws, and then into a grand total,
 * a sum for its mode and a short queue of the latest records. Sums are range-checked at each
 * addition, and one bad record makes the whole call throw, so partial totals are not returned.
 * stats_text reads the object that token_stats builds.
 */
#include "corvane/kx/stats.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "corvane/common/json/json.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/actions.hpp"
#include "corvane/kx/graph.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

namespace {

constexpr std::size_t RECENT = 20;

[[noreturn]] void bad_tokens(const ordered_json& v) {
  throw std::runtime_error("total_tokens must be a whole number, found " + json::dump_line(v));
}

int64_t add_checked(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) throw std::runtime_error("token total exceeds the 64-bit range");
  return out;
}

// A record without the field counts as 0, but an explicit null, a list or a mapping reaches the
// default case and throws.
int64_t token_value(const ordered_json& record) {
  const auto it = record.find("total_tokens");
  if (it == record.end()) return 0;
  const ordered_json& v = *it;
  switch (v.type()) {
    case ordered_json::value_t::number_integer:
      return v.get<int64_t>();
    case ordered_json::value_t::number_unsigned: {
      const auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw std::runtime_error("token count " + std::to_string(u) + " exceeds the 64-bit range");
      return static_cast<int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
      // Fractions are cut toward zero, so 12.9 counts as 12 and -0.5 as 0. The upper bound is
      // tested with >= because 2^63 is exact as a double but one too large for int64_t, while
      // -2^63 still fits. The range must be checked before the cast, which is undefined for values
      // outside it.
      const double d = std::trunc(v.get<double>());
      if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        throw std::runtime_error("token count " + json::dump_line(v) + " exceeds the 64-bit range");
      return static_cast<int64_t>(d);
    }
    case ordered_json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case ordered_json::value_t::string: {
      const std::string_view s = text::strip(v.get_ref<const std::string&>());
      std::size_t i = 0;
      bool negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
      // Text that is empty after stripping, or only a sign, has no digits and is refused.
      if (i == s.size()) bad_tokens(v);
      int64_t n = 0;
      for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') bad_tokens(v);
        const int digit = s[i] - '0';
        // Digits of a negative number are subtracted as they come, so "-12" goes 0, -1, -12.
        // Building the positive value and negating it at the end would overflow for the lowest
        // 64-bit value, whose magnitude has no positive counterpart.
        if (__builtin_mul_overflow(n, int64_t{10}, &n) || __builtin_add_overflow(n, negative ? -digit : digit, &n))
          throw std::runtime_error("token count " + std::string(s) + " exceeds the 64-bit range");
      }
      return n;
    }
    default:
      bad_tokens(v);
  }
}

}  // namespace

ordered_json token_stats(const std::string& path) {
  std::size_t count = 0;
  int64_t total = 0;
  std::vector<std::pair<std::string, int64_t>> by_mode;
  std::unordered_map<std::string, std::size_t> mode_index;
  std::deque<ordered_json> recent;
  // The first record that cannot be counted ends the counting; its fault is
  // told once the log has been read to its end, where one that cannot be
  // read or decoded is told first.
  std::exception_ptr fault;
  for_each_json_line(path, [&](ordered_json&& r) {
    try {
      if (!r.is_object()) throw std::runtime_error("token usage record must be a mapping, found " + json::dump_line(r));
      const int64_t tokens = token_value(r);
      total = add_checked(total, tokens);
      const std::string mode = text_or(r, "mode", "unknown");
      // The map holds each mode's position in by_mode, which keeps the modes in order of first
      // appearance. A new mode gets the current size as its position, the slot that the next line
      // fills.
      const auto [it, fresh] = mode_index.try_emplace(mode, by_mode.size());
      if (fresh) by_mode.emplace_back(mode, 0);
      by_mode[it->second].second = add_checked(by_mode[it->second].second, tokens);
    } catch (const std::exception&) {
      fault = std::current_exception();
      return false;
    }
    ++count;
    // The record is moved away here, so everything read from it must be read above.
    recent.push_back(std::move(r));
    // Dropping the oldest after each push keeps at most RECENT records, oldest first: after 25
    // records, the 6th to the 25th remain.
    if (recent.size() > RECENT) recent.pop_front();
    return true;
  });
  if (fault) std::rethrow_exception(fault);
  ordered_json stats = ordered_json::object();
  stats["event_count"] = count;
  stats["total_tokens"] = total;
  ordered_json modes = ordered_json::object();
  // The modes are distinct already: append without the mapping's linear key search.
  auto& members = static_cast<ordered_json::object_t::Container&>(modes.get_ref<ordered_json::object_t&>());
  for (auto& [mode, sum] : by_mode) members.emplace_back(std::move(mode), sum);
  stats["by_mode"] = std::move(modes);
  stats["recent"] = ordered_json::array();
  for (auto& r : recent) stats["recent"].push_back(std::move(r));
  return stats;
}

// The keys read here must exist, since indexing a const JSON object with a missing key is
// undefined.
std::string stats_text(const ordered_json& stats) {
  std::string out = "Events: " + std::to_string(stats["event_count"].get<int64_t>()) + "\n";
  out += "Total tokens: " + std::to_string(stats["total_tokens"].get<int64_t>()) + "\n";
  // Sorting works on a copy, leaving the order inside stats as it was. Mode names are distinct, so
  // the sums never decide the order.
  std::vector<std::pair<std::string, int64_t>> modes;
  for (auto it = stats["by_mode"].begin(); it != stats["by_mode"].end(); ++it)
    modes.emplace_back(it.key(), it.value().get<int64_t>());
  // UTF-8 byte order is code-point order.
  std::sort(modes.begin(), modes.end());
  for (const auto& [mode, sum] : modes) out += "- " + mode + ": " + std::to_string(sum) + "\n";
  return out;
}

}  // namespace corvane::kx
