#include "corvane/kx/values.hpp"

#include <nlohmann/json.hpp>

#include "corvane/common/json.hpp"

namespace corvane::kx {

std::string as_text(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::string:
      return v.get_ref<const std::string&>();
    case nlohmann::ordered_json::value_t::null:
      return "None";
    case nlohmann::ordered_json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    default:
      return json::dump_line(v);
  }
}

std::string text_or(const nlohmann::ordered_json& obj, const char* key, const std::string& fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : as_text(*it);
}

}  // namespace corvane::kx
