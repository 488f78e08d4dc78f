// The guard's reading of a pending tool call and of a shell command, and the
// recorder's extension of an action graph it is handed.
#include "corvane/bulwark/attention.hpp"
#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/record.hpp"
#include "corvane/bulwark/shell.hpp"
#include "fuzz_input.hpp"
#include "support/action_log.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = fuzz::bytes(data, size);
  if (const auto call = bulwark::parse_event(text)) (void)bulwark::target_paths(*call);
  (void)bulwark::classify_command(text);
  (void)bulwark::command_targets(text);
  // A log the recorder extends reads back with the new action last, and the
  // guard reads every action the recorder kept. The guard reads whatever the
  // recorder extends, so a log the guard cannot read is one both refuse.
  if (const auto extended = meshlore_test::append_action(text, "register_edit", 42, "f/x.py", 3)) {
    fuzz::require(bulwark::parse_action_graph(text).has_value(), "the recorder extends a log the guard cannot read");
    const auto actions = bulwark::parse_action_graph(*extended);
    fuzz::require(actions && !actions->empty() && actions->back().file == "f/x.py" && actions->back().ts == 42,
                  "an extended action graph does not read back with its new action last");
  }
  return 0;
}
