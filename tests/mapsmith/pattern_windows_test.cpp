// Every pattern pass of the scanner runs within a work budget that reads the
// text in windows (re::Budget). Wherever the budget lasts, what a file yields
// (symbols, keywords, summary, relations) must be exactly what the plain
// search gives; where a hostile file spends it, the pass ends with the
// matches found before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "support/regex_extraction.hpp"

namespace corvane::mapsmith {
namespace {

const std::vector<std::string> kExts = {".ts",  ".tsx",  ".js", ".jsx", ".py", ".go",  ".rs",    ".java", ".kt",
                                        ".kts", ".scala", ".swift", ".cs", ".xaml", ".rb", ".php", ".c", ".cpp",
                                        ".h",   ".hpp",  ".md"};

// Everything the per-file steps make of `text` as a file with `ext`.
std::string yield_of(const std::string& text, const std::string& ext) {
  std::ostringstream out;
  const std::string path = "/proj/src/f" + ext;
  for (const SymbolRecord& s : extract_symbols_for_file(text, "src/f" + ext, ext))
    out << "sym " << s.name << ' ' << s.symbol_type << ' ' << s.line_start << '-' << s.line_end << ' '
        << s.exported << ' ' << s.body_hash << '\n';
  for (const std::string& k : extract_keywords(text, ext)) out << "kw " << k << '\n';
  out << "summary " << make_summary(text, path, ext) << '\n';
  for (const EdgeRecord& e : parse_relations(path, text, "/proj")) out << "edge " << e.to << ' ' << e.rel << '\n';
  return out.str();
}

std::string plain_yield(const std::string& text, const std::string& ext) {
  const re::ScopedBudgetRules plain({.windowed = false});
  return yield_of(text, ext);
}

// Windows of a few bytes with an allowance that never runs out.
std::string windowed_yield(const std::string& text, const std::string& ext, std::size_t window) {
  const re::ScopedBudgetRules tiny({.window = window, .per_byte = 1u << 20, .base = 1u << 20});
  return yield_of(text, ext);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return text::decode_file_bytes(s.str());
}

TEST(PatternWindows, RandomTextsYieldWhatThePlainSearchYields) {
  // Pieces of every language the scanner reads, glued at random.
  const std::vector<std::string> pieces = {
      "export ", "{ a, b as c }", "export {", "}", "import ", " from ", "'./m'", "\"x\"", "require('r')",
      "def ", "class ", "async ", "fn ", "pub ", "pub(crate) ", "func ", "(s *S) ", "public ", "private ",
      "static ", "void ", "int ", "List<T> ", "x(", ")", "(", " {\n", ";", "/*", "*/", "/** doc words here ",
      "\"\"\"Docstring words here\"\"\"", "@app.get(\"/items/{id}\")\n", "@router.post('/a')", "app.get('/b'",
      "fetch('https://api.example.com/v1/users')", "namespace ", "struct ", "#include \"h.h\"\n", "using S.T;",
      "module ", "end\n", "function ", "interface ", "x:Class=\"A.B\"", "x:Name=\"n\"", "<Grid>", "=> ",
      "const ", "= ", "Name", "items", " ", "  ", "\n", "\n    ", "\t", "\xc3\xa9", "\xe2\x80\x83"};
  std::mt19937 rng(25);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(rng() % 80);
    for (int i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
    for (const std::string& ext : kExts) {
      const std::string plain = plain_yield(text, ext);
      for (const std::size_t window : {1, 5, 64}) {
        ASSERT_EQ(windowed_yield(text, ext, window), plain) << ext << " window " << window << " on:\n" << text;
      }
    }
  }
}

TEST(PatternWindows, RealFilesYieldWhatThePlainSearchYields) {
  const std::filesystem::path root(MESHLORE_SOURCE_DIR);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root / "tests/fixtures"))
    if (e.is_regular_file()) files.push_back(e.path());
  for (const char* own : {"src/corvane/mapsmith/extraction/line_starts.cpp",
                          "src/corvane/mapsmith/extraction/keywords.cpp", "bench/hostile/patterns.sh"})
    files.push_back(root / own);
  for (const auto& file : files) {
    const std::string text = read_file(file);
    // Each text read as a file of every language: patterns meet real code
    // of other languages too.
    for (const std::string& ext : kExts) {
      const std::string plain = plain_yield(text, ext);
      ASSERT_EQ(windowed_yield(text, ext, 7), plain) << file << " as " << ext;
      // The scanner's own budget lasts on real code.
      ASSERT_EQ(yield_of(text, ext), plain) << file << " as " << ext;
    }
  }
}

// Unreal type macros: each "UENUM(" below reads on to the ")" far down and
// fails there, so a plain search re-reads that stretch from every one of
// them. The pass ends when its budget is spent: the enum found before the
// stretch is kept with its macro's line, the one after it is left to the
// plain declaration pass (which gives it the line of its "enum").
TEST(PatternWindows, HostileFileEndsThePassWithTheMatchesFoundBefore) {
  std::string text = "UENUM()\nenum class EEarly {};\n";
  for (int i = 0; i < 3000; ++i) text += "UENUM(\n";
  text += ")\nint x;\nUENUM()\nenum class ELate {};\n";
  const auto names_and_lines = [&] {
    std::vector<std::string> out;
    for (const SymbolRecord& s : extract_symbols_c_cpp(text, "f.h"))
      out.push_back(s.name + " " + std::to_string(s.line_start));
    return out;
  };
  std::vector<std::string> plain;
  {
    const re::ScopedBudgetRules rules({.windowed = false});
    plain = names_and_lines();
  }
  EXPECT_EQ(plain, (std::vector<std::string>{"EEarly 0", "ELate 3004"}));
  EXPECT_EQ(names_and_lines(), (std::vector<std::string>{"EEarly 0", "ELate 3005"}));
}

}  // namespace
}  // namespace corvane::mapsmith
