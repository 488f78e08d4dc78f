// Building one JSON value from the events of the JSON reader, as stored
// graph values were always built. Both the loader (the top level's values)
// and the building of one node or edge use it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/common/json/value_builder.hpp"

namespace corvane::kx {

using nlohmann::ordered_json;

// Builds one value from the reader's events as stored values were always
// built: each object's members set through ObjectSlots (a repeated key keeps
// its first place and its last value), integers of up to 18 digits signed.
class ValueBuilder {
 public:
  void start(ordered_json& root) {
    root_ = &root;
    open_.clear();
    placed_ = false;
  }
  // Each returns whether the value is complete.
  template <class V>
  bool scalar(V&& v) {
    place(ordered_json(std::forward<V>(v)));
    return open_.empty();
  }
  void start_object() {
    ordered_json* obj = place(ordered_json::object());
    open_.push_back({obj, json::ObjectSlots(*obj)});
  }
  void start_array() { open_.push_back({place(ordered_json::array()), std::nullopt}); }
  void key(std::string& k) { member_ = &open_.back().slots->slot(std::move(k)); }
  bool end() {
    open_.pop_back();
    return open_.empty();
  }

  static ordered_json number(uint64_t u) {
    constexpr uint64_t kSignedBelow = 1000000000000000000ULL;  // 19 digits
    return u < kSignedBelow ? ordered_json(static_cast<int64_t>(u)) : ordered_json(u);
  }

 private:
  struct Open {
    ordered_json* value;
    std::optional<json::ObjectSlots> slots;  // for an object
  };

  ordered_json* place(ordered_json v) {
    if (!placed_) {
      placed_ = true;
      *root_ = std::move(v);
      return root_;
    }
    if (!open_.back().slots) {
      auto& list = open_.back().value->get_ref<ordered_json::array_t&>();
      list.push_back(std::move(v));
      return &list.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  ordered_json* root_ = nullptr;
  bool placed_ = false;
  std::vector<Open> open_;
  ordered_json* member_ = nullptr;
};

}  // namespace corvane::kx
