/*
 * Turns an audit result into two texts: a coloured report for the terminal and a Markdown context
 * file saved under the project's .meshlore folder. Both collect lines in a vector and join them at
 * the end, and both ask fix_roadmap for the suggested order of work. The debt score must be
 * present in the result, while coverage and the finding lists may be absent and then fall back to
 * defaults or are left out. Long lists are cut to their first few entries, so the order in which
 * they arrive decides what is shown.
 */
#include "corvane/audit/report.hpp"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"
#include "corvane/audit/project_files.hpp"
#include "corvane/audit/roadmap.hpp"
#include "corvane/audit/score.hpp"
#include "corvane/audit/terminal.hpp"
#include "corvane/audit/values.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::audit {

namespace {

constexpr std::string_view kDash = "\xE2\x80\x94";   // em dash
constexpr std::string_view kDot = "\xC2\xB7";        // middle dot
constexpr std::string_view kArrow = "\xE2\x86\x92";  // rightwards arrow
constexpr std::string_view kTimes = "\xC3\x97";      // multiplication sign

// Repeats a heavy horizontal line character 52 times. It takes three UTF-8 bytes, so it is
// appended as a string and the result is 156 bytes long.
std::string rule_line() {
  std::string s;
  for (int i = 0; i < 52; ++i) s += "\xE2\x94\x81";
  return s;
}

// Thousands separated by commas: 1234567 gives 1,234,567.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in front of a digit when the digits left, itself included, are a multiple of
    // three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left); the i > 0 test keeps "123"
    // from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The counterpart of list_at for objects. Its empty fallback lets lookups chain: a missing
// "_graph" gives no nodes, and a missing "test_coverage" gives the defaults.
const ordered_json& object_at(const ordered_json& obj, std::string_view key) {
  static const ordered_json empty = ordered_json::object();
  if (!obj.is_object()) return empty;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : empty;
}

// `at` throws when the key is missing, so each finding must carry the fields its section prints.
std::string field(const ordered_json& entry, std::string_view key) { return plain_text(entry.at(std::string(key))); }

std::string level_of(const ordered_json& score) { return std::string(debt_level(score.get<double>())); }

}  // namespace

