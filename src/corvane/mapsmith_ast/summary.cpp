/*
 * Builds a short prose description of a source file from its text and its path. make_summary
 * gathers the lead, the domain words and the definition names in that order, leaves out a sentence
 * that has nothing to say, and cuts the joined text at the end. The names come from patterns run
 * over the raw text and the domain from the path alone, so no syntax tree is needed here.
 */
#include "corvane/mapsmith_ast/summary.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/scan_limits.hpp"

namespace corvane::mapsmith_ast {

namespace {

using re::Regex;



const Regex path_separator(R"re([/\\])re");

// Folder names that say where code lives, not what it is about.
constexpr std::array<std::string_view, 6> kSourceRoots = {"src", "lib", "app", "pkg", "main", "index"};

std::vector<std::string> names_of(std::string_view content, std::string_view ext) {
  const bool py = mapsmith::grammar_of(ext) == mapsmith::Grammar::Python;
  if (!py && !mapsmith::is_ts_family(ext)) return {};
  std::vector<std::string> names;
  const re::Regex& pattern = py ? mapsmith::decl::py_def_or_class : mapsmith::decl::ts_function_or_class;
  pattern.for_each(content, [&](const re::Match& m) {
    // The name sits in group 1 or group 2, depending on which alternative of the pattern matched.
    const std::string_view name = m.matched(1) ? m.group(1) : m.group(2);
    const bool private_py = py && name.starts_with('_');
    if (!name.empty() && !private_py && std::find(names.begin(), names.end(), name) == names.end())
      names.emplace_back(name);
    // The search goes on until SUMMARY_MAX_NAMES distinct names are held, so the count printed by
    // make_summary stops at that cap.
    return names.size() < mapsmith::SUMMARY_MAX_NAMES;
  });
  return names;
}

// Takes the last two path parts that are not source roots. For "src/auth/user_login.py", "src" is
// dropped, the rest joins to "auth user_login.py", and the separators become spaces: "auth user
// login.py". What trailing_ext matches is then removed.
std::string domain_of(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view part : path_separator.split(path))
    if (!part.empty() && part != ".") parts.push_back(part);
  std::vector<std::string_view> domain_parts;
  for (std::string_view part : parts) {
    const std::string lower = text::to_lower(part);
    // The whole part is compared, with its extension still on: a folder "index" is dropped, but a
    // file "index.ts" stays.
    if (std::find(kSourceRoots.begin(), kSourceRoots.end(), lower) == kSourceRoots.end()) domain_parts.push_back(part);
  }
  std::string domain;
  if (!domain_parts.empty()) {
    // The minimum keeps the iterator inside the vector when there is a single part.
    const auto from =
        domain_parts.end() - std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(domain_parts.size()));
    domain = text::join(std::vector<std::string_view>(from, domain_parts.end()), " ");
    std::replace(domain.begin(), domain.end(), '_', ' ');
    std::replace(domain.begin(), domain.end(), '-', ' ');
  } else if (!parts.empty()) {
    // Reached when every part is a source root: "src/lib" gives "lib".
    domain = parts.back();
  }
  return std::string(text::strip(mapsmith::decl::trailing_ext.sub(domain, "")));
}

}  // namespace

std::string make_summary(std::string_view content, std::string_view path, std::string_view ext) {
  std::vector<std::string> sentences;
  // Final dots are stripped before one is added, so a lead ending in "..." closes with a single
  // dot.
  if (const std::string lead = mapsmith::lead_text(content, ext); !lead.empty())
    sentences.push_back(std::string(text::rstrip_chars(lead, ".")) + ".");
  if (const std::string domain = domain_of(path); !domain.empty()) sentences.push_back("Handles " + domain + ".");
  if (const std::vector<std::string> names = names_of(content, ext); !names.empty()) {
    const auto shown_count = static_cast<std::ptrdiff_t>(std::min(names.size(), mapsmith::SUMMARY_SHOWN_NAMES));
    const std::vector<std::string> shown(names.begin(), names.begin() + shown_count);
    // The number counts the names collected, which can be more than the names listed. The ", ..."
    // appears when the cap was reached, since the file may then define more.
    sentences.push_back("Contains " + std::to_string(names.size()) + " " +
                        (names.size() == 1 ? "function" : "functions/classes") + ": " + text::join(shown, ", ") +
                        (names.size() == mapsmith::SUMMARY_MAX_NAMES ? ", ..." : "") + ".");
  }
  return std::string(text::cp_prefix(text::join(sentences, " "), mapsmith::SUMMARY_CHARS));
}

}  // namespace corvane::mapsmith_ast
