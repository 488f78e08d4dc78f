// kxc-launch: puts one question about a project to the Claude Code tool with
// a context chosen for that question already in the prompt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/common/cli.hpp"
#include "corvane/kx/graph.hpp"

namespace corvane::kxc_launch {

struct Options {
  std::vector<std::string> query;
  std::string project_root;
  int64_t budget = 5000;
  int64_t max_files = 8;
  std::string model;
  bool json = false;
  bool dry_run = false;
  bool no_permissions = false;
  bool no_session = false;
  bool verbose = false;
};

cli::ArgParser make_parser();
// The options of a command line make_parser() has read.
Options options_from(const cli::Args& args);

// The installation's graph: loaded when it was stored for `project_root`,
// else scanned from `project_root` and stored in its place first.
kx::Graph ensure_graph(const std::string& project_root);

// The prompt handed to the assistant: context, separator, question, instructions.
std::string build_prompt(const std::string& context, const std::string& question);
// The assistant's argument list, program name first.
std::vector<std::string> build_command(const Options& options, const std::string& prompt);

// Runs the launcher; returns its exit status unless the process is replaced.
int main(int argc, char** argv);

}  // namespace corvane::kxc_launch
