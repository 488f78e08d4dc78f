#include "corvane/audit/values.hpp"

#include <nlohmann/json.hpp>

#include "corvane/common/json.hpp"

namespace corvane::audit {

std::string plain_text(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) return json::format_double(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_null()) return "None";
  return json::dump(v, 0);
}

}  // namespace corvane::audit
