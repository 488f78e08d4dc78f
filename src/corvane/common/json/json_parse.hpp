// Reading JSON text into nlohmann::ordered_json without its quadratic cost.
// The ordered mapping keeps its members in a plain list and finds a key by
// walking it, so a reader that sets members one by one pays for every member
// already there: an object of 100000 keys costs billions of comparisons.
// These readers accept, reject and build exactly what ordered_json::parse
// does, a repeated key included (its first place, its last value), with a
// key index beside each object that has grown past a handful of members.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace corvane::json {

// The members of one object as a reader sets them: `slot(key)` is the value
// stored under `key`, a new null appended when the key is new. A key met
// again keeps its first place. The reference holds until the next call.
class ObjectSlots {
 public:
  explicit ObjectSlots(nlohmann::ordered_json& object);
  nlohmann::ordered_json& slot(std::string key);

 private:
  // Below this many members a walk is cheaper than an index.
  static constexpr std::size_t kIndexFrom = 16;
  nlohmann::ordered_json::object_t::Container* members_;
  std::unordered_map<std::string, std::size_t> index_;
};

// ordered_json::parse(text): throws the same nlohmann::json::parse_error.
nlohmann::ordered_json parse_ordered(std::string_view text);
// ordered_json::parse(text, nullptr, false): a discarded value for text that
// does not parse.
nlohmann::ordered_json parse_ordered_or_discarded(std::string_view text);

}  // namespace corvane::json
