/*
 * Returns an empty summary for any content, path or extension.
 */
#include "corvane/mapsmith/summary.hpp"

namespace corvane::mapsmith {

std::string _make_summary(std::string_view, std::string_view, std::string_view) { return {}; }

}  // namespace corvane::mapsmith
