// The file node both scanners make for a file: the previous graph's where the
// text is unchanged since, or a new one from the file's summary and keywords.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace corvane::mapsmith {

// The previous graph's node for file `id` when its text hash is `hash`
// still, or null (also when there is no previous graph).
const PriorNode* unchanged_prior(const ExistingNodes* prior, const std::string& id, const std::string& hash);

// A node for a file scanned anew; its content is the caller's to set.
Node new_file_node(const std::string& id, const std::string& ext, int64_t size, const std::string& hash,
                   std::string summary, std::vector<std::string> keywords);

}  // namespace corvane::mapsmith
