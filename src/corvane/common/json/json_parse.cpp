/*
 * Runs nlohmann's SAX parser over the text with a builder that fills a local value, a fault either
 * throwing or giving a discarded value.
 */
#include "corvane/common/json/json_parse.hpp"

#include "corvane/common/json/value_builder.hpp"

namespace corvane::json {

using nlohmann::ordered_json;

namespace {

// A fault is thrown as the library's own reader throws it.
class ThrowingBuilder : public ValueBuilder<> {
 public:
  using ValueBuilder::ValueBuilder;
  // Templated so that `throw e` keeps the concrete exception type instead of slicing it to a base.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }
};

}  // namespace

ordered_json parse_ordered(std::string_view text) {
  ordered_json out;
  ThrowingBuilder b(out);
  ordered_json::sax_parse(text, &b);
  return out;
}

// A failed parse can leave `out` partly built, so it is never returned.
ordered_json parse_ordered_or_discarded(std::string_view text) {
  ordered_json out;
  ValueBuilder<> b(out);
  if (!ordered_json::sax_parse(text, &b)) return ordered_json(ordered_json::value_t::discarded);
  return out;
}

}  // namespace corvane::json
