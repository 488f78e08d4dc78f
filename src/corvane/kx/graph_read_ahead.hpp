// The read-ahead of a large stored graph: while the document is read on one
// thread, other threads read its parts of a few MB ahead of it, each part's
// bytes checked as UTF-8 and the run of list elements that begins in it read
// into a graph of its own, for the loader to take over where it meets it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "corvane/kx/graph.hpp"
#include "corvane/kx/graph_text.hpp"

namespace corvane::kx {

// A part of a large stored graph, read ahead by another thread: its bytes
// checked as UTF-8, and the run of elements of the top-level "nodes" or
// "edges" list that begins at its first place where an element seems to
// begin (a line feed, four spaces and "{", as the scanners write each
// element) and goes on to the first element that begins in the next part.
// A raw line feed never stands inside a JSON string, so the place is outside
// any; whether it is really an element of that list is known only when the
// reading of the whole document meets it there. A run it never meets, or
// meets in the other list, is simply not used.
struct Graph::Part {
  uint64_t cut = 0, cut_end = 0;  // the part's bytes
  uint64_t begin = 0;             // the run's first element; 0 for none
  uint64_t end = 0;               // the end of its last element read whole
  bool nodes = true;              // read as nodes, else as edges
  bool valid_utf8 = true;
  std::atomic<bool> done{false};
  std::optional<Graph> items;  // let go of without allocating, also short of memory
};

// Where each element of a list begins, as the scanners lay a graph out.
constexpr std::string_view kElementStart = "\n    {";

// Reads the parts of a large graph on other threads while the whole
// document is read on this one, a bounded number of parts ahead of it, so
// that the runs waiting to be taken over hold little memory.
class GraphPartsReadAhead {
 public:
  // Starts the threads; throws std::system_error when none can be had, and
  // std::bad_alloc when there is no memory for the parts. `before_room` is
  // ReadOptions::before_room (may be empty).
  GraphPartsReadAhead(std::string_view text, const Graph::Source& source, std::size_t part_bytes,
                      std::size_t threads, const std::function<void(ReadAheadRoom)>& before_room);
  GraphPartsReadAhead(const GraphPartsReadAhead&) = delete;
  GraphPartsReadAhead& operator=(const GraphPartsReadAhead&) = delete;
  ~GraphPartsReadAhead() { stop(); }

  // The run that begins at `at`, where the document's reading meets an
  // element of the nodes (or edges) list, when it was read as such; its
  // items are the caller's to take.
  Graph::Part* take(uint64_t at, bool nodes) {
    // The reading ahead follows the document's reading in any layout, so
    // that parts with no run to take are still checked and given back there.
    if (at >= parts_[reached_part_].cut_end) {
      reached_part_ = part_of(at);
      reached_.store(reached_part_);
      reached_.notify_all();
    }
    if (at < kElementStart.size() - 1 ||
        text_.substr(at - (kElementStart.size() - 1), kElementStart.size()) != kElementStart)
      return nullptr;
    const std::size_t k = reached_part_;
    if (k < next_) return nullptr;  // that part's run was passed
    Graph::Part& part = parts_[k];
    part.done.wait(false);
    if (part.begin > at) return nullptr;  // it begins further on
    next_ = k + 1;
    if (part.begin != at || part.nodes != nodes || part.end <= part.begin) return nullptr;
    return &part;
  }

  // Called before room is taken for a part or a run (see ReadOptions).
  void before_room(ReadAheadRoom room) const {
    if (before_room_) before_room_(room);
  }

  // Ends the reading ahead, then checks the bytes of every part it did not
  // get to, giving each back once checked. Tells whether the whole text is
  // UTF-8.
  bool finish();

  // Ends the reading ahead and lets go of every run not taken over: memory
  // ran short, and the document's reading goes on alone. The bytes of the
  // parts are still checked by `finish`.
  void drop();

 private:
  std::size_t part_of(uint64_t at) const {
    // Parts differ in size by at most a byte: the guess is off by one at most.
    std::size_t k = std::min(parts_.size() - 1, static_cast<std::size_t>(at / (text_.size() / parts_.size())));
    while (k > 0 && parts_[k].cut > at) --k;
    while (k + 1 < parts_.size() && parts_[k].cut_end <= at) ++k;
    return k;
  }

  void stop();
  void work();
  void check_utf8(Graph::Part& part) const;
  void read_part(Graph::Part& part) const;
  void read_run(Graph::Part& part) const;

  std::string_view text_;
  const Graph::Source& source_;
  std::vector<Graph::Part> parts_;
  std::size_t window_;
  std::function<void(ReadAheadRoom)> before_room_;
  std::atomic<std::size_t> claimed_{0};
  std::atomic<std::size_t> reached_{0};  // the part the document's reading has reached
  std::size_t reached_part_ = 0;          // the same, as that reading knows it
  std::atomic<bool> stopping_{false};
  std::size_t next_ = 0;  // the first part whose run the document's reading may still meet
  std::vector<std::jthread> workers_;
};

}  // namespace corvane::kx
