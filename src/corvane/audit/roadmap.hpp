// The fix roadmap: a few remediation tasks by week, derived from a finished
// audit each time a report needs it.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace corvane::audit {

// A list of tasks, each {week, label, files, why}.
nlohmann::ordered_json fix_roadmap(const nlohmann::ordered_json& r);

}  // namespace corvane::audit
