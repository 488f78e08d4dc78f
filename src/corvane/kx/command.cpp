/*
 * Takes the command line down to one handler and runs it. main gives the arguments to the top
 * chooser, which finds a Leaf by name and either builds its parser and runs its handler through
 * cli::run_main, or passes the rest to the action chooser. Handlers print results to standard
 * output and return the exit status: 0 when done, 1 for a scan root that is refused, 2 for bad
 * metadata. Events appended by the action log command are read back by prime.
 */
#include "corvane/kx/command.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/common/files.hpp"
#include "corvane/common/interrupts.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/kx/actions.hpp"
#include "corvane/kx/graph.hpp"
#include "corvane/kx/prime.hpp"
#include "corvane/kx/retrieve.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/stats.hpp"
#include "corvane/kx/values.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith/scan_to_json.hpp"

namespace corvane::kx {

namespace {

constexpr const char* PROG = "kx";
constexpr const char* DESCRIPTION = "Meshlore starter CLI";

// One sub-command. A null `build` marks a group: Chooser::run then goes on to action_chooser and
// never touches `run`, so the two pointers are either both set or both null.
struct Leaf {
  const char* name;
  const char* help;
  cli::ArgParser (*build)();
  int (*run)(const cli::Args&);
};

// The default paths are asked for when the parser is built, which happens only once scan has been
// chosen.
cli::ArgParser scan_parser() {
  cli::ArgParser p("kx scan", "Scan project and build info graph");
  p.option({"--root"}, "Project root to scan", DEFAULT_ROOT());
  p.option({"--out"}, "Output graph JSON", GRAPH_JSON());
  return p;
}

cli::ArgParser retrieve_parser() {
  cli::ArgParser p("kx retrieve", "Retrieve relevant files/edges for a query");
  p.required_option({"--query"}, "Natural language task/query");
  // Defaults are text, like typed values; cmd_retrieve turns both into integers through
  // cli::int_option.
  p.option({"--top-files"}, "", "20");
  p.option({"--top-edges"}, "", "40");
  p.flag({"--json"}, "");
  return p;
}

cli::ArgParser prime_parser() {
  cli::ArgParser p("kx prime", "Output compact context for Claude hooks");
  // May be left out, unlike retrieve's query: the empty default goes to prime_query, which returns
  // the text to search with.
  p.option({"--query"}, "Current query/task", "");
  p.option({"--top-files"}, "", "12");
  p.option({"--top-edges"}, "", "20");
  p.option({"--recent-actions"}, "", "8");
  return p;
}

cli::ArgParser action_log_parser() {
  cli::ArgParser p("kx action log", "Append action event");
  p.required_option({"--kind"}, "Action kind");
  p.option({"--summary"}, "Short action summary", "");
  // Empty stands for no metadata, and the event is then logged with an empty object.
  p.option({"--meta"}, "JSON object metadata", "");
  return p;
}

cli::ArgParser stats_parser() {
  cli::ArgParser p("kx stats", "Token usage stats");
  p.flag({"--json"}, "");
  return p;
}

// The order here is the order shown in usage, help and the invalid choice message.
const Leaf LEAVES[] = {
    {"scan", "Scan project and build info graph", scan_parser, cmd_scan},
    {"retrieve", "Retrieve relevant files/edges for a query", retrieve_parser, cmd_retrieve},
    {"prime", "Output compact context for Claude hooks", prime_parser, cmd_prime},
    {"action", "Action graph operations", nullptr, nullptr},
    {"stats", "Token usage stats", stats_parser, cmd_stats},
};
const Leaf ACTION_LEAVES[] = {
    {"log", "Append action event", action_log_parser, cmd_action_log},
};

// A level that only chooses a sub-command: its usage, help and errors.
struct Chooser {
  std::string prog;
  std::string description;
  std::string dest;
  // Not owned: the pointers lead into the static tables above, which outlive every chooser.
  std::vector<const Leaf*> leaves;