// Sections are appended in reading order, and each one adds its own closing blank line. The
// caller's colour flag reaches every `colored` call, either directly or through `h` and `dim`.
std::string format_report(const std::string& root, const ordered_json& r, bool color) {
  const auto h = [&](std::string_view t) { return colored("bold", t, color); };
  const auto dim = [&](std::string_view t) { return colored("dim", t, color); };
  const std::string sep = rule_line();
  std::vector<std::string> out;

  std::size_t code_files = 0, symbols = 0;
  // Both helpers return references into `r` or to a static, so nothing in this chain dies before
  // the loop ends.
  for (const auto& node : list_at(object_at(r, "_graph"), "nodes")) {
    // A file node without a text id is tested as "", which has no suffix, and so is not counted.
    if (str_is(node, "kind", "file") && is_code_file(str_at(node, "id").value_or(""))) ++code_files;
    if (str_is(node, "kind", "symbol")) ++symbols;
  }
  // Throws when the score is missing; there is no default for it.
  const ordered_json& score = r.at("debt_score");

  out.emplace_back();
  out.push_back(h("Corvane Audit " + std::string(kDash) + " " + paths::name(root)));
  out.push_back(sep);
  out.emplace_back();
  out.push_back(h("OVERVIEW"));
  out.push_back("  Code files: " + grouped(code_files) + "   Symbols: " + grouped(symbols));
  out.push_back("  Vibe debt:  " + colored(debt_color(score.get<double>()),
                                      plain_text(score) + "/100  (" + level_of(score) + ")", color));
  out.emplace_back();

  const ordered_json& coverage = object_at(r, "test_coverage");
  // An absent percentage becomes the text "?", which is no integer and therefore keeps the red set
  // below.
  const ordered_json pct = coverage.value("coverage_pct", ordered_json("?"));
  std::string_view col = "red";
  if (pct.is_number_integer()) {
    const auto p = pct.get<int64_t>();
    // 70 and up is green, 40 to 69 yellow, 39 and below red.
    col = p >= 70 ? "green" : p >= 40 ? "yellow" : "red";
  }
  out.push_back(h("TEST COVERAGE"));
  out.push_back("  " + colored(col, plain_text(pct) + "%", color) + "  (" +
                plain_text(coverage.value("tested_files", ordered_json(0))) + "/" +
                plain_text(coverage.value("total_code_files", ordered_json(0))) + " source files covered)");
  const auto& untested = list_at(coverage, "untested");
  if (!untested.empty()) {
    out.push_back(dim("  Largest untested:"));
    // The first four are taken as they stand; nothing is sorted here.
    for (std::size_t i = 0; i < untested.size() && i < 4; ++i)
      out.push_back(dim("    " + std::string(kDot) + " " + plain_text(untested[i])));
  }
  out.emplace_back();

  const std::string item = "  " + std::string(kDot) + " ";
  // `tail` arrives already styled, so the position in front of it stays in plain text.
  const auto located = [&](const ordered_json& e, const std::string& tail) {
    return item + field(e, "file") + ":" + field(e, "line") + "  " + tail;
  };
  const auto heading_of = [&](std::string_view key, std::string_view title, std::string_view unit) {
    const auto n = list_at(r, key).size();
    return std::string(title) + "  (" + std::to_string(n) + (unit.empty() ? "" : " " + std::string(unit)) + ")";
  };
  // One finding section: heading, the first `shown` items, "... and N more"
  // when `more` is set and the list is longer, and a blank line.
  const auto add = [&](std::string_view key, const std::string& heading, std::size_t shown, bool more,
                       const auto& line_of) {
    const auto& list = list_at(r, key);
    // Returning before the heading means an empty section leaves no trace, not even a blank line.
    if (list.empty()) return;
    out.push_back(h(heading));
    for (std::size_t i = 0; i < list.size() && i < shown; ++i) out.push_back(line_of(list[i]));
    // With 8 entries and 5 shown this prints "... and 3 more".
    if (more && list.size() > shown) out.push_back(dim("  ... and " + std::to_string(list.size() - shown) + " more"));
    out.emplace_back();
  };

  add("dead_exports", heading_of("dead_exports", "DEAD EXPORTS", "symbols"), 5, true,
      [&](const ordered_json& e) { return located(e, dim(field(e, "symbol"))); });
  add("circular_deps", heading_of("circular_deps", "CIRCULAR DEPS", "cycle(s)"), 3, false,
      [&](const ordered_json& cycle) {
        std::vector<std::string> ids;
        // Only the first four ids of a cycle are printed, and a longer one is cut without a mark.
        for (std::size_t i = 0; i < cycle.size() && i < 4; ++i) ids.push_back(plain_text(cycle[i]));
        return item + colored("orange", text::join(ids, " \xE2\x86\x92 "), color);
      });
  add("copy_paste", heading_of("copy_paste", "COPY-PASTE", "group(s)"), 4, false, [&](const ordered_json& g) {
    std::vector<std::string> labels;
    const auto& syms = g.at("symbols");
    for (std::size_t i = 0; i < syms.size() && i < 2; ++i) {
      const std::string file = field(syms[i], "file");
      // Keeps what follows the last slash, or the whole name when there is none: "src/a/b.ts" with
      // the name "run" is labelled "b.ts::run".
      labels.push_back(file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1) + "::" +
                       field(syms[i], "name"));
    }
    return item + field(g, "copies") + std::string(kTimes) + " duplicate, " + field(g, "lines") + " lines " +
           std::string(kDash) + " " + dim(text::join(labels, "  /  "));
  });
  add("db_in_routes", heading_of("db_in_routes", "DB IN ROUTES", "file(s)"), 4, false, [&](const ordered_json& e) {
    std::vector<std::string> numbers;
    const auto& lines = e.at("lines");
    // At most three line numbers are listed, while the count printed beside them comes from the
    // entry's own field.
    for (std::size_t i = 0; i < lines.size() && i < 3; ++i) numbers.push_back(plain_text(lines[i]));
    return item + field(e, "file") + "  (" + field(e, "count") + " calls, lines " + text::join(numbers, ", ") + ")";
  });
  add("todos", heading_of("todos", "TODO / FIXME", ""), 4, true, [&](const ordered_json& e) {
    // The text is shortened before `dim` wraps it; cutting afterwards would count the escape
    // sequences and could drop the closing reset.
    return located(e, dim(std::string(text::cp_prefix(field(e, "text"), 70))));
  });
  add("missing_error_handling", heading_of("missing_error_handling", "NO ERROR HANDLING", "function(s)"), 4, false,
      [&](const ordered_json& e) { return located(e, dim(field(e, "symbol") + "()")); });

  // An empty roadmap skips its separator too, leaving just the closing one below.
  const ordered_json roadmap = fix_roadmap(r);
  if (!roadmap.empty()) {
    out.push_back(sep);
    out.push_back(h("FIX ROADMAP"));
    out.emplace_back();
    for (const auto& t : roadmap) {
      out.push_back(colored("cyan", "  Week " + field(t, "week") + ":  " + field(t, "label"), color));
      out.push_back(dim("           Why: " + field(t, "why")));
      const auto& files = t.at("files");
      // Two files per week at most, in the roadmap's order.
      for (std::size_t i = 0; i < files.size() && i < 2; ++i)
        out.push_back(dim("           " + std::string(kArrow) + " " + plain_text(files[i])));
      out.emplace_back();
    }
  }
  out.push_back(sep);
  out.push_back(dim("  Run  kxc audit /path --fix  to launch Claude with this context pre-loaded."));
  // The first entry is an empty string, so the report opens with a blank line.
  return text::join(out, "\n");
}

