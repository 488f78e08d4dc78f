// The languages both scanners know, one row per file extension: whether each
// scanner's walk reads such a file, and the rules that turn its text into
// symbols, relations, keywords and a summary. A language is its extractor
// file under extractors/ plus its row in languages.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::re {
class Regex;
}

namespace corvane::mapsmith {

struct SymbolRecord;

namespace decl {
struct CFile;
}

// Regular-expression symbols of one text; `c_file` holds what a C-family
// text declares, shared with the file's other steps.
using SymbolExtractor = std::vector<SymbolRecord> (*)(std::string_view content, std::string_view file_path,
                                                     decl::CFile& c_file);

// Where a relation rule's pattern can begin, from the literal every match
// opens with (after "^" and leading white space for the line rules).
enum class Lead {
  Anywhere,   // the match begins with the literal
  LineStart,  // "^LIT": the literal begins a line
  Indented,   // "^\s*LIT": only white space lies between a line start and the literal
};

// An import, require, include or reference rule: group 1 of each match is
// the target of an edge of kind `rel`.
struct RelationRule {
  const re::Regex* pattern;
  std::string_view literal;  // the literal every match opens with
  Lead lead;
  std::string_view rel;
  bool first_only = false;
  // A literal every match also contains; a file without it is skipped.
  std::string_view also = {};
};

// Where a keyword pattern is tried: at every offset, or only where a match may start.
enum class Starts { Anywhere, CTypeLine, CHeadToLineEnd };

// What a keyword pattern's match contributes.
enum class Yield {
  Name,       // the participating group, whole and split at camel case
  PyName,     // as Name, skipping private names, plus its snake-case pieces
  CHeadName,  // as Name, skipping control-flow keywords
  JavaName,   // as Name, for a pattern that opens with a Java modifier run
  Tag,        // the participating group whole, without a split
  NameList,   // every piece of a comma-separated list, as Name
};

// A declaration pattern of the file keywords.
struct DeclRule {
  const re::Regex* pattern;
  Yield yield;
  Starts starts = Starts::Anywhere;
};

// The declared names a file summary lists.
enum class SummaryNames {
  None,
  Pattern,        // the first participating group of each match of `pattern`
  PublicPattern,  // the same, skipping names that open with "_"
  Xaml,           // the x:Class name, then the x:Name values
  CFamily,        // the declared types, then the functions with a body
};

// What a file summary leads with before its first substantial line.
enum class LeadText { FirstLine, Docstring, BlockComment };

// The syntax-tree grammar the syntax-tree scanner parses a file with.
enum class Grammar : std::uint8_t { None, TypeScript, Tsx, JavaScript, Python, Go };

struct Language {
  std::string_view ext;  // lower-case, with its dot
  bool walked = false;      // the graph scanner's walk reads it
  bool ast_walked = false;  // the syntax-tree scanner's walk reads it
  bool mentioned = false;   // a path mention in any text may end with it
  SymbolExtractor symbols = nullptr;  // none: no symbols (not a symbol extension)
  std::span<const RelationRule> relations = {};
  std::span<const DeclRule> keywords = {};  // each run over the whole text before the next
  SummaryNames summary = SummaryNames::None;
  const re::Regex* summary_pattern = nullptr;
  LeadText lead = LeadText::FirstLine;
  Grammar grammar = Grammar::None;
};

// Every row, each extension once.
std::span<const Language> languages();

// The row of `ext`, compared exactly (".JAVA" has none), or null.
const Language* find_language(std::string_view ext);

// TypeScript, TSX, JavaScript and JSX: one symbol extractor, summary and
// keyword rules, and one syntax-tree extractor.
bool is_ts_family(std::string_view ext);

// Whether files of `ext` (compared exactly) get regular-expression symbols.
bool is_symbol_ext(std::string_view ext);

// The syntax-tree grammar of `ext` (compared exactly).
Grammar grammar_of(std::string_view ext);

}  // namespace corvane::mapsmith
