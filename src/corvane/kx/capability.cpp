/*
 * Reads a hand-kept index into entries and scores the files they list against a query's words.
 * Loading fills one open entry line by line and stores it when the next heading or the end of the
 * text comes; scoring takes those entries and gives each listed file text a single number. File
 * texts pass through as written, prefixes included, and no state is kept between calls.
 */
#include "corvane/kx/capability.hpp"

#include <stdexcept>
#include <unordered_set>

#include "corvane/common/files.hpp"
#include "corvane/common/text/splitlines.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::kx {

std::vector<CapabilityEntry> load_capability_index(const std::string& path) {
  std::vector<CapabilityEntry> entries;
  if (!files::exists(path)) return entries;
  const files::ReadResult r = files::read_regular_file(path);
  if (r.status != files::ReadStatus::Ok) {
    throw std::runtime_error("cannot read capability index " + path +
                             (files::is_directory(path) ? ": is a folder" : ": not readable"));
  }
  const std::string body = text::drop_invalid_utf8(r.bytes);

  CapabilityEntry current;
  // Keeps the open entry only if it has a name and at least one keyword or file, so lines ahead of
  // the first heading are dropped here.
  const auto flush = [&] {
    if (!current.name.empty() && (!current.keywords.empty() || !current.files.empty()))
      entries.push_back(std::move(current));
    current = CapabilityEntry{};
  };
  for (const std::string_view raw : text::splitlines(body)) {
    const std::string_view line = text::strip(raw);
    if (line.empty()) continue;
    if (text::starts_with(line, "## ")) {
      flush();
      current.name = std::string(text::strip(line.substr(3)));
    } else if (text::starts_with(text::to_lower(text::cp_prefix(line, 9)), "keywords:")) {
      // A second keywords line under one heading replaces the first.
      current.keywords.clear();
      for (const std::string_view piece : text::split(line.substr(line.find(':') + 1), ",")) {
        const std::string_view kw = text::strip(piece);
        if (!kw.empty()) current.keywords.push_back(text::to_lower(kw));
      }
    } else if (text::starts_with(line, "- ")) {
      // "- `src/a.cpp`" gives src/a.cpp; an item with neither a slash nor a dot is passed over.
      const std::string_view item = text::strip_chars(text::strip(line.substr(2)), "`");
      if (item.find('/') != item.npos || item.find('.') != item.npos) current.files.emplace_back(item);
    }
  }
  flush();
  return entries;
}

std::unordered_map<std::string, int64_t> capability_file_boosts(const std::vector<std::string>& query_terms,
                                                                const std::vector<CapabilityEntry>& caps) {
  std::unordered_map<std::string, int64_t> boosts;
  // Terms are compared as given, so only lower-case ones can match.
  const std::unordered_set<std::string> terms(query_terms.begin(), query_terms.end());
  for (const auto& cap : caps) {
    std::unordered_set<std::string> keywords;
    for (const auto& k : cap.keywords) keywords.insert(text::to_lower(k));
    int64_t overlap = 0;
    for (const auto& k : keywords)
      if (terms.count(k)) ++overlap;
    if (overlap == 0) continue;
    // Two shared words give 4 + 2 * 2 = 8.
    const int64_t boost = 4 + 2 * overlap;
    for (const auto& f : cap.files) {
      auto& b = boosts[f];
      b = std::max(b, boost);
    }
  }
  return boosts;
}

}  // namespace corvane::kx
