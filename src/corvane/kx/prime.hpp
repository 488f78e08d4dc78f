// The compact Markdown context printed for the assistant's hooks before
// every prompt.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/kx/retrieve.hpp"

namespace corvane::kx {

// The query line's text when no --query is given: KX_QUERY when set (even
// empty), else a fixed general task.
std::string prime_query(const std::string& given);

std::string prime_text(const std::string& query, const RetrieveResult& result,
                       const std::vector<nlohmann::ordered_json>& actions);

// Text with every line boundary replaced by a blank ("\r\n" by one).
std::string on_one_line(const std::string& s);

// "- from --rel--> to", a missing end shown as None.
std::string relation_line(const nlohmann::ordered_json& edge);

}  // namespace corvane::kx
