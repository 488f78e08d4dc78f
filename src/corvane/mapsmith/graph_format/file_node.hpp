// The file node both scanners make for a file: the previous graph's where the
// text is unchanged since, or a new one from the file's summary and keywords.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace corvane::mapsmith {

// The previous graph's node for file `id` when its text hash is `hash`
// still, or null (also when there is no previous graph).
const PriorNode* unchanged_prior(const ExistingNodes* prior, const std::string& id, const std::string& hash);

// A file's node with what the walk and the read give it (id, kind, path, ext,
// size, file_hash); every other field is empty. A scan sets the fields it
// reads out of the text by name, or takes them over from the previous graph
// (see reused_file_node).
Node new_file_node(const std::string& id, const std::string& ext, int64_t size, const std::string& hash);

}  // namespace corvane::mapsmith
