// Runs the mapsmith program as a user would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "support/fixture.hpp"

using meshlore_test::run;
using meshlore_test::TempDir;

namespace {
// Gives the program path that each test puts into a shell command line, so a test can change
// folder with "cd ... &&" before the program starts.
std::string mapsmith() { return meshlore_test::bin("mapsmith"); }
}  // namespace

TEST(MapsmithCommand, WritesGraphAndIndexAndReports) {
  TempDir t;
  // The heading has one character inside the 16-bit range and one beyond it, so both forms of JSON
  // escape are needed in the graph.
  t.write("p/README.md", "# Caf\xC3\xA9 \xF0\x9F\x98\x80\n");
  t.write("p/src/app.py", "def main():\n    pass\n");
  const auto r = run(mapsmith() + " --root " + (t / "p") + " --out " + (t / "o/g.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Scanned: 2 files, "));
  // The index path is derived from --out: "o/g.json" puts "symbol_index.json" in the same "o". The
  // test never creates "o", so the run has to make it.
  EXPECT_NE(r.out.find(" edges [JSON]\nWrote: " + (t / "o/g.json") + "\nSymbol index: " + (t / "o/symbol_index.json") +
                       " ("),
            std::string::npos);
  const std::string graph = meshlore_test::read_file(t / "o/g.json");
  EXPECT_TRUE(graph.starts_with("{\n  \"root\": \"" + (t / "p") + "\",\n  \"node_count\": "));
  EXPECT_NE(graph.back(), '\n');
  // U+00E9 fits one escape, while U+1F600 needs the surrogate pair d83d de00.
  EXPECT_NE(graph.find("\\u00e9 \\ud83d\\ude00"), std::string::npos);
  // The bytes are read as unsigned char because a signed char would turn 0x80 and above into
  // negative numbers, which would pass this check.
  for (unsigned char c : graph) EXPECT_LT(c, 0x80);
  const std::string index = meshlore_test::read_file(t / "o/symbol_index.json");
  EXPECT_TRUE(index.starts_with("{"));
  // The index is compact, on a single line, unlike the indented graph.
  EXPECT_EQ(index.find('\n'), std::string::npos);

  // A second run over the unchanged project writes the same bytes.
  const auto again = run(mapsmith() + " --root " + (t / "p") + " --out " + (t / "o/g.json"));
  ASSERT_EQ(again.status, 0);
  // Equal bytes rule out anything that varies between runs, such as a time or an unstable order,
  // even though this run starts with a previous graph in place.
  EXPECT_EQ(meshlore_test::read_file(t / "o/g.json"), graph);
  EXPECT_EQ(meshlore_test::read_file(t / "o/symbol_index.json"), index);
}

TEST(MapsmithCommand, PreviousGraphIsReusedOrIgnoredSilently) {
  TempDir t;
  t.write("p/a.md", "# A\n");
  // One path serves as the output and as the place where the next run finds its previous graph.
  const std::string out = t / "o/g.json";
  ASSERT_EQ(run(mapsmith() + " --root " + (t / "p") + " --out " + out).status, 0);
  // Plant a recognisable summary in the previous graph: a reused node keeps it.
  auto doc = nlohmann::ordered_json::parse(meshlore_test::read_file(out));
  doc["nodes"][0]["summary"] = "planted";
  // ordered_json keeps the keys in file order, so the planted graph still has the layout the
  // program wrote.
  t.write("o/g.json", doc.dump(2));
  ASSERT_EQ(run(mapsmith() + " --root " + (t / "p") + " --out " + out).status, 0);
  EXPECT_NE(meshlore_test::read_file(out).find("\"planted\""), std::string::npos);

  // In turn: a byte order mark before an otherwise good graph, text that is not JSON, JSON whose
  // top level is not an object, and a node with nothing but its kind. Only the first carries the
  // planted summary, so it is the one that shows a damaged graph is not reused; the others show
  // that the run still succeeds silently.
  const std::string damaged[] = {"\xEF\xBB\xBF" + doc.dump(2), "{not json", "[]",
                                 "{\"nodes\": [{\"kind\": \"file\"}]}"};
  for (const auto& bad : damaged) {
    doc["nodes"][0]["summary"] = "planted";
    // Written anew each round, because the run before has replaced the damaged graph with a fresh
    // one.
    t.write("o/g.json", bad);
    const auto r = run(mapsmith() + " --root " + (t / "p") + " --out " + out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(meshlore_test::read_file(out).find("\"planted\""), std::string::npos);
  }
}

TEST(MapsmithCommand, BareOutNameAndDefaults) {
  TempDir t;
  t.write("p/a.md", "# A\n");
  // A bare name has no folder part, so both files must land in the current folder.
  const auto r = run("cd " + (t / "p") + " && " + mapsmith() + " --out graph.json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Wrote: graph.json\nSymbol index: symbol_index.json (0 symbols)\n"), std::string::npos);
  // With no symbols the index is still written, as an empty object.
  EXPECT_EQ(meshlore_test::read_file(t / "p/symbol_index.json"), "{}");
  const auto d = run("cd " + (t / "p") + " && " + mapsmith());
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("Wrote: meshlore-dashboard/data/info_graph.json\n"), std::string::npos);
}

