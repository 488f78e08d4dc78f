/*
 * Maps a file extension to the rules that read such a file: a symbol extractor, relation and
 * keyword patterns, summary names and a syntax-tree grammar. The patterns and rule arrays come
 * first, and the constant table of rows then refers to them by address, so it copies no regex.
 * Callers reach a row through an exact-match lookup, and the smaller queries at the end are
 * answered from that same row. A row's keyword rules are run by the keyword extractor in array
 * order until its list is full, so their order is part of the result.
 */
#include "corvane/mapsmith/extraction/languages.hpp"

#include <array>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

namespace {

using re::Regex;

// Gives a two-argument extractor the three-argument signature of SymbolExtractor, dropping the
// C-family data it has no use for. The extractor is a template argument, not a captured value, so
// each instantiation is a plain function whose address can sit in the constexpr table.
template <std::vector<SymbolRecord> (*Extract)(std::string_view, std::string_view)>
std::vector<SymbolRecord> symbols_of(std::string_view content, std::string_view file_path, decl::CFile&) {
  return Extract(content, file_path);
}

// Passes on the function heads held in c_file, the same object the C keyword rules read their
// heads from, so both steps work from one set.
std::vector<SymbolRecord> c_family_symbols(std::string_view content, std::string_view file_path,
                                           decl::CFile& c_file) {
  return extract_symbols_c_cpp(content, file_path, c_file.heads);
}

// Relations.
const Regex swift_import(R"re(^import\s+([A-Za-z_]\w*))re", re::M);
const Regex rs_use(R"re(^use\s+([\w:]+))re", re::M);
const Regex rs_mod(R"re(^mod\s+([A-Za-z_]\w*))re", re::M);
const Regex jvm_import(R"re(^import\s+([\w.]+))re", re::M);
const Regex cs_using(R"re(^using\s+([\w.]+))re", re::M);
const Regex xaml_class(R"re(x:Class="([\w.]+)")re");
// "require" is tried first; on "require_relative 'x'" it then fails at the underscore, and the
// engine falls back to the longer word.
const Regex rb_require(R"re((?:require|require_relative)\s+['\"]([^'\"]+)['\"])re");
const Regex php_use(R"re(^use\s+([\w\\]+))re", re::M);
// Only quoted includes match; "#include <vector>" yields no relation.
const Regex c_include(R"re(^#include\s+"([^"]+)")re", re::M);

// In these tables the literal and Lead describe how the pattern opens. A pattern edited to begin
// differently needs both changed with it, or they no longer say where a match can start.
constexpr std::array<RelationRule, 1> kSwiftRelations = {{{&swift_import, "import", Lead::LineStart, "imports"}}};
constexpr std::array<RelationRule, 2> kRsRelations = {{
    {&rs_use, "use", Lead::LineStart, "imports"},
    {&rs_mod, "mod", Lead::LineStart, "imports"},
}};
constexpr std::array<RelationRule, 1> kJvmRelations = {{{&jvm_import, "import", Lead::LineStart, "imports"}}};
constexpr std::array<RelationRule, 1> kCsRelations = {{{&cs_using, "using", Lead::LineStart, "imports"}}};
constexpr std::array<RelationRule, 1> kXamlRelations = {
    {{&xaml_class, "x:Class=\"", Lead::Anywhere, "references", true}}};
// The one literal covers both alternatives, since "require_relative" also begins with "require".
constexpr std::array<RelationRule, 1> kRbRelations = {{{&rb_require, "require", Lead::Anywhere, "requires"}}};
constexpr std::array<RelationRule, 1> kPhpRelations = {{{&php_use, "use", Lead::LineStart, "imports"}}};
constexpr std::array<RelationRule, 1> kCRelations = {{{&c_include, "#include", Lead::LineStart, "includes"}}};

// Keywords.
const Regex rs_type(R"re(^(?:pub\s+)?(?:struct|enum|trait|impl(?:\s+\w+\s+for)?)\s+([A-Za-z_]\w*))re", re::M);
// The two Java patterns are tried only at chosen positions (Yield::JavaName):
// "\G" pins an attempt to its start offset while keeping the compiled machine
// code, and "(*NO_START_OPT)" spares each attempt the engine's scan ahead for
// a required character.
const Regex java_type(
    R"re((*NO_START_OPT)\G(?:public|private|protected|static|final|\s)+(?:class|interface|enum|record)\s+)re"
    R"re(([A-Za-z_]\w*))re");
// The lookahead stops "return compute(" from reading as a method of type "return". In an indented
// "public Widget(" the run gives "public" back to serve as the type, so the constructor's name is
// found. In "public Map<String, Integer> counts(" the first attempt fails at the comma, and the
// next, from the space after it, takes "Integer>" as the type and yields "counts".
const Regex java_method(
    R"re((*NO_START_OPT)\G(?:public|private|protected|static|final|\s)+(?!class|if|for|while|return))re"
    R"re(\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\()re");
// An access word is required, but the other modifiers may come in any order. "protected internal
// class A" matches from "internal", because that word is not among the later modifiers.
const Regex cs_type(
    R"re((?:public|private|protected|internal)\s+)re"
    R"re((?:(?:static|abstract|sealed|partial|new|override|virtual|extern|unsafe)\s+)*)re"
    R"re((?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re");
// Excluding "class" keeps "public class Point(int x)" from yielding a method. A constructor such
// as "public Point(" does not match, as a type and a space must precede the name.
const Regex cs_method(
    R"re((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?)re"
    R"re((?!class|if|for|while|return)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()re");
// The name must be followed by white space or ">", so "</Grid>", "<Grid.Row>" and "<local:Card>"
// add nothing.
const Regex xaml_tag(R"re(<([A-Za-z][A-Za-z0-9]*)[\s>])re");
// Just one of the four groups takes part in a match; add_declared asks for the participating
// group, so the group's number does not matter.
const Regex php_decl(
    R"re((?:function\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|interface\s+([A-Za-z_]\w*)|trait\s+([A-Za-z_]\w*)))re");

constexpr std::array<DeclRule, 2> kTsKeywords = {{
    {&decl::ts_export_decl, Yield::Name},
    {&decl::ts_export_list, Yield::NameList},
}};
// PyName turns "load_user_data" into the whole name, then "load", "user" and "data"; "_helper" is
// skipped.
constexpr std::array<DeclRule, 1> kPyKeywords = {{{&decl::py_def_or_class, Yield::PyName}}};
constexpr std::array<DeclRule, 1> kGoKeywords = {{{&decl::go_func, Yield::Name}}};
constexpr std::array<DeclRule, 2> kSwiftKeywords = {{
    {&decl::swift_type, Yield::Name},
    {&decl::swift_func, Yield::Name},
}};
constexpr std::array<DeclRule, 2> kRsKeywords = {{{&decl::rs_fn, Yield::Name}, {&rs_type, Yield::Name}}};
// These patterns need Yield::JavaName: it makes add_declared start an attempt at each modifier
// run, which "\G" relies on.
constexpr std::array<DeclRule, 2> kJavaKeywords = {{
    {&java_type, Yield::JavaName},
    {&java_method, Yield::JavaName},
}};
// Kotlin: the Java rules, then its own.
constexpr std::array<DeclRule, 3> kKtKeywords = {{
    {&java_type, Yield::JavaName},
    {&java_method, Yield::JavaName},
    {&decl::kt_decl, Yield::Name},
}};
constexpr std::array<DeclRule, 2> kCsKeywords = {{{&cs_type, Yield::Name}, {&cs_method, Yield::Name}}};
// Tags come last, so class and element names get their places first when the list nears its limit.
// "DataGrid" as a tag stays one token, without "data" and "grid".
constexpr std::array<DeclRule, 3> kXamlKeywords = {{
    {&decl::xaml_class_last_part, Yield::Name},
    {&decl::xaml_name, Yield::Name},
    {&xaml_tag, Yield::Tag},
}};
constexpr std::array<DeclRule, 1> kRbKeywords = {{{&decl::rb_def_class_module, Yield::Name}}};
constexpr std::array<DeclRule, 1> kPhpKeywords = {{{&php_decl, Yield::Name}}};
// With these Starts values add_declared takes names from c_file and does not run the patterns, so
// editing a pattern alone leaves that step unchanged.
constexpr std::array<DeclRule, 2> kCKeywords = {{
    {&decl::c_func_head, Yield::CHeadName, Starts::CHeadToLineEnd},
    {&decl::c_type_decl, Yield::Name, Starts::CTypeLine},
}};

// Summary names.
const Regex java_names(R"re((?:class|interface|enum|fun|record)\s+([A-Za-z_]\w*))re");
// Unlike cs_type, this needs no access word, so a bare "class Foo" is listed too.
const Regex cs_names(R"re((?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re");
const Regex php_names(R"re((?:function|class|interface|trait)\s+([A-Za-z_]\w*))re");

// Designated initializers must follow the member order of Language; members left out, such as
// relations here, keep their defaults.
constexpr Language ts_family_row(std::string_view ext, Grammar grammar) {
  return {.ext = ext,
          .walked = true,
          .ast_walked = true,
          .mentioned = true,
          .symbols = symbols_of<extract_symbols_ts>,
          .keywords = kTsKeywords,
          .summary = SummaryNames::Pattern,
          .summary_pattern = &decl::ts_function_or_class,
          .lead = LeadText::BlockComment,
          .grammar = grammar};
}

constexpr Language c_family_row(std::string_view ext) {
  // summary_pattern stays null, as only the Pattern and PublicPattern rows set one.
  return {.ext = ext,
          .walked = true,
          .mentioned = true,
          .symbols = c_family_symbols,
          .relations = kCRelations,
          .keywords = kCKeywords,
          .summary = SummaryNames::CFamily};
}

// Text files both walks read for their summary, keywords and mentions alone.
constexpr Language text_row(std::string_view ext) {
  // With no keyword rules, extract_keywords still collects routes, leading comment words and HTTP
  // addresses from these files.
  return {.ext = ext, .walked = true, .ast_walked = true, .mentioned = true};
}

// In the graph scanner's walk order.
constexpr Language kLanguages[] = {
    {.ext = ".go",
     .walked = true,
     .ast_walked = true,
     .mentioned = true,
     .keywords = kGoKeywords,
     .grammar = Grammar::Go},
    {.ext = ".py",
     .walked = true,
     .ast_walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_py>,
     .keywords = kPyKeywords,
     .summary = SummaryNames::PublicPattern,
     .summary_pattern = &decl::py_def_or_class,
     .lead = LeadText::Docstring,
     .grammar = Grammar::Python},
    ts_family_row(".js", Grammar::JavaScript),
    ts_family_row(".jsx", Grammar::JavaScript),
    ts_family_row(".ts", Grammar::TypeScript),
    ts_family_row(".tsx", Grammar::Tsx),
    {.ext = ".swift",
     .walked = true,
     .ast_walked = true,
     .mentioned = true,
     .relations = kSwiftRelations,
     .keywords = kSwiftKeywords},
    {.ext = ".rs",
     .walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_rs>,
     .relations = kRsRelations,
     .keywords = kRsKeywords,
     .summary = SummaryNames::Pattern,
     .summary_pattern = &decl::rs_names},
    {.ext = ".java",
     .walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_java>,
     .relations = kJvmRelations,
     .keywords = kJavaKeywords,
     .summary = SummaryNames::Pattern,
     .summary_pattern = &java_names},
    {.ext = ".cs",
     .walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_cs>,
     .relations = kCsRelations,
     .keywords = kCsKeywords,
     .summary = SummaryNames::Pattern,
     .summary_pattern = &cs_names},
    {.ext = ".rb",
     .walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_rb>,
     .relations = kRbRelations,
     .keywords = kRbKeywords,
     .summary = SummaryNames::Pattern,
     .summary_pattern = &decl::rb_def_class_module},
    {.ext = ".php",
     .walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_php>,
     .relations = kPhpRelations,
     .keywords = kPhpKeywords,
     .summary = SummaryNames::Pattern,
     .summary_pattern = &php_names},
    {.ext = ".kt",
     .walked = true,
     .mentioned = true,
     .symbols = symbols_of<extract_symbols_java>,
     .relations = kJvmRelations,
     .keywords = kKtKeywords,
     .summary = SummaryNames::Pattern,
     .summary_pattern = &java_names},
    // Kotlin scripts and Scala take Java's symbols and imports, but no
    // keyword or summary names of their own.
    {.ext = ".kts", .walked = true, .mentioned = true, .symbols = symbols_of<extract_symbols_java>,
     .relations = kJvmRelations},
    {.ext = ".scala", .walked = true, .mentioned = true, .symbols = symbols_of<extract_symbols_java>,
     .relations = kJvmRelations},
    c_family_row(".c"),
    c_family_row(".cpp"),
    c_family_row(".h"),
    c_family_row(".hpp"),
    text_row(".json"),
    text_row(".yaml"),
    text_row(".yml"),
    text_row(".md"),
    // XAML names no symbols, and a path mention never ends with ".xaml".
    {.ext = ".xaml",
     .walked = true,
     .relations = kXamlRelations,
     .keywords = kXamlKeywords,
     .summary = SummaryNames::Xaml},
};

}  // namespace

std::span<const Language> languages() { return kLanguages; }

// The pointer refers to the static table, so it stays valid and the caller must not free it.
const Language* find_language(std::string_view ext) {
  for (const Language& l : kLanguages)
    if (l.ext == ext) return &l;
  return nullptr;
}

// Decided by grammar, so a new extension given one of these three grammars joins the family
// without a change here.
bool is_ts_family(std::string_view ext) {
  const Grammar g = grammar_of(ext);
  return g == Grammar::TypeScript || g == Grammar::Tsx || g == Grammar::JavaScript;
}

bool is_symbol_ext(std::string_view ext) {
  const Language* l = find_language(ext);
  // False for ".go" and ".swift" too: they have rows, but no symbol extractor.
  return l && l->symbols;
}

Grammar grammar_of(std::string_view ext) {
  const Language* l = find_language(ext);
  // None means either an unknown extension or a row without a grammar, such as ".rs";
  // find_language tells the two apart.
  return l ? l->grammar : Grammar::None;
}

}  // namespace corvane::mapsmith
