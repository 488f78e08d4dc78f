#include "corvane/mapsmith_ast/command.hpp"

#include <iostream>
#include <optional>
#include <stdexcept>

#include "corvane/common/cli.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/interrupts.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/graph_format/prior_graph.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith_ast/compare.hpp"
#include "corvane/mapsmith_ast/peers.hpp"
#include "corvane/mapsmith_ast/scan.hpp"
#include "corvane/mapsmith_ast/walk.hpp"

namespace corvane::mapsmith_ast {

mapsmith::ExistingNodes load_previous_graph(const std::string& path) {
  if (!files::exists(path)) return {};
  const auto bytes = files::read_text(path);
  if (!bytes) return {};
  std::string_view text(*bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text::is_valid_utf8(text)) return {};
  return mapsmith::prior_file_nodes(text);
}

void run(const CommandOptions& options, std::ostream& out, const Languages& langs,
         const GraphScannerProvider& graph_scanner) {
  const std::string root = paths::resolve(options.root);
  // Before the output folder is made: a mistyped root must not cost the
  // previous graph.
  if (const auto problem = mapsmith::root_problem(options.root, root)) throw std::runtime_error(*problem);
  const std::string out_path = paths::normalize(options.out);
  const std::string out_dir = paths::parent(out_path);
  const files::MadeFolders made(out_dir);
  const std::string index_path = paths::join(out_dir, "symbol_index.json");
  const std::string regex_path = paths::join(out_dir, "info_graph_regex.json");
  // The output folder may lie inside the project: what this command writes
  // there is never scanned, the same files in both modes so that a
  // comparison sees the project a scan sees.
  mapsmith::OwnFiles own;
  for (const std::string& path : {out_path, index_path, regex_path}) own.add(path);

  if (options.compare) {
    compare(root, out_path, regex_path, out, langs, graph_scanner, &own);
    return;
  }

  // The previous graph is read while the project is walked: neither needs
  // the other. A failure is reported as if the reading had come first.
  mapsmith::ExistingNodes existing;
  mapsmith::ProjectFiles walked;
  parallel::for_each_part(2, [&](std::size_t part) {
    if (part == 0) existing = load_previous_graph(out_path);
    else walked = mapsmith_ast::walk_project(root, &own);
  });
  const AstGraph graph = scan_walked(root, walked, &existing, langs, graph_scanner);
  mapsmith::SymbolIndex index;
  index.put_symbols(graph.graph.nodes);
  files::write_pair(
      out_path, [&](files::AtomicWriter& file) { mapsmith::write_graph_file(file, graph.graph, graph.ast_mode); },
      index_path, [&](files::AtomicWriter& file) { file.write(index.to_json()); });

  const mapsmith::InfoGraph& g = graph.graph;
  out << "[" << (graph.ast_mode ? "AST" : "regex-fallback") << "] " << g.file_count << " files, " << g.symbol_count
      << " symbols, " << g.edge_count << " edges\n"
      << "Wrote: " << out_path << "\n"
      << "Symbol index: " << index_path << " (" << index.size() << " symbols)\n"
      << std::flush;
}

int main(int argc, char** argv) {
  // Grammars and the peer-name table are made before the command line is
  // read, so a grammar warning comes first and a broken table stops the run.
  languages();
  peer_pairs();
  cli::ArgParser parser("mapsmith_ast", "Corvane Plus AST mapsmith");
  parser.option({"--root"}, "Project root to scan", ".")
      .option({"--out"}, "Output JSON path", ".meshlore/info_graph.json")
      .flag({"--compare"}, "Compare AST vs regex side-by-side");
  return cli::run_main(parser, argc, argv, [](const cli::Args& args) {
    // A scan's status tells which graph stands: a signal ends it at once
    // until the graph goes in place, and from then on it finishes. A
    // comparison still scans after its first graph is written, and stays
    // interruptible throughout.
    std::optional<interrupts::FinishOncePlacing> finish;
    if (!args.flag("compare")) finish.emplace();
    run(CommandOptions{args.str("root"), args.str("out"), args.flag("compare")}, std::cout);
    return 0;
  });
}

}  // namespace corvane::mapsmith_ast