// Writes a shorter, uncoloured form of the findings and returns the path of the file. It works
// from `r` alone and does not need format_report to have run.
std::string write_audit_context(const std::string& root, const ordered_json& r) {
  const ordered_json& score = r.at("debt_score");
  const ordered_json& coverage = object_at(r, "test_coverage");
  std::vector<std::string> lines = {
      "# Audit Context (generated by kxc audit)",
      "",
      "Vibe debt score: " + plain_text(score) + "/100 (" + level_of(score) + ")",
      "Test coverage: " + plain_text(coverage.value("coverage_pct", ordered_json("?"))) + "%",
      "",
  };
  // The three finding lines appear only for lists with entries, so a missing key and an empty list
  // look the same.
  if (const auto& dead = list_at(r, "dead_exports"); !dead.empty())
    lines.push_back("Dead exports: " + std::to_string(dead.size()) + " " + std::string(kDash) +
                    " run graph_dead_exports() for full list");
  if (const auto& cycles = list_at(r, "circular_deps"); !cycles.empty())
    lines.push_back("Circular deps: " + std::to_string(cycles.size()) + " cycles");
  if (const auto& db = list_at(r, "db_in_routes"); !db.empty()) {
    std::vector<std::string> files;
    // Takes the files of the first three entries in list order.
    for (std::size_t i = 0; i < db.size() && i < 3; ++i) files.push_back(field(db[i], "file"));
    lines.push_back("DB in route handlers: " + text::join(files, ", "));
  }
  const ordered_json roadmap = fix_roadmap(r);
  if (!roadmap.empty()) {
    // The empty strings become blank lines that set the Markdown heading apart from the text
    // around it.
    lines.insert(lines.end(), {"", "## Suggested fix order", ""});
    for (const auto& t : roadmap) {
      lines.push_back("**Week " + field(t, "week") + ":** " + field(t, "label"));
      const auto& files = t.at("files");
      for (std::size_t i = 0; i < files.size() && i < 2; ++i) lines.push_back("  - " + plain_text(files[i]));
    }
    // Separates the last week's files from the heading that follows.
    lines.emplace_back();
  }
  lines.insert(lines.end(), {"## Instructions", "Work through the fix roadmap above in order.",
                             "Call graph_continue() before reading any file.",
                             "Call graph_register_edit() after every change."});
  // The same folder holds info_graph.json, the graph the audit loads.
  const std::string path = paths::join(paths::join(root, ".meshlore"), "AUDIT_CONTEXT.md");
  files::write_atomic(path, text::join(lines, "\n"));
  return path;
}

}  // namespace corvane::audit
