// The in-memory scan: one file node per walked file, its relation edges, and
// one symbol node and "contains" edge per declared symbol.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/interrupts.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/scan_limits.hpp"
#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith {


// Scans the project below `root` into a graph. `existing_nodes` offers the
// file nodes of a previous graph for reuse when their content hash matches;
// `own` names the files the run writes, which are not scanned.
InfoGraph scan(const std::string& root, const ExistingNodes* existing_nodes = nullptr, const OwnFiles* own = nullptr);

// Turns a file's symbol records into symbol nodes and "contains" edges.
void append_symbol_nodes(std::vector<Node>& nodes, std::vector<EdgeRecord>& edges, std::vector<SymbolRecord> syms,
                         const std::string& file_id, const std::string& ext);

// One scanned file as a scan hands it on: its file node, its relation edges
// and its symbol records. Its nodes are the file node and then one symbol
// node per record; its edges are the relation edges and then one "contains"
// edge per record (see append_symbol_nodes). A writer that lays the symbols
// out itself never makes those nodes and edges.
struct ScannedFile {
  std::string id;   // the file id: the symbols' path, the "contains" edges' source
  std::string ext;  // lower-cased: the symbols' ext
  Node file;
  std::vector<EdgeRecord> relations;
  std::vector<SymbolRecord> symbols;

  // The nodes and edges the file stands for, appended.
  void append_to(std::vector<Node>& nodes, std::vector<EdgeRecord>& edges);
};

// The file node of a file unchanged since the previous graph (same content
// hash): every common and file field the previous node holds is taken over,
// field by field as the node fields list them, so none is ever left behind.
// A field it lacks keeps its value in `node` (new_file_node's), the content
// falling back to the start of `text`.
Node reused_file_node(const PriorNode& prev, Node node, std::string_view text);

// What one scan holds from file to file: where it scans, the previous graph
// it reuses, and the scratch it keeps so that it reads every file into one
// buffer, resolves each folder once and opens each file inside its folder.
// A scan owns its context; the scratch makes it no value to share.
struct ScanContext {
  std::string root;           // as the caller gave it
  std::string root_resolved;  // resolved once per scan
  const ExistingNodes* prior = nullptr;

  // The file's id: its resolved path relative to the resolved root. The walk
  // hands over a folder's files together, so the folder is resolved once for
  // all of them; only a file that is itself a link is resolved on its own.
  std::string file_id(const std::string& path);

  // The id of walked file `i`: a plain file in a folder reached without
  // links is named by the walk's own path below the root.
  std::string file_id(const ProjectFiles& walked, std::size_t i);

  // The walked folder whose files are being read, held open so that each of
  // its files is opened by name; -1 reads by full path.
  struct HeldFolder {
    int fd = -1;
    std::string path;  // as the walk built it
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();
  };
  int folder_fd(const WalkedFolder& folder);

  std::string buffer = {};        // the file being scanned
  std::string dir = {};           // the folder last resolved, as the walk named it
  std::string dir_resolved = {};  // and resolved
  HeldFolder held = {};
};
// The work for file `i` of a walk, read inside its folder, shared by every
// store: its file node, relation edges and symbol records into `out`, whose
// storage is reused (every part of it is replaced). Returns false when the
// file is skipped.
bool scan_file(ScanContext& ctx, const ProjectFiles& walked, std::size_t i, ScannedFile& out);

// One context for each of `readers` threads scanning the project at `root`.
std::vector<std::unique_ptr<ScanContext>> reader_contexts(std::size_t readers, const std::string& root,
                                                          const std::string& root_resolved,
                                                          const ExistingNodes* prior = nullptr);

// A project walked and ready to be scanned file by file on several threads
// ("readers"), each with its own context.
class ProjectScan {
 public:
  // With `walked`, its files are scanned (taken over) and the project is
  // not walked again.
  ProjectScan(const std::string& root, const ExistingNodes* existing_nodes, const OwnFiles* own,
              ProjectFiles* walked = nullptr);
  ~ProjectScan();
  ProjectScan(const ProjectScan&) = delete;
  ProjectScan& operator=(const ProjectScan&) = delete;

  std::size_t files() const { return walked_.files.size(); }
  std::size_t readers() const { return contexts_.size(); }
  // Scans walked file `i` on `reader` into `out` (see scan_file), first
  // taking back the read buffer that `out` was last handed on with.
  bool scan(std::size_t reader, std::size_t i, ScannedFile& out);

 private:
  ProjectFiles walked_;
  std::vector<std::unique_ptr<ScanContext>> contexts_;
};

// How many scanned files each reader may have waiting to be handed on: a
// slow file holds back the hand-over, not the readers, until they are this
// far ahead of it.
inline constexpr std::size_t SCANS_AHEAD_PER_READER = 32;
// How many scanned files all readers together may have waiting. Each holds a
// file's text (up to MAX_FILE_BYTES) and what was found in it, and keeps its
// buffers for the next file, so this bounds the memory of a scan whatever the
// number of threads; eight readers still run fully ahead.
inline constexpr std::size_t MAX_SCANS_AHEAD = 8 * SCANS_AHEAD_PER_READER;

// The scans `readers` may have waiting, all of them together.
inline std::size_t scans_ahead(std::size_t readers) {
  return std::min(readers * SCANS_AHEAD_PER_READER, MAX_SCANS_AHEAD);
}

// Walks `root` and scans its files on every core (parallel::thread_count()),
// handing each scanned file to `each` on the calling thread in the walk's
// order, with what `lay_out` made of it (and may have moved out of it) on
// the thread that scanned it; skipped files are not handed over. Whatever
// `each` writes is therefore the same for any number of threads. `Laid` is
// reused from file to file. With `walked`, the files of that walk of `root`
// are scanned.
template <class Laid>
void scan_each_file(const std::string& root, const ExistingNodes* existing_nodes,
                    const std::function<void(ScannedFile& file, Laid& laid)>& lay_out,
                    const std::function<void(ScannedFile& file, Laid& laid)>& each, const OwnFiles* own = nullptr,
                    ProjectFiles* walked = nullptr) {
  ProjectScan scan(root, existing_nodes, own, walked);
  struct Scanned {
    ScannedFile file;
    Laid laid;
    bool kept = false;
  };
  parallel::produce_in_order<Scanned>(
      scan.files(), scan.readers(), scans_ahead(scan.readers()),
      [&](std::size_t reader, std::size_t i, Scanned& out) {
        // A run asked to stop reads no more files: the first one each reader
        // would take ends the run at that file.
        interrupts::throw_if_stop_requested();
        out.kept = scan.scan(reader, i, out.file);
        if (out.kept && lay_out) lay_out(out.file, out.laid);
      },
      [&](std::size_t, Scanned& out) {
        if (out.kept) each(out.file, out.laid);
      });
}

// The same without a lay-out.
void scan_each_file(const std::string& root, const ExistingNodes* existing_nodes,
                    const std::function<void(ScannedFile& file)>& each, const OwnFiles* own = nullptr);

// Reads and decodes project file `name` in the folder open as `dir_fd`
// (AT_FDCWD: `name` is a path); false when it is too large or unreadable.
bool read_project_file_at(int dir_fd, const char* name, std::string& text, int64_t& size);

}  // namespace corvane::mapsmith