  // For the top level this gives {scan,retrieve,prime,action,stats}.
  std::string choices() const {
    std::string out;
    for (const auto* l : leaves) out += (out.empty() ? "" : ",") + std::string(l->name);
    return "{" + out + "}";
  }
  std::string usage() const { return "usage: " + prog + " [-h] " + choices() + " ...\n"; }
  std::string help() const {
    std::string out = usage();
    if (!description.empty()) out += "\n" + description + "\n";
    out += "\npositional arguments:\n  " + choices() + "\n";
    for (const auto* l : leaves) {
      std::string row = "    " + std::string(l->name);
      // Help text starts after 24 characters. "    scan" is 8 long and gets 16 spaces; a name of
      // more than 18 characters leaves no gap of two, so its help moves to a line of its own,
      // indented by 24.
      row += row.size() + 2 <= 24 ? std::string(24 - row.size(), ' ') : "\n" + std::string(24, ' ');
      out += row + l->help + "\n";
    }
    return out + "\noptions:\n  -h, --help            show this help message and exit\n";
  }
  // Only prints and gives the status; the caller has to return it to stop.
  int usage_error(const std::string& message) const {
    std::cerr << usage() << prog << ": error: " << message << "\n";
    return 2;
  }

  // Picks the sub-command from args[at]; runs it, or descends.
  int run(const std::vector<std::string>& args, std::size_t at) const;
};

// `at` is the index just after the sub-command's name. It may equal args.size(), which leaves the
// parser with the program name alone.
int run_leaf(const Leaf& leaf, const std::vector<std::string>& args, std::size_t at) {
  const cli::ArgParser parser = leaf.build();
  std::vector<std::string> argv_text = {parser.prog()};
  argv_text.insert(argv_text.end(), args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, which must not grow or change from here
  // until run_main returns.
  for (auto& a : argv_text) argv.push_back(a.data());
  return cli::run_main(parser, static_cast<int>(argv.size()), argv.data(), leaf.run);
}

// The one group there is: every leaf without a parser leads here, so a second group would need a
// way to tell them apart. Built on first use and kept for the rest of the run.
const Chooser& action_chooser() {
  static const Chooser c{"kx action", "Action graph operations", "action_cmd", {&ACTION_LEAVES[0]}};
  return c;
}

// Only what stands before the sub-command's name is judged here; "kx scan -h" leaves the -h to
// scan's own parser. For "kx action log --kind x" the top level matches args[0], the action
// chooser starts at 1 and matches "log", and run_leaf starts at 2.
int Chooser::run(const std::vector<std::string>& args, std::size_t at) const {
  std::size_t i = at;
  for (; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      std::cout << help() << std::flush;
      return 0;
    }
    // An empty argument counts as a name, so it ends as an invalid choice, not as a missing one.
    if (args[i].empty() || args[i][0] != '-') break;
    return usage_error("unrecognized arguments: " + args[i]);
  }
  if (i >= args.size()) return usage_error("the following arguments are required: " + dest);
  for (const auto* l : leaves) {
    if (args[i] != l->name) continue;
    if (l->build) return run_leaf(*l, args, i + 1);
    return action_chooser().run(args, i + 1);
  }
  std::string all;
  for (const auto* l : leaves) all += (all.empty() ? "'" : ", '") + std::string(l->name) + "'";
  return usage_error("argument " + dest + ": invalid choice: '" + args[i] + "' (choose from " + all + ")");
}


}  // namespace

int cmd_scan(const cli::Args& args) {
  // Both forms go to root_problem: the text as typed and the resolved path. The scan itself uses
  // only the resolved one.
  const std::string root = paths::resolve(args.str("root"));
  // Before the data folder is made or the stored graph replaced: a mistyped
  // root must not cost the graph. Named as the program the user ran.
  if (const auto problem = mapsmith::root_problem(args.str("root"), root)) {
    std::cerr << PROG << ": error: " << *problem << "\n";
    return 1;
  }
  const std::string out_arg = args.str("out");
  // An --out given as empty text falls back to the default graph path and is not resolved.
  const std::string out = out_arg.empty() ? GRAPH_JSON() : paths::resolve(out_arg);
  // A signal ends the scan at once until the graph goes in place; from then
  // on it finishes, so its status tells which graph stands.
  const interrupts::FinishOncePlacing finish;
  ensure_data_dir();
  // An output inside the project is this command's own, not a project file.
  // Named once its folder may exist: a folder that does not holds nothing.
  mapsmith::OwnFiles own;
  own.add(out);
  const mapsmith::InfoGraph graph = mapsmith::scan_to_json(root, {out}, nullptr, &own).graph;
  // Reached only once scan_to_json has returned, so a scan that throws never claims to have
  // written the graph.
  std::cout << "Scanned: " << graph.node_count << " nodes, " << graph.edge_count << " edges\n"
            << "Wrote: " << out << "\n";
  return 0;
}

int cmd_retrieve(const cli::Args& args) {
  const std::string query = args.str("query");
  // Limits are read before the graph is loaded, so a failure over a number comes ahead of that
  // work.
  const int64_t top_files = cli::int_option(args, "top_files", "--top-files");
  const int64_t top_edges = cli::int_option(args, "top_edges", "--top-edges");
  const Graph graph = load_graph();
  const RetrieveResult result = retrieve(graph, query, top_files, top_edges);
  if (args.flag("json")) {
    // The whole text is built before printing, so an exception on the way leaves no half-written
    // JSON on standard output.
    std::string out;
    json::JsonWriter w(out, 2);
    w.begin_object();
    w.key("query");
    w.value(query);
    w.key("files");
    w.begin_array();
    for (const auto& f : result.files) w.value(f);
    w.end_array();
    w.key("edges");
    w.begin_array();
    for (const auto& e : result.edges) w.value(e);
    w.end_array();
    w.end_object();
    std::cout << out << "\n";
    return 0;
  }
  std::string out = "Query: " + query + "\n\nRelevant files:\n";
  for (const auto& f : result.files) out += "- " + text_or(f, "id", "None") + "\n";
  out += "\nRelevant relations:\n";
  for (const auto& e : result.edges) out += relation_line(e);
  std::cout << out;
  return 0;
}

int cmd_prime(const cli::Args& args) {
  const int64_t top_files = cli::int_option(args, "top_files", "--top-files");
  const int64_t top_edges = cli::int_option(args, "top_edges", "--top-edges");
  const int64_t recent = cli::int_option(args, "recent_actions", "--recent-actions");
  const Graph graph = load_graph();
  // This text, not the raw option, is used for both the search and the printed context, so the two
  // agree.
  const std::string query = prime_query(args.str("query"));
  const RetrieveResult result = retrieve(graph, query, top_files, top_edges);
  // A positive count takes the newest events, 0 takes all, and a negative one drops that many of
  // the oldest: -3 with ten events shows seven.
  const auto actions = read_action_events(recent);
  std::cout << prime_text(query, result, actions);
  return 0;
}

int cmd_action_log(const cli::Args& args) {
  ensure_data_dir();
  // Stays an empty object unless --meta holds one of its own.
  nlohmann::ordered_json meta = nlohmann::ordered_json::object();
  const std::string meta_text = args.str("meta");
  if (!meta_text.empty()) {
    std::string reason;
    try {
      nlohmann::ordered_json parsed = parse_json_text(meta_text);
      // Text such as [1] parses but is no object, so it sets `reason` just as a parse failure
      // does; either way the command returns 2 before anything is appended.
      if (parsed.is_object()) meta = std::move(parsed);
      else reason = "meta must be a JSON object";
    } catch (const std::runtime_error& e) {
      reason = e.what();
    }
    if (!reason.empty()) {
      std::cerr << "error: invalid --meta JSON: " << reason << "\n";
      return 2;
    }
  }
  // The time is taken here, after the metadata was accepted, and the line brings its own line
  // feed.
  files::append_line(ACTION_LOG(), action_event_line(utc_timestamp_now(), args.str("kind"), args.str("summary"), meta));
  std::cout << "ok\n";
  return 0;
}

int cmd_stats(const cli::Args& args) {
  // Both output forms are made from this one value, so they report the same figures.
  const nlohmann::ordered_json stats = token_stats(TOKEN_LOG());
  if (args.flag("json")) {
    std::cout << json::dump_indented(stats) << "\n";
  } else {
    std::cout << stats_text(stats);
  }
  return 0;
}

int main(int argc, char** argv) {
  // Skips the program name; with argc 0 the range is empty, and the top chooser then reports the
  // missing sub-command.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<const Leaf*> leaves;
  for (const auto& l : LEAVES) leaves.push_back(&l);
  const Chooser top{PROG, DESCRIPTION, "cmd", leaves};
  try {
    return top.run(args, 0);
  } catch (const std::exception& e) {
    std::cerr << PROG << ": error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace corvane::kx
