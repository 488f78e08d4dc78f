// The structured-summaries reader and both renderings of each summary.
#include <exception>

#include <nlohmann/json.hpp>

#include "corvane/satchel/satchel.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz::scratch_project();
  fuzz::put_file(root + "/.meshlore/structured_summaries.json", fuzz::bytes(data, size));
  const auto summaries = satchel::load_summaries(root);
  // The reader builds what the JSON library builds from the same text (a
  // repeated key in its first place with its last value), or an empty
  // mapping where the text is unusable.
  std::string_view body = fuzz::bytes(data, size);
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  if (text::is_valid_utf8(body)) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
    if (!doc.is_discarded() && doc.is_object()) expected = std::move(doc);
  }
  fuzz::require(summaries.dump() == expected.dump(), "summaries differ from the library's reading");
  for (const auto& [id, summary] : summaries.items()) {
    // A malformed summary is refused with an exception, and packing then
    // leaves that file without one; anything worse is a fault.
    try {
      fuzz::require(text::is_valid_utf8(satchel::expand_summary(summary)), "expanded summary not UTF-8");
    } catch (const std::exception&) {
    }
    try {
      fuzz::require(text::is_valid_utf8(satchel::condense_summary(summary)), "condensed summary not UTF-8");
    } catch (const std::exception&) {
    }
  }
  return 0;
}
