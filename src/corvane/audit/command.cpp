/*
 * Runs the audit from the command line. The root is resolved to a path, run_audit loads the graph
 * and fills one JSON object with the result of each check and then the score, and command writes
 * that object out as a report file, a context file and terminal output. Progress and notices go to
 * standard error, which leaves standard output to the report alone. The graph travels inside the
 * result under _graph, so that later steps can use it, and is left out of the exported JSON. With
 * --fix, the process is finally replaced by kxc.
 */
#include "corvane/audit/command.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "corvane/audit/checks.hpp"
#include "corvane/audit/graph_reader.hpp"
#include "corvane/audit/report.hpp"
#include "corvane/audit/score.hpp"
#include "corvane/audit/terminal.hpp"
#include "corvane/common/cli.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/paths.hpp"

namespace corvane::audit {

namespace {

using Check = std::function<ordered_json(const ordered_json& graph, const std::string& root)>;

// The key names the result in the report and the label is what the progress line shows. All calls
// share one signature; checks that need no root are wrapped in a lambda that ignores it.
struct CheckEntry {
  std::string_view key;
  std::string_view label;
  Check call;
};

// The checks in the order they run, report and are stored.
const std::vector<CheckEntry>& checks() {
  static const std::vector<CheckEntry> table = {
      {"dead_exports", "dead exports", [](const ordered_json& g, const std::string&) { return check_dead_exports(g); }},
      {"test_coverage", "test coverage", check_test_coverage},
      {"circular_deps", "circular deps",
       [](const ordered_json& g, const std::string&) { return check_circular_deps(g); }},
      {"copy_paste", "copy-paste", [](const ordered_json& g, const std::string&) { return check_copy_paste(g); }},
      {"db_in_routes", "DB in routes", check_db_in_routes},
      {"todos", "TODOs", check_todos},
      {"missing_error_handling", "error handling", check_missing_error_handling},
  };
  return table;
}

std::string home_folder() {
  // HOME set to an empty string counts as unset, and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "~";
}

std::string resolve_root(const std::string& given) {
  std::string p = given;
  // Only a lone ~ or a leading ~/ is expanded: with home /home/u, ~/work becomes /home/u/work. A
  // form such as ~name is left as an ordinary relative path.
  if (p == "~" || p.starts_with("~/")) p = home_folder() + p.substr(1);
  return paths::resolve(p);
}

// The main command lives outside this system: `bin/kxc` beside our own
// program file, else "kxc" in the working directory. The command path is
// deliberately not searched.
std::string kxc_program() {
  std::error_code ec;
  // The error code overload makes a failed read fall through to the plain name instead of
  // throwing.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string candidate = paths::join(paths::join(paths::parent(self.string()), "bin"), "kxc");
    if (files::exists(candidate)) return candidate;
  }
  return "kxc";
}

[[noreturn]] void hand_over(const std::string& root) {
  const std::string program = kxc_program();
  std::cerr << "\n  Launching kxc with audit context...\n";
  // Whatever sits in our buffers would be lost when the process is replaced.
  std::cout.flush();
  std::cerr.flush();
  // Local copies, because execv takes pointers to non-const characters.
  std::string arg0 = program, arg1 = root;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  ::execv(program.c_str(), argv);
  // Reached only when execv fails, since on success it does not return.
  throw std::runtime_error("cannot launch " + program + ": " + std::strerror(errno));
}

int command(const cli::Args& args, bool color_terminal) {
  const std::string root = resolve_root(args.str("root"));
  const bool color = color_terminal && !args.flag("no_color");
  std::cerr << "\nCorvane Auditor \xE2\x80\x94 " << paths::name(root) << "\n";

  auto report = run_audit(root);
  // run_audit has already printed the reason, so the exit code is all that is left to give.
  if (!report) return 1;

  const std::string out = args.str("out");
  const std::string report_path =
      out.empty() ? paths::join(paths::join(root, ".meshlore"), "audit_report.json") : out;
  files::create_directories(paths::parent(report_path));
  // The graph is skipped only in this copy; the report passed to the context file and the
  // formatter still holds it.
  ordered_json exported = ordered_json::object();
  for (const auto& [key, value] : report->items())
    if (key != "_graph") exported[key] = value;
  const std::string text = json::dump(exported, 2);
  files::write_atomic(report_path, text);
  const std::string context_path = write_audit_context(root, *report);

  // With --json, standard output carries nothing but the document, so another program can parse
  // it; the two paths are then not printed either.
  if (args.flag("json")) {
    std::cout << text << "\n";
  } else {
    std::cout << format_report(root, *report, color) << "\n";
  }
  // Checked here so that a full disk or closed output ends in an error, not in a success code with
  // a cut-off report.
  if (!std::cout.flush()) throw std::runtime_error("cannot write to standard output");
  if (!args.flag("json")) std::cerr << "\n  JSON:    " << report_path << "\n  Context: " << context_path << "\n";

  // Has to be last, as nothing after it would run; both files are on disk by now.
  if (args.flag("fix")) hand_over(root);
  return 0;
}

}  // namespace

std::optional<ordered_json> run_audit(const std::string& root) {
  ordered_json graph = load_graph(root);
  if (graph.empty()) {
    std::cerr << "No info_graph.json found in " << root << "/.meshlore/\n"
              << "Run `kxc .` first to build the graph, then re-run the audit.\n";
    return std::nullopt;
  }
  // The two extra places are for _graph and debt_score: seven checks make nine members.
  ordered_json r = ordered_json::object();
  // Room for every member first: the report's members are stored with const
  // keys, so growing it copies the members already in it, the whole graph
  // among them.
  r.get_ref<ordered_json::object_t&>().reserve(checks().size() + 2);
  r["_graph"] = std::move(graph);
  for (const auto& check : checks()) {
    std::cerr << "  " << check.label << "...  " << std::flush;
    ordered_json result = check.call(r["_graph"], root);
    r[std::string(check.key)] = std::move(result);
    std::cerr << "done\n";
  }
  // Scored last, because it is given the report with every check's result in it.
  r["debt_score"] = debt_score(r);
  return r;
}

int main(int argc, char** argv) {
  // Asked once, before the arguments are parsed; --no-color can turn colour off, but no option
  // turns it on.
  const bool color_terminal = COLOR();
  cli::ArgParser parser("audit", "Corvane Vibe Code Auditor");
  parser.option({"--root"}, "Project root", ".")
      .option({"--out"}, "JSON report output path")
      .flag({"--json"}, "")
      .flag({"--no-color"}, "")
      .flag({"--fix"}, "After report, launch kxc with audit context pre-loaded");
  return cli::run_main(parser, argc, argv, [&](const cli::Args& args) { return command(args, color_terminal); });
}

}  // namespace corvane::audit
