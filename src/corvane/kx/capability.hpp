// The capability index: a hand-kept Markdown file that lists, per product
// capability, the words a question about it uses and the files behind it.
// Questions that share words with a capability lift its files.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::kx {

struct CapabilityEntry {
  std::string name;
  std::vector<std::string> keywords;  // lower-cased
  std::vector<std::string> files;     // as written: ids, folder prefixes ending in "/", or prefixes ending in "*"
};

// The entries of the index at `path`, in file order; none when nothing is
// there. Throws when something is there that cannot be read as a file.
std::vector<CapabilityEntry> load_capability_index(const std::string& path);

// Boost per listed file text: 4 + 2 x the number of query terms an entry's
// keywords share, the largest over all entries that list the text.
std::unordered_map<std::string, int64_t> capability_file_boosts(const std::vector<std::string>& query_terms,
                                                                const std::vector<CapabilityEntry>& caps);

}  // namespace corvane::kx
