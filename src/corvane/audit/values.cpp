/*
 * Turns a stored JSON value into report text through the shared json::as_text.
 */
#include "corvane/audit/values.hpp"

#include <nlohmann/json.hpp>

#include "corvane/common/json/json_values.hpp"

namespace corvane::audit {

std::string plain_text(const nlohmann::ordered_json& v) {
  return json::as_text(v);
}

}  // namespace corvane::audit
