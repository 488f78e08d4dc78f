// The project's files as the audit reads them: which are source code, and
// their text and size by file id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::audit {

// Source-file suffixes, lower case with their dot.
extern const std::vector<std::string_view> CODE_EXTS;

// Suffix of the last "/"-component: from its last "." to the end, when that
// dot is neither the component's first nor last character. Case is kept.
std::string_view code_suffix(std::string_view path);
bool is_code_file(std::string_view path);

// The audit's own reading of a file: bad bytes become U+FFFD (the text is
// shown back to people), line ends become "\n", a byte-order mark stays.
// Nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> read_decoded(const std::string& path);

// Whole text of one project file, or "" when it is missing or unreadable. A
// file id that could read outside the project (absolute, with a ".."
// component, or holding a NUL) counts as missing.
std::string project_file_text(const std::string& root, std::string_view file_id);
// Byte size of a project file (links followed), 0 on any failure; same rule
// for ids that leave the project.
int64_t project_file_size(const std::string& root, std::string_view file_id);

}  // namespace corvane::audit
