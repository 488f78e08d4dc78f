#include "corvane/kx/values.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "corvane/common/json.hpp"
#include "corvane/common/json_depth.hpp"
#include "corvane/common/json_parse.hpp"
#include "corvane/common/text.hpp"

namespace corvane::kx {

std::string text_or(const nlohmann::ordered_json& obj, const char* key, const std::string& fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : as_text(*it);
}

std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text) {
  if (text::starts_with(text, "\xEF\xBB\xBF")) throw std::runtime_error("unexpected byte-order mark at the start");
  if (json::nests_deeper_than(text)) throw std::runtime_error("nested too deeply");
  // Refused text, a number past the range of a double too, is discarded.
  auto v = json::parse_ordered_or_discarded(text);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<nlohmann::ordered_json> try_parse_json_text(std::string_view text) {
  try {
    return parse_json_text(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace corvane::kx
