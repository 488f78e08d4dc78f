// The audit command: run the checks over a project's stored graph, score
// them, write the JSON report and the assistant's context file, print the
// report and, on request, hand over to the main command.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane::audit {

// Loads the graph of `root` (absolute, resolved) and runs every check with a
// progress line on standard error. Returns nothing when there is no usable
// graph, after printing why.
std::optional<nlohmann::ordered_json> run_audit(const std::string& root);

int main(int argc, char** argv);

}  // namespace corvane::audit
