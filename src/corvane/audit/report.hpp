// The people's and the assistant's views of a finished audit.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane::audit {

// The console report, coloured only when `color` is true; no final line feed.
std::string format_report(const std::string& root, const nlohmann::ordered_json& r, bool color = true);

// Writes AUDIT_CONTEXT.md into the project data folder and returns its path.
std::string write_audit_context(const std::string& root, const nlohmann::ordered_json& r);

}  // namespace corvane::audit
