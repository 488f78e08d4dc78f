/*
 * Both functions switch on the stored type, so each number is read in the form the value holds,
 * with no conversion first.
 */
#include "corvane/common/json/json_values.hpp"

#include <cstdint>

#include "corvane/common/json/json.hpp"

namespace corvane::json {

bool truthy(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::boolean: return v.get<bool>();
    case ordered_json::value_t::number_integer: return v.get<int64_t>() != 0;
    case ordered_json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
    case ordered_json::value_t::number_float: return v.get<double>() != 0.0;
    // The library's empty() is false for every string, even "", so strings need this case of their
    // own.
    case ordered_json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case ordered_json::value_t::array:
    case ordered_json::value_t::object: return !v.empty();
    default: return false;  // null, and what a parse never yields
  }
}

std::string as_text(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::string: return v.get_ref<const std::string&>();
    case ordered_json::value_t::null: return "None";
    case ordered_json::value_t::boolean: return v.get<bool>() ? "True" : "False";
    // Strings are handled above because as JSON they would gain quotes and escapes.
    default: return dump_line(v);
  }
}

}  // namespace corvane::json
