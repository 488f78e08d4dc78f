/*
 * Builds a short plain-text summary of a source file from its text, path and extension.
 * make_summary joins up to three sentences: an opening text from a leading docstring, comment or
 * early line, a topic drawn from the path, and the names the file declares. The language table
 * picks how the opening and the names are found; an unknown extension gets the first substantial
 * line and no names. A sentence whose source comes up empty is left out, and the joined text is
 * cut to a fixed number of code points.
 */
#include "corvane/mapsmith/extraction/summary.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/splitlines.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/scan_limits.hpp"

namespace corvane::mapsmith {

namespace {

using re::Regex;

constexpr std::size_t kLeadChars = 120;
constexpr std::size_t kLeadLines = 5;
// Counted in code points after the markers are off, so "# Setup" (5) is passed over and "# Setup
// guide" (11) is taken.
constexpr std::size_t kMinLeadLineChars = 10;

// A module docstring opening a Python file, and a block comment opening a
// TypeScript or JavaScript file.
const Regex py_docstring(R"re(^\s*(?:\'\'\'|""")([^\'\"]{8,200}?)(?:\'\'\'|"""))re", re::S);
const Regex ts_block_comment(R"re(\s*/\*\*?\s*(.*?)\*/)re", re::S);


// Folder and file names too generic to say what a file is about.
constexpr std::array<std::string_view, 6> kGenericSegments = {"src", "lib", "app", "pkg", "main", "index"};

std::string fold_ws(std::string_view s) { return text::join(text::split_ws(s), " "); }

// Plain range tests depend on no locale and take a negative char, as UTF-8 bytes may be, without
// trouble.
bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_generic_segment(std::string_view seg) {
  if (!text::is_ascii(seg)) {
    const std::string lower = text::to_lower(seg);
    return std::find(kGenericSegments.begin(), kGenericSegments.end(), lower) != kGenericSegments.end();
  }
  // The size test must come first: std::equal reads as many characters of seg as g holds and would
  // run past a shorter one. "SRC" counts as generic, but "index.js" does not, since the extension
  // is still on.
  return std::any_of(kGenericSegments.begin(), kGenericSegments.end(), [&](std::string_view g) {
    return g.size() == seg.size() && std::equal(g.begin(), g.end(), seg.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
  });
}

// The domain without a trailing extension. A tail of ASCII word characters
// after the last "." is the whole match; any other tail (non-ASCII word
// characters, a final line feed "$" may stand before) goes to the pattern.
std::string without_trailing_ext(std::string domain) {
  // The last dot decides, so "archive.tar.gz" loses only ".gz". Without a dot, or with nothing
  // after it, the domain stays as it is.
  const std::size_t dot = domain.rfind('.');
  if (dot == std::string::npos || dot + 1 == domain.size()) return domain;
  if (std::all_of(domain.begin() + static_cast<std::ptrdiff_t>(dot) + 1, domain.end(), is_ascii_word_char)) {
    domain.resize(dot);
    return domain;
  }
  return decl::trailing_ext.sub(domain, "");
}

// The last two meaningful names of the file id: "src/utils/string_format.py"
// is about "utils string format". Segments lie between "/" and "\\"; empty
// and "." segments do not count.
std::string domain_of(std::string_view path) {
  // kept_before and kept_last slide along the path and end on its last two names that are not
  // generic. last also remembers generic ones, so "src/main", where nothing is kept, still yields
  // "main".
  std::string_view last, kept_last, kept_before;
  std::size_t kept = 0;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = i;
    while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
    const std::string_view seg = path.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    last = seg;
    if (is_generic_segment(seg)) continue;
    kept_before = kept_last;
    kept_last = seg;
    ++kept;
  }
  std::string domain;
  if (kept > 0) {
    if (kept >= 2) domain.append(kept_before).append(1, ' ');
    domain.append(kept_last);
    std::replace(domain.begin(), domain.end(), '_', ' ');
    std::replace(domain.begin(), domain.end(), '-', ' ');
  } else {
    domain = last;
  }
  // The strip matters when the last name is all extension: "cfg/.env" becomes "cfg .env", then
  // "cfg " and finally "cfg". A lone ".env" ends up empty, and make_summary then drops the
  // sentence.
  return std::string(text::strip(without_trailing_ext(std::move(domain))));
}

// Collects up to five distinct declared names in text order.
class NameList {
 public:
  bool full() const { return names_.size() >= SUMMARY_MAX_NAMES; }
  void add(std::string_view name) {
    if (name.empty() || full()) return;
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.emplace_back(name);
  }
  // Runs `pattern` over the text, taking the first group that took part, until
  // the list is full. `accept` may refuse a name.
  template <typename Accept>
  void collect(const Regex& pattern, std::string_view content, Accept accept) {
    if (full()) return;
    // for_each_match recognises its guarded patterns by address, so pass the original Regex
    // object; a copy would get the plain search.
    decl::for_each_match(pattern, content, take(accept));
  }
  void collect(const Regex& pattern, std::string_view content) {
    collect(pattern, content, [](std::string_view) { return true; });
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  // The callback returns false once the list is full, which ends the pass early. A refused or
  // repeated name takes no slot, so the pass goes on.
  template <typename Accept>
  auto take(Accept accept) {
    return [this, accept](const re::Match& m) {
      const std::string_view name = decl::participating_group(m);
      if (accept(name)) add(name);
      return !full();
    };
  }

  std::vector<std::string> names_;
};

std::vector<std::string> declared_names(std::string_view content, std::string_view ext, decl::CFile& c_file) {
  NameList list;
  const Language* language = find_language(ext);
  switch (language ? language->summary : SummaryNames::None) {
    case SummaryNames::None:
      break;
    case SummaryNames::Pattern:
      list.collect(*language->summary_pattern, content);
      break;
    case SummaryNames::PublicPattern:
      // Refusing these names before add keeps them from using up slots that public names could
      // fill.
      list.collect(*language->summary_pattern, content, [](std::string_view n) { return !text::starts_with(n, "_"); });
      break;
    case SummaryNames::Xaml: {
      re::Budget budget(content.size());
      // The class name goes in first, so element names cannot crowd it out of the capped list.
      if (const auto m = decl::xaml_class_last_part.search(content, 0, &budget)) list.add(m->group(1));
      list.collect(decl::xaml_name, content);
      break;
    }
    case SummaryNames::CFamily:
      // Types take their slots first; function heads are looked for only when some are left.
      c_file.type_names.for_each([&](std::string_view name) {
        list.add(name);
        return !list.full();
      });
      if (!list.full()) {
        c_file.heads.for_each(decl::CHeads::Tail::Brace, [&](const decl::CHeads::Match& m) {
          // A control word followed by parentheses and a brace can look like a function head, so
          // such names are skipped.
          if (!decl::is_c_control_word(m.name)) list.add(m.name);
          return !list.full();
        });
      }
      break;
  }
  return list.names();
}

}  // namespace

std::string lead_text(std::string_view content, std::string_view ext) {
  std::string lead;
  re::Budget budget(content.size());
  const Language* language = find_language(ext);
  const LeadText rule = language ? language->lead : LeadText::FirstLine;
  // A docstring with a quote mark inside, or outside 8 to 200 characters, does not match and
  // leaves lead empty, so the line scan below takes over.
  if (rule == LeadText::Docstring) {
    if (const auto m = py_docstring.search(content, 0, &budget))
      lead = text::cp_prefix(fold_ws(m->group(1)), kLeadChars);
  } else if (rule == LeadText::BlockComment) {
    if (const auto m = ts_block_comment.match(content, 0, &budget)) {
      // Stars go before the white space is folded, so the " * " that opens each comment line
      // leaves a single space. Cutting last makes the limit count only characters that are kept.
      lead = text::cp_prefix(fold_ws(text::replace_all(m->group(1), "*", "")), kLeadChars);
    }
  }
  if (!lead.empty()) return lead;
  // Otherwise the first substantial line, comment markers and heading marks
  // taken off.
  for (std::string_view line : text::splitlines(content, kLeadLines)) {
    // The first strip uncovers a marker behind indentation, the second removes the space after it:
    // "  // Loads user settings" becomes "Loads user settings".
    line = text::strip(line);
    line = text::lstrip_chars(line, "#");
    line = text::lstrip_chars(line, "/");
    line = text::strip(line);
    if (text::cp_length(line) >= kMinLeadLineChars) return std::string(text::cp_prefix(line, kLeadChars));
  }
  return {};
}

std::string make_summary(std::string_view content, std::string_view path, std::string_view ext,
                          decl::CFile& c_file) {
  std::vector<std::string> sentences;
  const std::string lead = lead_text(content, ext);
  // Trailing dots come off first, so a lead that already ends in one does not get two.
  if (!lead.empty()) sentences.push_back(std::string(text::rstrip_chars(lead, ".")) + ".");
  const std::string domain = domain_of(path);
  if (!domain.empty()) sentences.push_back("Handles " + domain + ".");
  const std::vector<std::string> names = declared_names(content, ext, c_file);
  if (!names.empty()) {
    // The smaller of the two counts keeps the end iterator inside names when few were found.
    const auto shown_count = static_cast<std::ptrdiff_t>(std::min(names.size(), SUMMARY_SHOWN_NAMES));
    const std::vector<std::string> shown(names.begin(), names.begin() + shown_count);
    std::string list = text::join(shown, ", ");
    // A full list means collecting stopped, so the dots appear even when the file declares exactly
    // that many names. The count below is likewise of names collected, not of all declared.
    if (names.size() >= SUMMARY_MAX_NAMES) list += ", ...";
    sentences.push_back("Contains " + std::to_string(names.size()) + " " +
                        (names.size() == 1 ? "function" : "functions/classes") + ": " + list + ".");
  }
  // Cutting by code points keeps a multi-byte character whole, though the cut may fall inside the
  // last sentence.
  return std::string(text::cp_prefix(text::join(sentences, " "), SUMMARY_CHARS));
}

}  // namespace corvane::mapsmith
