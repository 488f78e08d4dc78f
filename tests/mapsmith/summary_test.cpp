/*
 * Checks the exact text that make_summary builds from a file's content, path and extension. The
 * expected strings have up to three parts in fixed order: a lead sentence taken from the content,
 * "Handles ..." taken from the path, and "Contains ..." listing declared names; a part with no
 * source is left out. Most tests feed tables of cases through one helper that compares whole
 * strings, so a change to one part can break rows aimed at another. Two tests work differently:
 * one compares random paths with a slower reference, the other checks the overall length limit.
 * The tests share no mutable state and can run in any order.
 */
#include "corvane/mapsmith/extraction/summary.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "support/regex_extraction.hpp"

using corvane::mapsmith::make_summary;

namespace {

struct SummaryCase {
  std::string label;
  std::string content;
  std::string path;
  std::string ext;
  std::string summary;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the label is printed only on failure
// to tell which row broke.
void expect_summaries(const std::vector<SummaryCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(make_summary(c.content, c.path, c.ext), c.summary) << c.label;
}

TEST(Summary, WorkedExamples) {
  expect_summaries({
      {"typescript service",
       "/** Loads and caches users. */\nexport async function loadUser(id) {}\nexport function saveUser(u) {}\n",
       "src/services/user_service.ts", ".ts",
       "Loads and caches users. Handles services user service. Contains 2 functions/classes: loadUser, saveUser."},
      {"python script", "#!/usr/bin/env python3\n\ndef main():\n    pass\n", "scripts/run.py", ".py",
       "!/usr/bin/env python3. Handles scripts run. Contains 1 function: main."},
      {"nothing at all", "", "", "", ""},
  });
}

// Content is empty throughout, so no lead or name list appears. For "src/utils/string_format.py",
// "src" is dropped, the last two names are joined, the underscore becomes a space and ".py" goes,
// giving "utils string format". "main.py" survives because generic names are matched against the
// whole segment, extension included.
TEST(Summary, DomainFromTheLastMeaningfulNames) {
  expect_summaries({
      {"folder and snake name", "", "src/utils/string_format.py", ".py", "Handles utils string format."},
      {"hyphenated folder", "", "components/user-profile/Avatar.tsx", ".tsx", "Handles user profile Avatar."},
      {"generic folder dropped", "", "app/page.tsx", ".tsx", "Handles page."},
      {"generic file name", "", "src/main.py", ".py", "Handles main."},
      {"only generic names", "", "src/lib/index", "", "Handles index."},
      {"index with extension stays", "", "lib/index.ts", ".ts", "Handles index."},
      {"backslashes and dot segments", "", "./Core\\net_io\\Socket-Pool.cs", ".cs", "Handles net io Socket Pool."},
      {"only generic names keep underscores", "", "src/my_lib", "", "Handles my lib."},
  });
}

// The domain is taken from the file id by plain scanning; the patterns it
// once went through stay here as the reference, over random ids mixing both
// separators, generic names in any case, dots, dashes, white space, line
// feeds and non-ASCII word characters.
TEST(Summary, DomainAgreesWithThePatternForm) {
  namespace re = corvane::re;
  namespace text = corvane::text;
  static const re::Regex separator(R"re([/\\])re");
  // Applied after underscores and dashes have become spaces, so the order matters: "c.d_e" is "c.d
  // e" by then, no longer ends in a dot plus word characters, and keeps its tail.
  static const re::Regex trailing_ext(R"re(\.\w+$)re");
  const auto reference = [](std::string_view path) {
    std::vector<std::string_view> segments, kept;
    // Doubled, leading or trailing separators give empty segments, which are dropped along with
    // "."; ".." is kept as a name.
    for (std::string_view seg : separator.split(path))
      if (!seg.empty() && seg != ".") segments.push_back(seg);
    for (std::string_view seg : segments) {
      const std::string lower = text::to_lower(seg);
      if (lower != "src" && lower != "lib" && lower != "app" && lower != "pkg" && lower != "main" && lower != "index")
        kept.push_back(seg);
    }
    std::string domain;
    if (!kept.empty()) {
      // The size check keeps the unsigned subtraction from wrapping when only one segment was
      // kept.
      const std::size_t from = kept.size() >= 2 ? kept.size() - 2 : 0;
      domain =
          text::join(std::vector<std::string_view>(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end()), " ");
      domain = text::replace_all(text::replace_all(domain, "_", " "), "-", " ");
    } else if (!segments.empty()) {
      // Reached only when each segment is a generic name; the last one is used with its original
      // case, so "src/lib/index" gives "index".
      domain = segments.back();
    }
    // Removing the extension can leave nothing, as with the path ".c", and then the whole
    // "Handles" part disappears.
    domain = std::string(text::strip(trailing_ext.sub(domain, "")));
    return domain.empty() ? std::string() : "Handles " + domain + ".";
  };
  const char* pieces[] = {"/", "\\", ".", "..", "_", "-", " ", "\n", "a", "Src", "LIB", "index", "p\u212Ag",
                          "x.py", ".c", "\xC3\xA9", "\xC3\xA9t\xC3\xA9.md", "b.\xC3\xA9", "c.d_e", "f.g-h", "main"};
  // The fixed seed yields the same paths on each run, so a failure can be reproduced.
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    std::string path;
    // The count is drawn once, giving 0 to 6 pieces; the empty path is therefore covered too.
    for (int k = static_cast<int>(rng() % 7); k > 0; --k) path += pieces[rng() % std::size(pieces)];
    EXPECT_EQ(make_summary("", path, ""), reference(path)) << path;
  }
}

TEST(Summary, LeadSentence) {
  // 17 seven-character words and a letter make exactly 120 code points.
  std::string long_doc;
  // The line feed and space after each word must fold to one space. Folded, the 24 words run to
  // well over 120 code points, so the cut is certain to happen.
  for (int i = 0; i < 24; ++i) long_doc += "Grüßen\n ";
  std::string cut;
  for (int i = 0; i < 17; ++i) cut += "Grüßen ";
  // The full stop is added after the cut and is not part of the 120.
  cut += "G.";
  expect_summaries({
      {"python docstring folded", "\n  '''Parse the\n   settings file.'''\n", "cfg.py", ".py",
       "Parse the settings file. Handles cfg."},
      {"docstring cut to 120 code points", "\"\"\"" + long_doc + "\"\"\"", "x.py", ".py", cut + " Handles x."},
      {"docstring with an apostrophe", "\"\"\"Don't touch these files\"\"\"\n", "x.py", ".py",
       "\"\"\"Don't touch these files\"\"\". Handles x."},
      {"docstring too short", "\"\"\"Hi\"\"\"\nA longer line comes here\n", "x.py", ".py",
       "A longer line comes here. Handles x."},
      {"docstring after a comment line", "# coding: utf-8\n\"\"\"Real module docs here\"\"\"\n", "x.py", ".py",
       "coding: utf-8. Handles x."},
      {"multi-line block comment", "/**\n * Parses the config file.\n * Twice.\n */\n", "cfg.js", ".js",
       "Parses the config file. Twice. Handles cfg."},
      {"block comment only in script files", "/** Parses the config file. */\n", "cfg.go", ".go",
       "** Parses the config file. */. Handles cfg."},
      {"import statement as lead", "import React from 'react';\n", "view.tsx", ".tsx",
       "import React from 'react';. Handles view."},
      {"trailing periods become one", "Loading the things...\n", "notes.md", ".md",
       "Loading the things. Handles notes."},
      {"markdown heading", "## Title of the doc\n", "guide.md", ".md", "Title of the doc. Handles guide."},
      {"short heading passed over", "# Intro\nSecond line is longer\n", "guide.md", ".md",
       "Second line is longer. Handles guide."},
      {"form feed ends a line", "short\fThis is the real first line\n", "a.md", ".md",
       "This is the real first line. Handles a."},
      {"only five lines are read", "a\nb\nc\nd\ne\nThe sixth line is long enough\n", "a.md", ".md", "Handles a."},
  });
}

TEST(Summary, DeclaredNames) {
  // Names stop being collected at five, and only four are printed before "...", whose dots are
  // followed by the closing full stop. Matching works on text, not syntax, hence "loader" from a
  // Java comment. The singular wording is "function" even for a class. The last row also has no
  // lead: "class Foo" has nine characters, while the eleven of "fn top() {}" are enough.
  expect_summaries({
      {"five or more", "def alpha():\ndef beta():\ndef gamma():\ndef delta():\ndef epsilon():\ndef zeta():\n",
       "m.py", ".py", "def alpha():. Handles m. Contains 5 functions/classes: alpha, beta, gamma, delta, ...."},
      {"private python names skipped", "def _private():\n    pass\nclass Public:\n    pass\n", "m.py", ".py",
       "def _private():. Handles m. Contains 1 function: Public."},
      {"repeats counted once", "function go() {}\nfunction go() {}\n", "a.js", ".js",
       "function go() {}. Handles a. Contains 1 function: go."},
      {"java comment", "// reuses the class loader\n", "A.java", ".java",
       "reuses the class loader. Handles A. Contains 1 function: loader."},
      {"ruby singleton method", "def self.name\nend\n", "a.rb", ".rb",
       "def self.name. Handles a. Contains 1 function: self."},
      {"rust: indented and async functions are not listed",
       "fn top() {}\nimpl X {\n    fn inner() {}\n}\npub async fn later() {}\n", "a.rs", ".rs",
       "fn top() {}. Handles a. Contains 1 function: top."},
      {"c types before functions", "struct Point {\n};\nint area(int w) {\n}\n", "geo.c", ".c",
       "struct Point {. Handles geo. Contains 2 functions/classes: Point, area."},
      {"c: five types stop the function scan",
       "int first(void) {\n}\nstruct A1;\nstruct B2;\nstruct C3;\nstruct D4;\nstruct E5;\n", "t.h", ".h",
       "int first(void) {. Handles t. Contains 5 functions/classes: A1, B2, C3, D4, ...."},
      {"xaml class then names",
       "<Window x:Class=\"App.Views.Main\">\n<Grid x:Name=\"Root\"/>\n<Grid x:Name=\"Main\"/>\n", "w.xaml", ".xaml",
       "<Window x:Class=\"App.Views.Main\">. Handles w. Contains 2 functions/classes: Main, Root."},
      {"scala has no name rule", "class Foo\n", "a.scala", ".scala", "Handles a."},
  });
}

TEST(Summary, CutToExactly250CodePoints) {
  std::string lead;
  // Each word with its space is 12 code points, so the 120 limit falls after ten words and the
  // kept text ends in a space, which stays before the full stop in the expected string.
  for (int i = 0; i < 20; ++i) lead += "Überprüfung ";
  const std::string path = "Straßenbahn_Überwachung/Größenordnung_Ämter_Übersicht_Verwaltung_Zuständigkeitsbereich.py";
  const std::string content = lead + "\n\ndef berechneÄnderungen():\n    pass\n";
  const std::string full = std::string(corvane::text::cp_prefix(lead, 120)) +
                           ". Handles Straßenbahn Überwachung Größenordnung Ämter Übersicht Verwaltung "
                           "Zuständigkeitsbereich."
                           " Contains 1 function: berechneÄnderungen.";
  // Guards the test data: if the uncut text were 250 code points or shorter, the checks below
  // would not exercise the cut, so the test stops here.
  ASSERT_GT(corvane::text::cp_length(full), 250u);
  const std::string got = make_summary(content, path, ".py");
  EXPECT_EQ(corvane::text::cp_length(got), 250u);
  // Both sizes are in bytes here, which suits a prefix comparison; with the length check above, it
  // pins the result to the first 250 code points of the full text, ending inside the function
  // name.
  EXPECT_EQ(full.substr(0, got.size()), got);
}

}  // namespace
