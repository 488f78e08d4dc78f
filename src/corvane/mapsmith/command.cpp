#include "corvane/mapsmith/command.hpp"

#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "corvane/common/cli.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/interrupts.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/graph_format/prior_graph.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/sqlite/sqlite_scan.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith/scan_to_json.hpp"

namespace corvane::mapsmith {

namespace {

// The symbol index of a scan's rows, written row by row as the database
// returns them. Node ids are the table's primary key and every row is this
// run's own, so no id repeats and nothing need be held to merge repeats.
std::size_t write_symbol_index_from_rows(PendingSqliteScan& scan, files::AtomicWriter& file) {
  SymbolIndexWriter w(file);
  scan.for_each_symbol_row([&](const SymbolEntry& e) { w.add(e); });
  return w.finish();
}

// The scan of a large project into the graph database beside `out_path`,
// with its stub at `out_path` and its symbol index. Sets `index_size`.
InfoGraph write_graph_database(const std::string& root, const std::string& out_path, const std::string& db_path,
                               const std::string& sym_index_path, const OwnFiles& own, ProjectFiles* walked_files,
                               interrupts::StopOnSignal& stop, std::size_t& index_size) {
  const std::string out_dir = paths::parent(out_path);
  WrittenSymbolIndex written(out_dir);
  ExistingNodes existing = sqlite_get_existing_nodes(db_path, true);
  PendingSqliteScan pending(db_path);
  InfoGraph graph = pending.scan(root, std::move(existing), {}, &written, &own, walked_files);
  // The stub and the index of the database's symbol rows (as the scan
  // wrote them down, unless they did not match the table) are made while
  // the new rows are still out of sight, so that the database, the stub and
  // the index all change at once or not at all.
  // An index written as the rows went in needs the database no more: the
  // database is committed and synced meanwhile, on a thread of its own when
  // one is to be had, which is joined on the way out whatever happens.
  std::exception_ptr prepare_failed;
  std::vector<std::jthread> preparing;
  if (written.matched() && parallel::thread_count() > 1) {
    preparing = parallel::start_threads(1, [&](std::size_t) {
      try {
        pending.prepare();
      } catch (...) {
        prepare_failed = std::current_exception();
      }
    });
  }
  files::PendingPair stub_and_index(
      out_path, [&](files::AtomicWriter& file) { write_graph_file(file, graph); }, sym_index_path,
      [&](files::AtomicWriter& file) {
        index_size = written.matched() ? written.write(file) : write_symbol_index_from_rows(pending, file);
        // Before the syncs, which are most of the wait for a large index.
        interrupts::throw_if_stop_requested();
      });
  if (preparing.empty()) {
    pending.prepare();
  } else {
    preparing.front().join();
    if (prepare_failed) std::rethrow_exception(prepare_failed);
  }
  // Past the commit point the new graph is the graph: the run finishes
  // putting the stub and the index beside it whatever signal comes.
  stub_and_index.place([&] {
    stop.commit_point();
    pending.put_in_place();
  });
  return graph;
}

int run(const cli::Args& args) {
  const std::string root = paths::resolve(args.str("root"));
  // Before anything is created or written: a mistyped root must not cost
  // the previous graph.
  if (const auto problem = root_problem(args.str("root"), root)) throw std::runtime_error(*problem);
  const std::string out_path = paths::normalize(args.str("out"));
  files::MadeFolders out_folder(paths::parent(out_path));
  const std::string db_path = paths::join(paths::parent(out_path), "info_graph.db");
  const std::string sym_index_path = paths::join(paths::parent(out_path), "symbol_index.json");
  // The output folder may lie inside the project (by default it does): what
  // this command writes there is never scanned, in either store, nor counted
  // when the store is chosen.
  OwnFiles own;
  for (const std::string& path : {out_path, sym_index_path, db_path}) own.add(path);

  bool use_sqlite = false;
  // The walk that chooses the store is the one scanned.
  std::optional<ProjectFiles> walked;
  if (args.flag("force_sqlite")) {
    use_sqlite = true;
  } else if (!args.flag("force_json")) {
    walked = walk_project(root, &own);
    use_sqlite = static_cast<int64_t>(walked->files.size()) >= SQLITE_THRESHOLD;
  }
  ProjectFiles* walked_files = walked ? &*walked : nullptr;
  InfoGraph graph;  // in SQLite mode, the stub
  std::size_t index_size = 0;
  // In SQLite mode a signal asks the run to stop: it rolls its transaction
  // back and closes the database, so that SQLite removes its journal files,
  // then ends with 128 + the signal number. Past the commit point it
  // finishes as a complete run, report lines included.
  std::optional<interrupts::StopOnSignal> stop;
  if (use_sqlite) {
    std::cout << "Large repo detected — using SQLite backend (" << paths::name(db_path) << ")" << std::endl;
    stop.emplace();
    try {
      graph = write_graph_database(root, out_path, db_path, sym_index_path, own, walked_files, *stop, index_size);
    } catch (const interrupts::Stopped& stopped) {
      out_folder.remove();
      return 128 + stopped.signal;
    }
  } else {
    // A signal ends the run at once, until the graph goes in place; from
    // then on the run finishes, so its status tells which graph stands.
    const interrupts::FinishOncePlacing finish;
    // Any problem with the previous graph file means no reuse for the whole
    // run, silently.
    const ExistingNodes existing = read_prior_graph(out_path);
    StreamedScan streamed = scan_to_json(root, {out_path, sym_index_path}, &existing, &own, walked_files);
    graph = std::move(streamed.graph);
    index_size = streamed.index_size;
  }

  std::cout << "Scanned: " << graph.file_count << " files, " << graph.symbol_count << " symbols, "
            << graph.edge_count << " edges [" << (use_sqlite ? "SQLite" : "JSON") << "]\n"
            << "Wrote: " << out_path << "\n"
            << "Symbol index: " << sym_index_path << " (" << index_size << " symbols)\n";
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cli::ArgParser parser("mapsmith", "Scan project and build information graph.");
  parser.option({"--root"}, "Project root to scan.", ".")
      .option({"--out"}, "Output JSON path.", "meshlore-dashboard/data/info_graph.json")
      .flag({"--force-sqlite"}, "Force SQLite regardless of file count.")
      .flag({"--force-json"}, "Force JSON regardless of file count.");
  return cli::run_main(parser, argc, argv, run);
}

}  // namespace corvane::mapsmith
