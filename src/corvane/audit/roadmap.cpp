/*
 * Turns a finished audit into a short task list through six independent checks, each reading one
 * section and adding at most one task. File lists stop at three or four entries, while the counts
 * in the texts cover the whole section. Tasks follow the order of the checks, not the weeks: the
 * week 3 task for dead exports comes before the week 2 one for error handling. An audit that meets
 * no check gives an empty array.
 */
#include "corvane/audit/roadmap.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"
#include "corvane/audit/values.hpp"

namespace corvane::audit {

namespace {

ordered_json task(int week, std::string label, ordered_json files, std::string why) {
  ordered_json t = ordered_json::object();
  t["week"] = week;
  t["label"] = std::move(label);
  t["files"] = std::move(files);
  t["why"] = std::move(why);
  return t;
}

// Distinct values in order of first sight, at most `limit` of them; the
// console report and the context file must show the same lists.
struct Distinct {
  std::size_t limit;
  ordered_json items = ordered_json::array();
  void add(const ordered_json& v) {
    if (items.size() < limit && std::find(items.begin(), items.end(), v) == items.end()) items.push_back(v);
  }
};

// An entry that is not an object or has no "file" gives null, which the lists keep as an item;
// Distinct takes it once at most.
ordered_json file_of(const ordered_json& entry) {
  return entry.is_object() ? entry.value("file", ordered_json()) : ordered_json();
}

}  // namespace

ordered_json fix_roadmap(const ordered_json& r) {
  ordered_json tasks = ordered_json::array();
  const ordered_json* coverage = nullptr;
  if (r.is_object() && r.contains("test_coverage") && r["test_coverage"].is_object()) coverage = &r["test_coverage"];
  // A missing percentage counts as 100, so an audit without coverage data gets no test task.
  const ordered_json pct = coverage ? coverage->value("coverage_pct", ordered_json(100)) : ordered_json(100);

  if (pct.is_number() && pct.get<double>() < 50) {
    ordered_json files = ordered_json::array();
    // Below 50 the value cannot be the default 100, so `coverage` points to an object here.
    const auto& untested = list_at(*coverage, "untested");
    for (std::size_t i = 0; i < untested.size() && i < 3; ++i) files.push_back(untested[i]);
    tasks.push_back(task(1, "Add tests to largest untested modules", std::move(files),
                         "Only " + plain_text(pct) + "% test coverage"));
  }
  if (const auto& db = list_at(r, "db_in_routes"); !db.empty()) {
    ordered_json files = ordered_json::array();
    // Repeats stay in this list: two entries for one file name it twice.
    for (std::size_t i = 0; i < db.size() && i < 3; ++i) files.push_back(file_of(db[i]));
    tasks.push_back(task(1, "Move DB calls out of route handlers", std::move(files),
                         "Direct DB in routes = no separation of concerns, untestable"));
  }
  if (const auto& groups = list_at(r, "copy_paste"); !groups.empty()) {
    Distinct files{4};
    for (std::size_t i = 0; i < groups.size() && i < 3; ++i)
      for (const auto& s : list_at(groups[i], "symbols")) files.add(file_of(s));
    tasks.push_back(task(2, "Extract duplicated functions to shared util", std::move(files.items),
                         std::to_string(groups.size()) +
                             " duplicate function group(s) \xE2\x80\x94 single bug fix = fix everywhere"));
  }
  if (const auto& cycles = list_at(r, "circular_deps"); !cycles.empty()) {
    Distinct files{4};
    // Two cycles [a, b, a] and [b, c] give the files a, b, c: an id that closes its cycle or
    // recurs in the next is listed once.
    for (std::size_t i = 0; i < cycles.size() && i < 2; ++i)
      if (cycles[i].is_array())
        for (const auto& id : cycles[i]) files.add(id);
    tasks.push_back(task(2, "Break circular imports", std::move(files.items),
                         "Circular deps prevent tree-shaking and cause init-order bugs"));
  }
  if (const auto& dead = list_at(r, "dead_exports"); dead.size() >= 5) {
    Distinct files{4};
    // Six entries are read to fill four places, as exports often share a file: a, a, b, a, c, b
    // gives a, b, c.
    for (std::size_t i = 0; i < dead.size() && i < 6; ++i) files.add(file_of(dead[i]));
    tasks.push_back(task(3, "Remove " + std::to_string(dead.size()) + " dead exports", std::move(files.items),
                         "Dead code increases bundle size and confuses readers"));
  }
  if (const auto& meh = list_at(r, "missing_error_handling"); !meh.empty()) {
    Distinct files{4};
    for (std::size_t i = 0; i < meh.size() && i < 5; ++i) files.add(file_of(meh[i]));
    tasks.push_back(task(2, "Add error handling to " + std::to_string(meh.size()) + " external call(s)",
                         std::move(files.items), "Unhandled network/RPC errors cause silent failures in production"));
  }
  return tasks;
}

}  // namespace corvane::audit
