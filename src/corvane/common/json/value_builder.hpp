// Building nlohmann::ordered_json values from a reader's events without the
// library's quadratic cost. The ordered mapping keeps its members in a plain
// list and finds a key by walking it, so a builder that sets members one by
// one pays for every member already there: an object of 100000 keys costs
// billions of comparisons. Here each open object's members are set through
// ObjectSlots, with a key index beside an object once it has grown past a
// handful of members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/common/json/json_events.hpp"

namespace corvane::json {

// The members of one object as a reader sets them. A key met again keeps its
// first place. The references handed out hold until the next call.
class ObjectSlots {
 public:
  explicit ObjectSlots(nlohmann::ordered_json& object);
  // The value stored under `key`, a new null appended when the key is new.
  nlohmann::ordered_json& slot(std::string key) { return *try_emplace(std::move(key)).first; }
  // The value stored under `key` and whether the key was new (a null
  // appended for it).
  std::pair<nlohmann::ordered_json*, bool> try_emplace(std::string key);

 private:
  // Below this many members a walk is cheaper than an index.
  static constexpr std::size_t kIndexFrom = 16;
  nlohmann::ordered_json::object_t::Container* members_;
  std::unordered_map<std::string, std::size_t> index_;
};

// What a builder makes of a key an object repeats.
enum class RepeatedKey : uint8_t {
  // As ordered_json::parse reads it: the member keeps the place its key first
  // had and takes the last value; a repeated object is replaced, not merged.
  LastValueFirstPlace,
  // The key's event stops the reading, so the document is refused: for a
  // document that is written back, where only one of the two could be kept.
  Refused,
};

// Builds one value from JSON events. It is a handler for both readers, the
// house's JsonEvents and nlohmann's sax_parse (called directly, not through
// virtual functions); a caller that keeps only part of a document calls the
// same events for what it keeps. Each event returns whether the reading goes
// on: false only for a repeated key that is refused. Strings and keys are
// moved out of the reader's buffer, not copied.
template <RepeatedKey Repeated = RepeatedKey::LastValueFirstPlace>
class ValueBuilder {
 public:
  using ordered_json = nlohmann::ordered_json;

  ValueBuilder() = default;
  explicit ValueBuilder(ordered_json& root) { start(root); }

  // The next value is built into `root`, which it replaces once it begins.
  void start(ordered_json& root) {
    root_ = &root;
    open_.clear();
    placed_ = false;
  }
  // Whether the value is whole: a scalar placed, or every list and object
  // opened closed again.
  bool complete() const { return placed_ && open_.empty(); }

  // Any value the library can hold, where the next value goes.
  template <class V>
  bool value(V&& v) {
    place(std::forward<V>(v));
    return true;
  }

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(int64_t v) { return value(v); }
  bool number_unsigned(uint64_t v) { return value(v); }
  bool number_float(double v, std::string_view) { return value(v); }
  bool string(std::string& v) { return value(std::move(v)); }
  bool string(std::string& v, JsonSpan) { return value(std::move(v)); }
  bool binary(ordered_json::binary_t& v) { return value(std::move(v)); }

  bool start_object(std::size_t = 0) {
    ordered_json* object = place(ordered_json::value_t::object);
    open_.push_back({object, ObjectSlots(*object)});
    return true;
  }
  bool start_array(std::size_t = 0) {
    open_.push_back({place(ordered_json::value_t::array), std::nullopt});
    return true;
  }
  bool key(std::string& k) {
    ObjectSlots& slots = *open_.back().slots;
    if constexpr (Repeated == RepeatedKey::Refused) {
      const auto [member, added] = slots.try_emplace(std::move(k));
      member_ = member;
      return added;
    } else {
      member_ = &slots.slot(std::move(k));
      return true;
    }
  }
  // Closes the innermost open list or object.
  bool end() {
    open_.pop_back();
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  // Every string's text is wanted (asked by JsonEvents).
  bool wants_text() const { return true; }
  // nlohmann's report of a fault: the reading ends, and what was built so
  // far is the caller's to discard.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  struct Open {
    ordered_json* value;
    std::optional<ObjectSlots> slots;  // for an object
  };

  // The value's place: the root, the end of the innermost open list, or the
  // member its key named. Nothing is added to a container while one of its
  // members is open, so the places of the open ones stay put.
  template <class V>
  ordered_json* place(V&& v) {
    if (open_.empty()) {
      *root_ = ordered_json(std::forward<V>(v));
      placed_ = true;
      return root_;
    }
    if (!open_.back().slots) {
      auto& list = open_.back().value->template get_ref<ordered_json::array_t&>();
      list.emplace_back(std::forward<V>(v));
      return &list.back();
    }
    *member_ = ordered_json(std::forward<V>(v));
    return member_;
  }

  ordered_json* root_ = nullptr;
  bool placed_ = false;
  std::vector<Open> open_;
  ordered_json* member_ = nullptr;
};

}  // namespace corvane::json
