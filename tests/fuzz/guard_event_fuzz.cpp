// The guard's reading of a pending tool call and of a shell command.
#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/shell.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = fuzz::bytes(data, size);
  if (const auto call = bulwark::parse_event(text)) (void)bulwark::target_paths(*call);
  (void)bulwark::classify_command(text);
  (void)bulwark::command_targets(text);
  return 0;
}
