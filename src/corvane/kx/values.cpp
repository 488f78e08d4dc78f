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

nlohmann::ordered_json parse_json_text(std::string_view text) {
  if (text::starts_with(text, "\xEF\xBB\xBF")) throw std::runtime_error("unexpected byte-order mark at the start");
  if (json::nests_deeper_than(text)) throw std::runtime_error("nested too deeply");
  try {
    return json::parse_ordered(text);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    // The reader's message quotes the text it read, line breaks included.
    std::string one_line = e.what();
    for (char& c : one_line)
      if (c == '\n' || c == '\r') c = ' ';
    throw std::runtime_error(one_line);
  }
}

std::optional<nlohmann::ordered_json> try_parse_json_text(std::string_view text) {
  if (text::starts_with(text, "\xEF\xBB\xBF") || json::nests_deeper_than(text)) return std::nullopt;
  auto v = json::parse_ordered_or_discarded(text);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace corvane::kx
