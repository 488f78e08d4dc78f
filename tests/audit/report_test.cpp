// The console report and the assistant's context file, byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/audit/report.hpp"
#include "corvane/common/text/text.hpp"
#include "support/fixture.hpp"

using namespace corvane::audit;
using meshlore_test::read_file;
using meshlore_test::TempDir;
using nlohmann::ordered_json;

namespace {

ordered_json J(const std::string& text) { return ordered_json::parse(text); }

// Both the plain console golden and the first context file golden are made from this data, so a
// change to it can alter both expected texts.
ordered_json full_report() {
  return J(read_file(std::string(MESHLORE_SOURCE_DIR) + "/tests/audit/data/full_report.json"));
}

// Goldens are written with {rule} for the 52-character rule line and
// {bold} {dim} {red} {yellow} {green} {cyan} {orange} {/} for the colour codes.
std::string expand(std::string s) {
  // Each rule character takes three bytes in UTF-8, so the line is built by repeating the sequence
  // and is 156 bytes long.
  std::string rule;
  for (int i = 0; i < 52; ++i) rule += "\xE2\x94\x81";
  // Orange uses code 33 and yellow the bright code 93, so the two marks are not interchangeable.
  // No replacement holds a brace, so the order of the marks does not matter.
  const std::pair<const char*, std::string> marks[] = {
      {"{rule}", rule},           {"{bold}", "\x1b[1m"},    {"{dim}", "\x1b[2m"},  {"{red}", "\x1b[91m"},
      {"{yellow}", "\x1b[93m"},   {"{green}", "\x1b[92m"},  {"{cyan}", "\x1b[96m"}, {"{orange}", "\x1b[33m"},
      {"{/}", "\x1b[0m"},
  };
  for (const auto& [mark, code] : marks) s = corvane::text::replace_all(s, mark, code);
  return s;
}

}  // namespace

