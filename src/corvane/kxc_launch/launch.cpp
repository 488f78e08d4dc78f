#include "corvane/kxc_launch/launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/retrieve.hpp"
#include "corvane/satchel/satchel.hpp"

extern char** environ;

namespace corvane::kxc_launch {

namespace {

// One argument may hold at most this many bytes, its terminating NUL included
// (Linux's MAX_ARG_STRLEN: 32 pages).
constexpr std::size_t kMaxArgBytes = 131072;

const char* kInstructions =
    "\n\nInstructions: Answer thoroughly using the pre-loaded context above. Include relevant code snippets in your "
    "response when they help explain the answer. Reference specific file paths and line numbers. Do not edit any "
    "files.";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Whether an executable regular file named `name` lies on the command path.
bool on_command_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (const auto& dir : text::split(path, ":")) {
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

// The launcher's environment without the two variables that would make the
// assistant think it runs inside another session.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "CLAUDECODE" || name == "CLAUDE_CODE_SESSION") continue;
    env.emplace_back(entry);
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int run(const Options& opt) {
  const std::string question = std::string(text::strip(text::join(opt.query, " ")));
  if (question.empty()) {
    std::cerr << "Usage: kxc-launch [OPTIONS] \"your question here\"\n"
              << "Run kxc-launch --help for full options.\n";
    return 1;
  }
  const std::string root = paths::resolve(opt.project_root);
  if (!files::is_directory(root)) {
    std::cerr << "[kxc] Error: project root does not exist: " << root << "\n";
    return 1;
  }
  kx::Graph graph;
  try {
    graph = ensure_graph(root);
  } catch (const std::exception& e) {
    std::cerr << "[kxc] Error loading graph: " << e.what() << "\n";
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  const kx::RetrieveResult result = kx::retrieve(graph, question, opt.max_files, 40);
  const nlohmann::ordered_json summaries = satchel::load_summaries(root);
  const std::string context = satchel::pack(
      result, summaries, graph, root, {.token_budget = opt.budget, .max_files = opt.max_files, .max_read_targets = 8});
  const double pack_time = seconds_since(start);
  if (opt.verbose)
    std::cerr << "[kxc] Context packed in " << fixed(pack_time, 2) << "s (~" << satchel::estimate_tokens(context)
              << " tokens)\n";
  if (opt.dry_run) {
    std::cout << context << "\n" << std::flush;
    return std::cout ? 0 : 1;
  }

  if (!on_command_path("claude")) {
    std::cerr << "[kxc] Error: 'claude' binary not found in PATH.\n"
              << "Install Claude Code CLI: https://docs.anthropic.com/en/docs/claude-code/setup\n";
    return 1;
  }
  const std::string prompt = build_prompt(context, question);
  if (prompt.size() + 1 > kMaxArgBytes) {
    // The system would refuse the hand-over; say so rather than cut the prompt.
    std::cerr << "[kxc] Error: the prompt is " << prompt.size() << " bytes, more than the " << kMaxArgBytes - 1
              << " one argument may hold; lower --budget or --max-files, or shorten the question.\n";
    return 1;
  }
  std::vector<std::string> args = build_command(opt, prompt);
  std::vector<std::string> env = child_environment();
  if (opt.verbose) std::cerr << "[kxc] Launching: claude -p ... --model " << opt.model << "\n";
  std::cout.flush();
  std::cerr.flush();
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);
  ::execvpe("claude", argv.data(), envp.data());
  throw std::runtime_error(std::string("cannot start claude: ") + std::strerror(errno));
}

}  // namespace

cli::ArgParser make_parser() {
  cli::ArgParser p("kxc-launch", "Pre-injection wrapper: graph retrieval \u2192 packed context \u2192 claude -p");
  p.positional("query", "The user's question (all positional args joined with spaces)", cli::Nargs::ZeroOrMore)
      .option({"--project-root", "-r"}, "Project root directory (default: current dir)", ".")
      .option({"--budget", "-b"}, "Token budget for the context pack (default: 5000)", "5000")
      .option({"--max-files"}, "Max files included in context (default: 8)", "8")
      .option({"--model", "-m"}, "Claude model to use (default: claude-sonnet-4-6)", "claude-sonnet-4-6")
      .flag({"--json"}, "Add --output-format json (for benchmarks)")
      .flag({"--dry-run"}, "Print the packed context and exit (don't launch Claude)")
      .flag({"--no-permissions"}, "Add --dangerously-skip-permissions (for benchmarks)")
      .flag({"--no-session"}, "Add --no-session-persistence (for benchmarks)")
      .flag({"--verbose", "-v"}, "Print pack timing and token estimate to stderr");
  return p;
}

Options options_from(const cli::Args& a) {
  Options o;
  o.query = a.list("query");
  o.project_root = a.str("project_root");
  o.budget = cli::int_option(a, "budget", "--budget/-b");
  o.max_files = cli::int_option(a, "max_files", "--max-files");
  o.model = a.str("model");
  o.json = a.flag("json");
  o.dry_run = a.flag("dry_run");
  o.no_permissions = a.flag("no_permissions");
  o.no_session = a.flag("no_session");
  o.verbose = a.flag("verbose");
  return o;
}

kx::Graph ensure_graph(const std::string& project_root) {
  // The installation keeps one graph; another project's would hand the
  // assistant the wrong files, so it counts as no graph at all.
  if (std::optional<kx::Graph> stored = kx::load_graph_for_root(project_root)) return std::move(*stored);
  // Refused before the scan is announced: the failure is then its one line.
  if (const auto problem = files::root_folder_problem(project_root)) throw std::runtime_error(*problem);
  std::cerr << "[kxc] No graph found \u2014 scanning " << project_root << " ...\n";
  const auto start = std::chrono::steady_clock::now();
  kx::Graph graph = kx::scan_and_store(project_root);
  std::cerr << "[kxc] Graph built in " << fixed(seconds_since(start), 1) << "s: " << graph.node_count()
            << " nodes, " << graph.edge_count() << " edges\n";
  return graph;
}

std::string build_prompt(const std::string& context, const std::string& question) {
  return context + "\n\n---\n\nUser question: " + question + kInstructions;
}

std::vector<std::string> build_command(const Options& o, const std::string& prompt) {
  std::vector<std::string> cmd = {"claude", "-p", prompt, "--model", o.model};
  if (o.json) {
    cmd.emplace_back("--output-format");
    cmd.emplace_back("json");
  }
  if (o.no_permissions) cmd.emplace_back("--dangerously-skip-permissions");
  if (o.no_session) cmd.emplace_back("--no-session-persistence");
  return cmd;
}

int main(int argc, char** argv) {
  const cli::ArgParser parser = make_parser();
  return cli::run_main(parser, argc, argv, [](const cli::Args& args) { return run(options_from(args)); });
}

}  // namespace corvane::kxc_launch
