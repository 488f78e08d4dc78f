#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "corvane/common/json/json_events.hpp"
#include "corvane/common/json/value_builder.hpp"

namespace corvane::json {
namespace {

using nlohmann::ordered_json;

// The value built from `text` by both readers, which must agree: its compact
// text, or "refused".
template <RepeatedKey Repeated>
std::string built(const std::string& text) {
  ordered_json by_events;
  ValueBuilder<Repeated> events_builder(by_events);
  JsonSource src(text);
  const bool events_ok = read_json_events(src, events_builder);

  ordered_json by_library;
  ValueBuilder<Repeated> library_builder(by_library);
  const bool library_ok = ordered_json::sax_parse(text, &library_builder);

  EXPECT_EQ(events_ok, library_ok) << text;
  if (!events_ok) return "refused";
  EXPECT_EQ(by_events.dump(), by_library.dump()) << text;
  return by_events.dump();
}

// An object of keys k0..k{n-1}, then `tail` (members that follow them).
std::string wide_object(int n, const std::string& tail) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) s += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  return s + tail + "}";
}

TEST(ValueBuilder, RepeatedKeysByOption) {
  struct Case {
    std::string text;
    std::string last_value_first_place;  // empty: as the library reads it, unspelled
    std::string refused;
  };
  const Case cases[] = {
      // No key repeats: the same key in two objects is no repeat.
      {R"({"a": {"a": 1}, "b": [{"a": 2}, {"a": 3}], "c": "\u00e9"})",
       R"({"a":{"a":1},"b":[{"a":2},{"a":3}],"c":"é"})", R"({"a":{"a":1},"b":[{"a":2},{"a":3}],"c":"é"})"},
      {"\"top\"", "\"top\"", "\"top\""},
      {"[]", "[]", "[]"},
      // At the top level.
      {R"({"a": 1, "b": 2, "a": 3})", R"({"a":3,"b":2})", "refused"},
      {R"({"": 1, "": null})", R"({"":null})", "refused"},
      // A repeated object is replaced, not merged.
      {R"({"a": {"p": 1}, "b": 0, "a": {"q": 2}})", R"({"a":{"q":2},"b":0})", "refused"},
      // Nested in an object and in a list.
      {R"({"x": {"a": 1, "a": [2]}, "y": 0})", R"({"x":{"a":[2]},"y":0})", "refused"},
      {R"([{"k": 1}, {"k": 2, "j": 0, "k": null}])", R"([{"k":1},{"k":null,"j":0}])", "refused"},
      // Past the point where an object's keys are indexed.
      {wide_object(20, R"(, "k0": "again", "k19": [])"), "", "refused"},
      {wide_object(20, R"(, "k20": {"k0": 0, "k0": 1})"), "", "refused"},
  };
  for (const auto& c : cases) {
    const std::string first_place = built<RepeatedKey::LastValueFirstPlace>(c.text);
    if (!c.last_value_first_place.empty()) {
      EXPECT_EQ(first_place, c.last_value_first_place) << c.text;
    }
    // The library's own reading is the one this option keeps.
    EXPECT_EQ(first_place, ordered_json::parse(c.text).dump()) << c.text;
    EXPECT_EQ(built<RepeatedKey::Refused>(c.text), c.refused) << c.text;
  }
}

TEST(ValueBuilder, BuildsOneValueAtATimeWhenDrivenStepByStep) {
  ordered_json first, second;
  ValueBuilder<> b;
  b.start(first);
  EXPECT_FALSE(b.complete());
  b.start_object();
  std::string key = "list";
  b.key(key);
  b.start_array();
  b.value(1);
  b.end();
  EXPECT_FALSE(b.complete());
  b.end();
  EXPECT_TRUE(b.complete());
  EXPECT_EQ(first.dump(), R"({"list":[1]})");
  // The next value goes elsewhere; a scalar is whole at once.
  b.start(second);
  EXPECT_FALSE(b.complete());
  b.value("s");
  EXPECT_TRUE(b.complete());
  EXPECT_EQ(second, "s");
  EXPECT_EQ(first.dump(), R"({"list":[1]})");
}

TEST(ObjectSlots, RepeatedKeysKeepTheirFirstPlaceBeforeAndAfterTheIndex) {
  ordered_json obj = ordered_json::object();
  obj["given"] = 0;  // a member the object had before
  ObjectSlots slots(obj);
  for (int i = 0; i < 100; ++i) slots.slot("k" + std::to_string(i)) = i;
  slots.slot("k3") = "three";
  slots.slot("given") = "first";
  slots.slot("k99") = "last";
  ASSERT_EQ(obj.size(), 101u);
  EXPECT_EQ(obj.begin().key(), "given");
  EXPECT_EQ(obj["given"], "first");
  EXPECT_EQ(obj["k3"], "three");
  EXPECT_EQ(obj["k4"], 4);
  EXPECT_EQ(std::prev(obj.end()).key(), "k99");
  EXPECT_EQ(obj["k99"], "last");
}

}  // namespace
}  // namespace corvane::json
