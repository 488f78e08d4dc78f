/*
 * ObjectSlots works directly on the object's member list, and its index holds positions rather
 * than pointers, which growth of the list would invalidate.
 */
#include "corvane/common/json/value_builder.hpp"

namespace corvane::json {

using nlohmann::ordered_json;

ObjectSlots::ObjectSlots(ordered_json& object)
    : members_(&static_cast<ordered_json::object_t::Container&>(object.get_ref<ordered_json::object_t&>())) {}

std::pair<ordered_json*, bool> ObjectSlots::try_emplace(std::string key) {
  auto& members = *members_;
  if (index_.empty() && members.size() < kIndexFrom) {
    for (auto& m : members)
      if (m.first == key) return {&m.second, false};
    members.emplace_back(std::move(key), nullptr);
    return {&members.back().second, true};
  }
  // Built once, on the first call that finds 16 or more members, and used from then on.
  if (index_.empty()) {
    index_.reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i) index_.emplace(members[i].first, i);
  }
  // The key is copied into the index here because the list takes the original below.
  const auto [at, added] = index_.try_emplace(key, members.size());
  if (!added) return {&members[at->second].second, false};
  members.emplace_back(std::move(key), nullptr);
  return {&members.back().second, true};
}

}  // namespace corvane::json
