#include "corvane/common/json/json_parse.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace corvane::json {

using nlohmann::ordered_json;

ObjectSlots::ObjectSlots(ordered_json& object)
    : members_(&static_cast<ordered_json::object_t::Container&>(object.get_ref<ordered_json::object_t&>())) {}

ordered_json& ObjectSlots::slot(std::string key) {
  auto& members = *members_;
  if (index_.empty() && members.size() < kIndexFrom) {
    for (auto& m : members)
      if (m.first == key) return m.second;
    members.emplace_back(std::move(key), nullptr);
    return members.back().second;
  }
  if (index_.empty()) {
    index_.reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i) index_.emplace(members[i].first, i);
  }
  const auto [at, added] = index_.try_emplace(key, members.size());
  if (!added) return members[at->second].second;
  members.emplace_back(std::move(key), nullptr);
  return members.back().second;
}

namespace {

// The library's own document builder, event for event, with each open
// object's members set through ObjectSlots instead of a walk of the list.
class Builder {
 public:
  Builder(ordered_json& root, bool throws) : root_(root), throws_(throws) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(ordered_json::number_integer_t v) { return put(v); }
  bool number_unsigned(ordered_json::number_unsigned_t v) { return put(v); }
  bool number_float(ordered_json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(v); }
  bool binary(ordered_json::binary_t& v) { return put(std::move(v)); }

  bool start_object(std::size_t) {
    ordered_json* obj = place(ordered_json::value_t::object);
    open_.push_back({obj, ObjectSlots(*obj)});
    return true;
  }
  bool key(std::string& k) {
    member_ = &open_.back().slots->slot(k);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back({place(ordered_json::value_t::array), std::nullopt});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    errored_ = true;
    if (throws_) throw e;
    return false;
  }

  bool errored() const { return errored_; }

 private:
  struct Open {
    ordered_json* value;
    std::optional<ObjectSlots> slots;  // for an object
  };

  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }

  template <class V>
  ordered_json* place(V&& v) {
    if (open_.empty()) {
      root_ = ordered_json(std::forward<V>(v));
      return &root_;
    }
    if (!open_.back().slots) {
      auto& list = open_.back().value->get_ref<ordered_json::array_t&>();
      list.emplace_back(std::forward<V>(v));
      return &list.back();
    }
    *member_ = ordered_json(std::forward<V>(v));
    return member_;
  }

  ordered_json& root_;
  const bool throws_;
  std::vector<Open> open_;
  ordered_json* member_ = nullptr;
  bool errored_ = false;
};

ordered_json parse_with(std::string_view text, bool throws) {
  ordered_json out;
  Builder b(out, throws);
  ordered_json::sax_parse(text, &b);
  if (b.errored()) return ordered_json(ordered_json::value_t::discarded);
  return out;
}

}  // namespace

ordered_json parse_ordered(std::string_view text) { return parse_with(text, true); }

ordered_json parse_ordered_or_discarded(std::string_view text) { return parse_with(text, false); }

}  // namespace corvane::json
