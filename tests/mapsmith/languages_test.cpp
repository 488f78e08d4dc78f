// The language table: each extension once, and each scanner's lists of
// extensions (walked, with symbols, mentioned, parsed) as the scanners have
// always had them, so a slip in a row shows here before it shows in a graph.
#include "corvane/mapsmith/extraction/languages.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace corvane::mapsmith {
namespace {

using Exts = std::set<std::string_view>;

// Runs the predicate over every row and gathers the extensions it accepts. The result is a set, so
// row order does not matter and a repeated row would go unseen here; the first test is what
// catches repeats.
template <typename Pick>
Exts exts_where(Pick pick) {
  Exts out;
  for (const Language& l : languages())
    if (pick(l)) out.insert(l.ext);
  return out;
}

TEST(Languages, EachExtensionOnceLowerCaseWithItsDot) {
  Exts seen;
  for (const Language& l : languages()) {
    // insert reports false in second when the extension is already in the set, so a second row for
    // ".h", say, fails here.
    EXPECT_TRUE(seen.insert(l.ext).second) << l.ext;
    // Stops the test on an empty extension, before the [0] and substr(1) below would read past its
    // end. Two is the dot and at least one letter.
    ASSERT_GE(l.ext.size(), 2u) << l.ext;
    EXPECT_EQ(l.ext[0], '.') << l.ext;
    for (char c : l.ext.substr(1)) EXPECT_TRUE((c >= 'a' && c <= 'z')) << l.ext;
    // Compares addresses, not contents: the lookup must hand back this very row of the table.
    EXPECT_EQ(find_language(l.ext), &l);
    // A row with summary names by pattern names the pattern.
    const bool by_pattern = l.summary == SummaryNames::Pattern || l.summary == SummaryNames::PublicPattern;
    // Checked both ways: a pattern kind without a pattern fails, and so does a pattern on a row of
    // another kind.
    EXPECT_EQ(by_pattern, l.summary_pattern != nullptr) << l.ext;
  }
}

TEST(Languages, EachScannerSeesTheExtensionsItAlwaysHas) {
  const Exts graph_walk = {".go", ".py", ".js", ".jsx", ".ts", ".tsx", ".swift", ".rs", ".java", ".cs", ".rb", ".php",
                           ".kt", ".kts", ".scala", ".c", ".cpp", ".h", ".hpp", ".json", ".yaml", ".yml", ".md",
                           ".xaml"};
  // ".go" and ".swift" are walked but have no symbols entry here.
  const Exts symbols = {".ts", ".tsx", ".js", ".jsx", ".py", ".rs", ".java", ".cs", ".rb",
                        ".php", ".kt", ".kts", ".scala", ".c", ".cpp", ".h", ".hpp"};
  // ".kts" and ".scala" have symbols but no keywords, unlike ".kt".
  const Exts keywords = {".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".swift", ".rs", ".java", ".kt", ".cs",
                         ".xaml", ".rb", ".php", ".c", ".cpp", ".h", ".hpp"};
  const Exts summary_names = {".py", ".ts", ".tsx", ".js", ".jsx", ".rs", ".java", ".kt", ".cs",
                              ".xaml", ".rb", ".php", ".c", ".cpp", ".h", ".hpp"};
  const Exts relations = {".swift", ".rs", ".java", ".kt", ".kts", ".scala", ".cs", ".xaml",
                          ".rb", ".php", ".c", ".cpp", ".h", ".hpp"};
  // Derived from the walked list, so an extension added there is expected to be mentioned too
  // unless it is erased here.
  Exts mentioned = graph_walk;
  mentioned.erase(".xaml");
  const Exts ast_walk = {".go", ".py", ".js", ".jsx", ".ts", ".tsx", ".swift", ".json", ".yaml", ".yml", ".md"};
  const Exts parsed = {".ts", ".tsx", ".js", ".jsx", ".py", ".go"};

  // Whole sets are compared, so an extension too many fails just as a missing one does.
  EXPECT_EQ(exts_where([](const Language& l) { return l.walked; }), graph_walk);
  EXPECT_EQ(exts_where([](const Language& l) { return l.symbols != nullptr; }), symbols);
  EXPECT_EQ(exts_where([](const Language& l) { return !l.keywords.empty(); }), keywords);
  EXPECT_EQ(exts_where([](const Language& l) { return l.summary != SummaryNames::None; }), summary_names);
  EXPECT_EQ(exts_where([](const Language& l) { return !l.relations.empty(); }), relations);
  EXPECT_EQ(exts_where([](const Language& l) { return l.mentioned; }), mentioned);
  EXPECT_EQ(exts_where([](const Language& l) { return l.ast_walked; }), ast_walk);
  EXPECT_EQ(exts_where([](const Language& l) { return l.grammar != Grammar::None; }), parsed);
}

TEST(Languages, LookupsCompareTheExtensionExactly) {
  // ".TS", "ts" and "" match no row and must give false and Grammar::None, while ".md" has a row
  // and gives the same answers. ".kts" shows that symbols do not need a grammar.
  const struct {
    std::string_view ext;
    bool ts_family, symbols;
    Grammar grammar;
  } cases[] = {
      {".ts", true, true, Grammar::TypeScript}, {".tsx", true, true, Grammar::Tsx},
      {".js", true, true, Grammar::JavaScript}, {".jsx", true, true, Grammar::JavaScript},
      {".py", false, true, Grammar::Python},    {".go", false, false, Grammar::Go},
      {".TS", false, false, Grammar::None},     {".kts", false, true, Grammar::None},
      {"ts", false, false, Grammar::None},      {"", false, false, Grammar::None},
      {".md", false, false, Grammar::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ts_family(c.ext), c.ts_family) << c.ext;
    EXPECT_EQ(is_symbol_ext(c.ext), c.symbols) << c.ext;
    EXPECT_EQ(grammar_of(c.ext), c.grammar) << c.ext;
  }
  EXPECT_EQ(find_language(".JAVA"), nullptr);
}

}  // namespace
}  // namespace corvane::mapsmith
