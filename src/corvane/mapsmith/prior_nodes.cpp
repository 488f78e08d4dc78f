/*
 * Turns a JSON node of a previous graph into a PriorNode, leaving unset what is absent or
 * mistyped, and fetches a node's content from its source or its own string.
 */
#include "corvane/mapsmith/prior_nodes.hpp"

#include <nlohmann/json.hpp>

namespace corvane::mapsmith {

using nlohmann::ordered_json;

namespace {

std::optional<std::string> str_field(const ordered_json& j, const char* key) {
  // A null or a number under the key counts as absent, so get never meets a wrong type.
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

PriorNode prior_from_json(const ordered_json& j) {
  PriorNode p;
  if (!j.is_object()) return p;
  p.id = str_field(j, "id");
  p.kind = str_field(j, "kind");
  p.path = str_field(j, "path");
  p.ext = str_field(j, "ext");
  // 12.0 parses as a float and leaves size unset.
  if (const auto it = j.find("size"); it != j.end() && it->is_number_integer()) p.size = it->get<int64_t>();
  if (const auto it = j.find("keywords"); it != j.end() && it->is_array()) {
    std::vector<std::string> kws;
    bool ok = true;
    for (const auto& k : *it) {
      // One non-string drops the whole list: ["a", 1] leaves keywords unset, while [] sets an
      // empty list.
      if (!k.is_string()) {
        ok = false;
        break;
      }
      kws.push_back(k.get<std::string>());
    }
    if (ok) p.keywords = std::move(kws);
  }
  p.content = str_field(j, "content");
  p.summary = str_field(j, "summary");
  p.file_hash = str_field(j, "file_hash");
  return p;
}

std::optional<std::string> prior_content(const PriorNode& node) {
  // An attached source takes precedence over the content string.
  if (node.content_source) return node.content_source->content_at(node.content_offset, node.content_length);
  return node.content;
}

}  // namespace corvane::mapsmith
