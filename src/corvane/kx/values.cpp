#include "corvane/kx/values.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "corvane/common/json/json.hpp"
#include "corvane/common/json/json_depth.hpp"
#include "corvane/common/json/json_parse.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/graph_text.hpp"

namespace corvane::kx {

std::string text_or(const nlohmann::ordered_json& obj, const char* key, const std::string& fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : as_text(*it);
}

namespace {

// The text as a JSON value, or nothing when it is refused; `why` is set when
// the reason is one of ours rather than text the reader refused.
std::optional<nlohmann::ordered_json> read_json_text(std::string_view text, const char*& why) {
  if (text::starts_with(text, "\xEF\xBB\xBF")) {
    why = "unexpected byte-order mark at the start";
    return std::nullopt;
  }
  if (json::nests_deeper_than(text)) {
    why = "nested too deeply";
    return std::nullopt;
  }
  // Refused text, a number past the range of a double too, is discarded.
  auto v = json::parse_ordered_or_discarded(text);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace

nlohmann::ordered_json parse_json_text(std::string_view text) {
  const char* why = nullptr;
  std::optional<nlohmann::ordered_json> v = read_json_text(text, why);
  if (why) throw std::runtime_error(why);
  if (v) return std::move(*v);
  // Refused: the reader of stored graphs tells where and why, in the same
  // words.
  json::JsonSource src(text);
  json::JsonIgnoreEvents events;
  json::JsonEvents<json::JsonIgnoreEvents> reader(src, events);
  reader.parse();
  throw std::runtime_error(fault_message(text, reader.error(), 0, "the value"));
}

std::optional<nlohmann::ordered_json> try_parse_json_text(std::string_view text) {
  const char* why = nullptr;
  return read_json_text(text, why);
}

}  // namespace corvane::kx