// Status 2 stands for a command line that cannot be understood, status 1 for a run that fails
// later.
TEST(MapsmithCommand, FailuresExitWithOneLine) {
  TempDir t;
  t.write("p/a.md", "# A\n");
  const auto bad = run(mapsmith() + " --bogus");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("usage: mapsmith"));
  EXPECT_EQ(run(mapsmith() + " --root").status, 2);
  EXPECT_EQ(run(mapsmith() + " --force").status, 2);  // ambiguous prefix
  const auto help = run(mapsmith() + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Scan project and build information graph."), std::string::npos);
  EXPECT_NE(help.out.find("Force SQLite regardless of file count."), std::string::npos);

  // A folder sitting at the output path cannot be replaced by a file.
  t.mkdir("o/g.json");
  const auto folder = run(mapsmith() + " --root " + (t / "p") + " --out " + (t / "o/g.json"));
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(std::count(folder.err.begin(), folder.err.end(), '\n'), 1);

  // Here a plain file stands where the output's parent folder would have to be.
  t.write("file", "x");
  const auto blocked = run(mapsmith() + " --root " + (t / "p") + " --out " + (t / "file/g.json"));
  EXPECT_EQ(blocked.status, 1);

  // The graph takes its place even when the symbol index cannot; no
  // temporary file is left behind.
  t.mkdir("i/symbol_index.json");
  const auto no_index = run(mapsmith() + " --root " + (t / "p") + " --out " + (t / "i/g.json"));
  EXPECT_EQ(no_index.status, 1);
  EXPECT_EQ(std::count(no_index.err.begin(), no_index.err.end(), '\n'), 1);
  EXPECT_TRUE(meshlore_test::read_file(t / "i/g.json").starts_with("{\n  \"root\": "));
  // "ls -a" also lists dot names, so the exact listing leaves no room for a hidden temporary file.
  EXPECT_EQ(run("ls -a " + (t / "i")).out, ".\n..\ng.json\nsymbol_index.json\n");
}

namespace {
// Every entry of a folder with its bytes ("/" for a folder), to tell whether
// a run changed anything there.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // The map sorts by name, since directory_iterator promises no order and two snapshots must
  // compare equal when nothing changed.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename()] = e.is_directory() ? "/" : meshlore_test::read_file(e.path());
  return out;
}
}  // namespace