TEST(ConsoleReport, PlainGolden) {
  // The project name is the last part of the path. Long lists are cut in different ways: dead
  // exports show 5 of 6 and markers 4 of 5, each with a count of the rest, while 3 of 5 cycles
  // appear without one. Copied functions show the bare file name, but the roadmap gives the full
  // path. Tasks keep the order of their rules, so a week 2 task can follow week 3. The raw string
  // opens with a newline because the report does.
  EXPECT_EQ(format_report("/x/shop", full_report(), false), expand(R"(
Corvane Audit — shop
{rule}

OVERVIEW
  Code files: 1   Symbols: 2
  Vibe debt:  59/100  (MEDIUM)

TEST COVERAGE
  25%  (1234/5000 source files covered)
  Largest untested:
    · u1.ts
    · u2.ts
    · u3.ts
    · u4.ts

DEAD EXPORTS  (6 symbols)
  · src/a.ts:3  one
  · src/b.ts:0  two
  · src/c.ts:7  three
  · src/d.ts:8  four
  · src/e.ts:9  five
  ... and 1 more

CIRCULAR DEPS  (5 cycle(s))
  · a → b → c → d
  · g
  · h → i

COPY-PASTE  (2 group(s))
  · 3× duplicate, 12 lines — util.ts::fmt  /  util.ts::fmt
  · 2× duplicate, 10 lines — top.py::go  /  ::odd

DB IN ROUTES  (2 file(s))
  · api/users.ts  (4 calls, lines 3, 9, 15)
  · api/split.ts  (1 calls, lines )

TODO / FIXME  (5)
  · t.py:1  TODO: a
  · t.py:2  TODO: é
  · t.py:3  FIXME 0123456789012345678901234567890123456789012345678901234567890123
  · t.py:4  XXX d
  ... and 1 more

NO ERROR HANDLING  (1 function(s))
  · svc/load.ts:12  load()

{rule}
FIX ROADMAP

  Week 1:  Add tests to largest untested modules
           Why: Only 25% test coverage
           → u1.ts
           → u2.ts

  Week 1:  Move DB calls out of route handlers
           Why: Direct DB in routes = no separation of concerns, untestable
           → api/users.ts
           → api/split.ts

  Week 2:  Extract duplicated functions to shared util
           Why: 2 duplicate function group(s) — single bug fix = fix everywhere
           → src/a/util.ts
           → lib/util.ts

  Week 2:  Break circular imports
           Why: Circular deps prevent tree-shaking and cause init-order bugs
           → a
           → b

  Week 3:  Remove 6 dead exports
           Why: Dead code increases bundle size and confuses readers
           → src/a.ts
           → src/b.ts

  Week 2:  Add error handling to 1 external call(s)
           Why: Unhandled network/RPC errors cause silent failures in production
           → svc/load.ts

{rule}
  Run  kxc audit /path --fix  to launch Claude with this context pre-loaded.)"));
}

TEST(ConsoleReport, ColourGolden) {
  // The stored figures are printed, not worked out again: coverage stays 70% beside 2 of 2 files.
  // "Code files" is counted from "_graph", which is empty here, so it shows 0 although
  // total_code_files is 2. One dead export gets its own section but no roadmap task, as it is
  // below that rule's threshold.
  const auto r = J(R"({"_graph": {}, "dead_exports": [{"file": "a.ts", "symbol": "f", "line": 2, "type": ""}],
      "test_coverage": {"total_code_files": 2, "tested_files": 2, "coverage_pct": 70, "untested": ["b.ts"]},
      "circular_deps": [["a", "b"]], "db_in_routes": [{"file": "api/x.ts", "count": 1, "lines": [4], "patterns": []}],
      "todos": [{"file": "a.ts", "line": 1, "text": "TODO: x"}],
      "missing_error_handling": [{"file": "a.ts", "symbol": "f", "line": 2}], "debt_score": 12})");
  // Colours open and close within a single line, with the indentation of the roadmap lines inside
  // the codes, so no colour runs over a line break. The root path "/" leaves the project name
  // empty, and the absent copy-paste list leaves out its section.
  EXPECT_EQ(format_report("/", r, true), expand(R"(
{bold}Corvane Audit — {/}
{rule}

{bold}OVERVIEW{/}
  Code files: 0   Symbols: 0
  Vibe debt:  {green}12/100  (LOW){/}

{bold}TEST COVERAGE{/}
  {green}70%{/}  (2/2 source files covered)
{dim}  Largest untested:{/}
{dim}    · b.ts{/}

{bold}DEAD EXPORTS  (1 symbols){/}
  · a.ts:2  {dim}f{/}

{bold}CIRCULAR DEPS  (1 cycle(s)){/}
  · {orange}a → b{/}

{bold}DB IN ROUTES  (1 file(s)){/}
  · api/x.ts  (1 calls, lines 4)

{bold}TODO / FIXME  (1){/}
  · a.ts:1  {dim}TODO: x{/}

{bold}NO ERROR HANDLING  (1 function(s)){/}
  · a.ts:2  {dim}f(){/}

{rule}
{bold}FIX ROADMAP{/}

{cyan}  Week 1:  Move DB calls out of route handlers{/}
{dim}           Why: Direct DB in routes = no separation of concerns, untestable{/}
{dim}           → api/x.ts{/}

{cyan}  Week 2:  Break circular imports{/}
{dim}           Why: Circular deps prevent tree-shaking and cause init-order bugs{/}
{dim}           → a{/}
{dim}           → b{/}

{cyan}  Week 2:  Add error handling to 1 external call(s){/}
{dim}           Why: Unhandled network/RPC errors cause silent failures in production{/}
{dim}           → a.ts{/}

{rule}
{dim}  Run  kxc audit /path --fix  to launch Claude with this context pre-loaded.{/})"));
  // The same report without colour must not hold a single escape byte, which also catches a code
  // added outside the colour switch.
  EXPECT_EQ(format_report("/", r, false).find('\x1b'), std::string::npos);
}

TEST(ConsoleReport, BareReportHasThirteenLines) {
  // The overview and coverage sections stay even without data, with a missing percentage shown as
  // a red question mark. The other sections go, and so does the roadmap together with the rule
  // above it. The thirteen lines are the empty first line and the twelve after it.
  EXPECT_EQ(format_report("/p/q", J(R"({"debt_score": 0})"), true), expand(R"(
{bold}Corvane Audit — q{/}
{rule}

{bold}OVERVIEW{/}
  Code files: 0   Symbols: 0
  Vibe debt:  {green}0/100  (LOW){/}

{bold}TEST COVERAGE{/}
  {red}?%{/}  (0/0 source files covered)

{rule}
{dim}  Run  kxc audit /path --fix  to launch Claude with this context pre-loaded.{/})"));
}

TEST(ConsoleReport, ScoreAndCoverageColoursAndGroupedCounts) {
  // The pairs 29 and 30, 59 and 60 sit on both sides of the band limits, so moving a limit by one
  // breaks a row.
  const struct {
    int score;
    const char* shown;
  } scores[] = {{29, "{green}29/100  (LOW){/}"},
                {30, "{yellow}30/100  (MEDIUM){/}"},
                {59, "{yellow}59/100  (MEDIUM){/}"},
                {60, "{red}60/100  (HIGH){/}"}};
  for (const auto& s : scores) {
    const auto text = format_report("/p", ordered_json{{"debt_score", s.score}}, true);
    EXPECT_NE(text.find("  Vibe debt:  " + expand(s.shown) + "\n"), std::string::npos) << s.score;
  }
  // For whole numbers green starts at 70 and yellow at 40. The fractional 72.5 is printed in red
  // although it is above 70.
  const struct {
    const char* pct;
    const char* shown;
  } coverages[] = {{"70", "{green}70%{/}"}, {"69", "{yellow}69%{/}"}, {"40", "{yellow}40%{/}"},
                   {"39", "{red}39%{/}"},   {"72.5", "{red}72.5%{/}"}};
  for (const auto& c : coverages) {
    // The percentage is pasted in as JSON text so that 70 is parsed as an integer and 72.5 as a
    // floating-point number; the two types are coloured differently.
    const auto r = J(std::string(R"({"debt_score": 1, "test_coverage": {"coverage_pct": )") + c.pct + "}}");
    EXPECT_NE(format_report("/p", r, true).find("\n  " + expand(c.shown) + "  (0/0 source"), std::string::npos)
        << c.pct;
  }
  // 999 is the last count without a separator and 1000 the first with one.
  for (const auto& [count, shown] : {std::pair{999, "999"}, std::pair{1000, "1,000"}, std::pair{12345, "12,345"}}) {
    ordered_json nodes = ordered_json::array();
    // The ids differ and the kind is "file", so each node adds one to the code files and none to
    // the symbols.
    for (int i = 0; i < count; ++i) nodes.push_back({{"id", "f" + std::to_string(i) + ".go"}, {"kind", "file"}});
    const auto text = format_report("/p", ordered_json{{"_graph", {{"nodes", nodes}}}, {"debt_score", 0}}, false);
    EXPECT_NE(text.find("  Code files: " + std::string(shown) + "   Symbols: 0\n"), std::string::npos) << count;
  }
}

TEST(ContextFile, FullAndMinimalGoldens) {
  TempDir t;
  t.mkdir(".meshlore");
  const std::string path = write_audit_context(t.path(), full_report());
  EXPECT_EQ(path, t.path() + "/.meshlore/AUDIT_CONTEXT.md");
  // The context file gives two files per task, as the console does, but leaves out the reasons. It
  // names the route files on one line and gives just the count for dead exports and cycles. The
  // text ends without a newline.
  EXPECT_EQ(read_file(path), R"(# Audit Context (generated by kxc audit)

Vibe debt score: 59/100 (MEDIUM)
Test coverage: 25%

Dead exports: 6 — run graph_dead_exports() for full list
Circular deps: 5 cycles
DB in route handlers: api/users.ts, api/split.ts

## Suggested fix order

**Week 1:** Add tests to largest untested modules
  - u1.ts
  - u2.ts
**Week 1:** Move DB calls out of route handlers
  - api/users.ts
  - api/split.ts
**Week 2:** Extract duplicated functions to shared util
  - src/a/util.ts
  - lib/util.ts
**Week 2:** Break circular imports
  - a
  - b
**Week 3:** Remove 6 dead exports
  - src/a.ts
  - src/b.ts
**Week 2:** Add error handling to 1 external call(s)
  - svc/load.ts

## Instructions
Work through the fix roadmap above in order.
Call graph_continue() before reading any file.
Call graph_register_edit() after every change.)");

  // A second run replaces the file whole.
  write_audit_context(t.path(), J(R"({"debt_score": 30, "dead_exports": [{"file": "a.ts"}],
                                      "circular_deps": [["a", "b"]]})"));
  // The route line is gone because this report has no such list. Unknown coverage shows as a
  // question mark and is not treated as zero, so no task to add tests appears. One dead export is
  // counted above but is too few for a task.
  EXPECT_EQ(read_file(path), R"(# Audit Context (generated by kxc audit)

Vibe debt score: 30/100 (MEDIUM)
Test coverage: ?%

Dead exports: 1 — run graph_dead_exports() for full list
Circular deps: 1 cycles

## Suggested fix order

**Week 2:** Break circular imports
  - a
  - b

## Instructions
Work through the fix roadmap above in order.
Call graph_continue() before reading any file.
Call graph_register_edit() after every change.)");

  write_audit_context(t.path(), J(R"({"debt_score": 0, "test_coverage": {"coverage_pct": 100},
                                      "dead_exports": [{"file": "a.ts"}]})"));
  // With no tasks, the fix order heading is left out along with the blank line before it, so the
  // instructions come straight after the dead export count. The absent cycle list drops its line
  // as well.
  EXPECT_EQ(read_file(path), R"(# Audit Context (generated by kxc audit)

Vibe debt score: 0/100 (LOW)
Test coverage: 100%

Dead exports: 1 — run graph_dead_exports() for full list
## Instructions
Work through the fix roadmap above in order.
Call graph_continue() before reading any file.
Call graph_register_edit() after every change.)");
}
