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