// A root that is mistyped, or names a file, ends the run before anything is
// made or replaced: a scan of it would find nothing and put an empty graph
// over the good one.
TEST(MapsmithCommand, MistypedRootLosesNothing) {
  TempDir t;
  t.write("p/app.py", "def main():\n    pass\n");
  t.write("file", "x");
  // Relative roots keep the temporary folder's name out of the messages, which can then be
  // compared whole.
  const std::string in_t = "cd " + t.path() + " && " + mapsmith();
  ASSERT_EQ(run(in_t + " --root p --out json/g.json").status, 0);
  // With --force-sqlite the graph goes to "info_graph.db" beside the given name, as the check
  // below relies on.
  ASSERT_EQ(run(in_t + " --root p --out db/g.json --force-sqlite").status, 0);
  const auto json_before = snapshot(t / "json"), db_before = snapshot(t / "db");
  // Without these two checks, a pair of snapshots lacking the outputs could compare equal and
  // prove nothing.
  ASSERT_TRUE(json_before.contains("symbol_index.json"));
  ASSERT_TRUE(db_before.contains("info_graph.db"));

  const struct {
    const char* root;
    const char* err;
  } cases[] = {
      {"missing", "mapsmith: error: missing: no such folder\n"},
      {"file", "mapsmith: error: file: not a folder\n"},
      {"file/below", "mapsmith: error: file/below: no such folder\n"},
      {"./missing/", "mapsmith: error: ./missing/: no such folder\n"},
  };
  for (const auto& c : cases) {
    // Each root is tried against an existing JSON graph, an existing database, a folder not yet
    // made and the default output.
    for (const char* args : {" --out json/g.json", " --out db/g.json --force-sqlite", " --out new/g.json", ""}) {
      const auto r = run(in_t + " --root " + c.root + args);
      EXPECT_EQ(r.status, 1) << c.root << args;
      EXPECT_EQ(r.err, c.err) << args;
      EXPECT_EQ(r.out, "") << args;
    }
  }
  EXPECT_EQ(snapshot(t / "json"), json_before);
  EXPECT_EQ(snapshot(t / "db"), db_before);
  // The root must be checked before the output folder is created, or "new" would be left behind.
  EXPECT_FALSE(std::filesystem::exists(t / "new"));
  EXPECT_FALSE(std::filesystem::exists(t / "meshlore-dashboard"));
}

// With its output folder inside the project (the default), a run never scans
// what it or an earlier run wrote there: the graph is the one an output
// folder outside the project gets, run after run, in both stores.
TEST(MapsmithCommand, OwnOutputIsNoProjectFile) {
  TempDir t;
  t.write("p/app.py", "def main():\n    pass\n");
  t.write("p/docs/guide.md", "# Guide\n");
  const std::string in_p = "cd " + (t / "p") + " && " + mapsmith();
  // The reference is made first, while the project holds no output folder at all.
  ASSERT_EQ(run(in_p + " --out " + (t / "outside/g.json")).status, 0);
  const std::string outside = meshlore_test::read_file(t / "outside/g.json");
  const std::string outside_index = meshlore_test::read_file(t / "outside/symbol_index.json");

  const std::string dashboard = t / "p/meshlore-dashboard/data/";
  // The first round creates the folder inside the project; the second would count its files if
  // they were scanned.
  for (int i = 0; i < 2; ++i) {
    const auto r = run(in_p);
    ASSERT_EQ(r.status, 0) << r.err;
    // The two files are app.py and guide.md, and the one symbol is main.
    EXPECT_TRUE(r.out.starts_with("Scanned: 2 files, 1 symbols, ")) << "run " << i << ": " << r.out;
    EXPECT_EQ(meshlore_test::read_file(dashboard + "info_graph.json"), outside);
    EXPECT_EQ(meshlore_test::read_file(dashboard + "symbol_index.json"), outside_index);
  }
  // The first of these rounds finds the JSON output of the loop above, the second also finds what
  // the SQLite run wrote.
  for (int i = 0; i < 2; ++i) {
    const auto r = run(in_p + " --force-sqlite");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Scanned: 2 files, 1 symbols, "), std::string::npos) << "run " << i << ": " << r.out;
    // The database is not compared itself; the counts and the index stand in for it.
    EXPECT_EQ(meshlore_test::read_file(dashboard + "symbol_index.json"), outside_index);
  }
}
