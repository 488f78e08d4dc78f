#include "corvane/mapsmith/relations.hpp"

namespace corvane::mapsmith {

std::vector<EdgeRecord> parse_relations(std::string_view, std::string_view, std::string_view) { return {}; }

}  // namespace corvane::mapsmith
