// A rescan keeps every field of an unchanged file's node, in both stores. The
// fields come from the node field list itself: each stored file node gets a
// value no scan would give in every common and file field, and the rescan
// must hand each one back as it was. A field added to the list is covered
// here without a word changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/mapsmith/graph_format/node_schema.hpp"
#include "corvane/mapsmith/graph_format/prior_graph.hpp"
#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"
#include "support/fixture.hpp"
#include "support/sqlite_rows.hpp"

using namespace corvane::mapsmith;
using meshlore_test::run;
using meshlore_test::TempDir;
using nlohmann::ordered_json;

namespace {

// What a reuse is looked up by stays as scanned: the file's id, its kind and
// the hash of its text.
bool is_reuse_key(std::string_view field) { return field == "id" || field == "kind" || field == "file_hash"; }

// A value of each field type that no scan gives a file, told apart by field.
ordered_json planted(std::string_view field, const std::string*) { return "planted " + std::string(field); }
ordered_json planted(std::string_view field, const int64_t*) { return 900000 + static_cast<int64_t>(field.size()); }
[[maybe_unused]] ordered_json planted(std::string_view, const bool*) { return true; }
ordered_json planted(std::string_view field, const std::vector<std::string>*) {
  return ordered_json::array({"planted", field});
}

// Every common and file field of a file node that is no reuse key, with its
// planted value.
std::vector<std::pair<std::string, ordered_json>> planted_fields() {
  std::vector<std::pair<std::string, ordered_json>> fields;
#define MESHLORE_NODE_EACH_X(name, type)                                        \
  if (!is_reuse_key(#name))                                                     \
    fields.emplace_back(#name, planted(#name, static_cast<const node_schema::type*>(nullptr)));
  MESHLORE_NODE_COMMON_FIELDS
  MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
  return fields;
}

void plant_in_graph(const std::string& path) {
  ordered_json graph = ordered_json::parse(meshlore_test::read_file(path));
  for (auto& node : graph["nodes"])
    if (node["kind"] == "file")
      for (const auto& [name, value] : planted_fields()) node[name] = value;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << graph.dump(2);
}

// A planted value as the database stores it: a list as its JSON text.
std::string sql_literal(const ordered_json& value) {
  if (value.is_number()) return value.dump();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return "'" + (value.is_string() ? value.get<std::string>() : value.dump()) + "'";  // planted values hold no quote
}

void plant_in_database(const std::string& db) {
  std::string sql = "UPDATE nodes SET ";
  bool first = true;
  for (const auto& [name, value] : planted_fields()) {
    if (!first) sql += ", ";
    first = false;
    sql += name + " = " + sql_literal(value);
  }
  meshlore_test::exec(db, sql + " WHERE kind = 'file'");
}

// Every common and file field of each node, as the previous-graph readers
// give it.
void expect_same_fields(const ExistingNodes& before, const ExistingNodes& after) {
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, was] : before) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(after.contains(id));
    const PriorNode& now = after.at(id);
#define MESHLORE_NODE_EACH_X(name, type)   \
  if (std::string_view(#name) != "content") { \
    EXPECT_EQ(now.name, was.name) << #name;   \
  }
    MESHLORE_NODE_COMMON_FIELDS
    MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
    EXPECT_EQ(prior_content(now), prior_content(was));
  }
}

struct Store {
  const char* option;
  // The file nodes the store holds after a run writing `out`.
  ExistingNodes (*read)(const std::string& out_dir);
  void (*plant)(const std::string& out_dir);
};

const Store kStores[] = {
    {"--force-json", [](const std::string& o) { return read_prior_graph(o + "/g.json"); },
     [](const std::string& o) { plant_in_graph(o + "/g.json"); }},
    {"--force-sqlite", [](const std::string& o) { return sqlite_get_existing_nodes(o + "/info_graph.db"); },
     [](const std::string& o) { plant_in_database(o + "/info_graph.db"); }},
};

TEST(Rescan, KeepsEveryFieldOfAnUnchangedFile) {
  for (const Store& store : kStores) {
    SCOPED_TRACE(store.option);
    TempDir t;
    t.write("p/app.py", "def main():\n    return helper()\n\n\ndef helper():\n    return 0\n");
    t.write("p/README.md", "# Title\n\nSome words.\n");
    t.write("p/src/util.c", "#include \"util.h\"\nint add(int a, int b) { return a + b; }\n");
    const std::string out = t / "o";
    const std::string cmd = meshlore_test::bin("mapsmith") + " --root " + (t / "p") + " --out " + out + "/g.json " +
                            store.option;
    const auto first = run(cmd);
    ASSERT_EQ(first.status, 0) << first.err;
    store.plant(out);
    const ExistingNodes planted = store.read(out);
    ASSERT_EQ(planted.size(), 3u);
    ASSERT_EQ(planted.at("app.py").summary, "planted summary");  // the planting took

    const auto again = run(cmd);
    ASSERT_EQ(again.status, 0) << again.err;
    expect_same_fields(planted, store.read(out));
  }
}

}  // namespace
