// The mapsmith_ast program: files it writes, lines it prints, reuse of its
// previous graph, and the comparison hand-over.
#include "corvane/mapsmith_ast/command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/fixture.hpp"

namespace ast = corvane::mapsmith_ast;
using meshlore_test::bin;
using meshlore_test::read_file;
using meshlore_test::run;
using meshlore_test::TempDir;
using nlohmann::ordered_json;

namespace {

// Starts the program from inside dir, so default and relative paths resolve there and are printed
// relative to it. args goes to the shell unquoted, which splits it into separate words.
meshlore_test::RunResult run_in(const std::string& dir, const std::string& args = "") {
  return run("cd '" + dir + "' && '" + bin("mapsmith_ast") + "' " + args);
}

// Two files with one exported symbol each, and one import whose target is not in the project.
// Several tests state its exact totals of 2 files, 2 symbols and 5 edges, so a change here changes
// those too.
void small_project(const TempDir& dir) {
  dir.write("api/routes.ts", "import { h } from './handlers';\nexport function getUser() {}\n");
  dir.write("api/middleware.ts", "export class Guard {}\n");
}

}  // namespace

TEST(AstCommand, DefaultRunWritesGraphAndIndexIntoTheProjectDataFolder) {
  TempDir dir;
  small_project(dir);
  // No arguments are given: the root is the working directory and the output goes to .meshlore
  // below it.
  const auto r = run_in(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[AST] 2 files, 2 symbols, 5 edges\n"
            "Wrote: .meshlore/info_graph.json\n"
            "Symbol index: .meshlore/symbol_index.json (2 symbols)\n");
  EXPECT_EQ(r.err, "");
  const std::string graph_text = read_file(dir / ".meshlore/info_graph.json");
  EXPECT_NE(graph_text.back(), '\n');
  const ordered_json graph = ordered_json::parse(graph_text);
  // ordered_json keeps the keys in the order of the file, so this checks the order they were
  // written in. The default json type would sort them.
  std::vector<std::string> keys;
  for (const auto& [k, v] : graph.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "node_count", "edge_count", "file_count", "symbol_count", "nodes",
                                            "edges", "ast_mode"}));
  EXPECT_EQ(graph["ast_mode"], true);
  // The graph records the resolved root, so the expected path is resolved as well; the temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(graph["root"], std::filesystem::canonical(dir.path()).string());

  const std::string index = read_file(dir / ".meshlore/symbol_index.json");
  // Stops the test here if the index has no key below api/, before its layout is checked.
  const std::size_t first = index.find("\"api/");
  ASSERT_NE(first, std::string::npos);
  // The whole index is one line, unlike an indented dump, and has no line feed at its end.
  EXPECT_EQ(index.find('\n'), std::string::npos);
  EXPECT_NE(index.find("::getUser\": {\"line_start\": 1, \"line_end\": 1, \"body_hash\": \""), std::string::npos);
  EXPECT_NE(index.find("\"confidence\": \"high\", \"path\": \"api/routes.ts\"}"), std::string::npos);
}

TEST(AstCommand, PreviousGraphReuse) {
  TempDir dir;
  dir.write("a.py", "def a():\n    pass\n");
  ASSERT_EQ(run_in(dir.path()).status, 0);
  const std::string graph_path = dir / ".meshlore/info_graph.json";
  const std::string first = read_file(graph_path);

  // A run over unchanged files writes the same graph.
  ASSERT_EQ(run_in(dir.path()).status, 0);
  EXPECT_EQ(read_file(graph_path), first);

  // Previous graphs marked so that reuse shows in the written summary.
  ordered_json marked = ordered_json::parse(first);
  // The source has nothing that says "Marked.", so finding this summary in a new graph means it
  // was carried over from the previous one.
  marked["nodes"][0]["summary"] = "Marked.";
  const std::string marked_text = marked.dump(2);
  struct Case {
    const char* what;
    std::string previous;
    bool reused;
  };
  // The added node names a file that is not in the project and has no id. The node for a.py is
  // still intact, yet its summary must not be carried over either.
  ordered_json without_id = marked;
  without_id["nodes"].push_back({{"kind", "file"}, {"path", "b.py"}});
  // Each case replaces the graph on disk before a run. The first two must be read as the same
  // graph; the cut text, the stray byte and the node without id must each make the run start
  // afresh.
  const Case cases[] = {
      {"plain", marked_text, true},
      {"byte-order mark accepted", "\xEF\xBB\xBF" + marked_text, true},
      {"not JSON", marked_text.substr(0, 40), false},
      {"not UTF-8", marked_text + "\xff", false},
      {"a file node without id spoils all reuse", without_id.dump(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the program starts.
    std::ofstream(graph_path, std::ios::binary) << c.previous;
    const auto r = run_in(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // An unusable previous graph is passed over without a message and does not change the exit
    // status.
    EXPECT_EQ(r.err, "");
    const ordered_json now = ordered_json::parse(read_file(graph_path));
    EXPECT_EQ(now["nodes"][0]["summary"] == "Marked.", c.reused);
  }
}

TEST(AstCommand, OutPathsAsGiven) {
  TempDir dir;
  dir.write("proj/notes.md", "# Notes\n");
  dir.write("proj/data.json", "{}");
  // A bare file name: graph and index in the working directory.
  auto r = run_in(dir.path(), "--root proj --out graph.json");
  ASSERT_EQ(r.status, 0) << r.err;
  // The index goes beside the graph. With a bare file name there is no folder part, so neither
  // printed path has a prefix.
  EXPECT_EQ(r.out,
            "[AST] 2 files, 0 symbols, 0 edges\n"
            "Wrote: graph.json\n"
            "Symbol index: symbol_index.json (0 symbols)\n");
  // With no symbols the index is still written, as an empty object.
  EXPECT_EQ(read_file(dir / "symbol_index.json"), "{}");
  // A folder without scannable files, and repeated separators in --out.
  dir.mkdir("empty");
  // This run also uses the --root=value form. The printed paths lose the leading "./" and the
  // doubled separator, and the folders deep and nested do not exist beforehand.
  r = run_in(dir.path(), "--root=empty --out ./deep//nested/g.json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[AST] 0 files, 0 symbols, 0 edges\n"
            "Wrote: deep/nested/g.json\n"
            "Symbol index: deep/nested/symbol_index.json (0 symbols)\n");
}

TEST(AstCommand, CompareWritesBothGraphsAndNoIndex) {
  TempDir dir;
  small_project(dir);
  // Both files are planted with text that is not JSON. The index must keep its text, since a
  // comparison writes none, while the graph is replaced and its old content must not make the run
  // fail.
  dir.write(".meshlore/symbol_index.json", "left alone");
  dir.write(".meshlore/info_graph.json", "not read");
  const auto r = run_in(dir.path(), "--compare");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Comparing AST vs Regex on: "), std::string::npos);
  // The two numbers are the files counted by each side of the comparison. The spacing is part of
  // the match, so a change of column width fails here.
  EXPECT_NE(r.out.find("  Files indexed                                2          2\n"), std::string::npos);
  EXPECT_NE(r.out.find("  Regex graph: .meshlore/info_graph_regex.json\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Wrote: "), std::string::npos);
  EXPECT_EQ(read_file(dir / ".meshlore/symbol_index.json"), "left alone");
  // The ast_mode key tells the two graphs apart: the one at the usual output path has it, the
  // regex one must not.
  EXPECT_NE(read_file(dir / ".meshlore/info_graph.json").find("\"ast_mode\": true"), std::string::npos);
  EXPECT_EQ(read_file(dir / ".meshlore/info_graph_regex.json").find("ast_mode"), std::string::npos);
}

TEST(AstCommand, CommandLineErrorsAndHelp) {
  TempDir dir;
  auto r = run_in(dir.path(), "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Corvane Plus AST mapsmith"), std::string::npos);
  EXPECT_NE(r.out.find("Compare AST vs regex side-by-side\n"), std::string::npos);
  // Mistakes in the command line give status 2, whether the option is unknown or, as with --out
  // below, lacks its value. Help is no mistake and gives status 0 on standard output.
  r = run_in(dir.path(), "--bogus");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: mapsmith_ast"), std::string::npos);
  r = run_in(dir.path(), "--out");
  EXPECT_EQ(r.status, 2);
  // None of the three runs above may have got as far as making the default output folder.
  EXPECT_FALSE(std::filesystem::exists(dir / ".meshlore"));
  // An output folder that cannot be made: one error line, status 1.
  dir.write("blocker", "");
  // blocker is a plain file, so no folder of that name can be made. The command line itself is
  // valid, which is why the status is 1 and not 2.
  r = run_in(dir.path(), "--out blocker/g.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(AstCommand, RegexFallbackModeWord) {
  TempDir dir;
  dir.write("a.ts", "export function getUser() {}\n");
  std::ostringstream out;
  // An empty Languages value leaves the run without parsers. It can only be passed in a direct
  // call, so this test calls run() and does not start the program.
  const ast::Languages none{};
  ast::run(ast::CommandOptions{dir.path(), dir / "out/g.json", false}, out, none);
  // The first 36 characters end at the comma after the symbol count, which leaves the edge count
  // out of the check.
  EXPECT_EQ(out.str().substr(0, 36), "[regex-fallback] 1 files, 1 symbols,");
}

TEST(AstCommand, SymbolsReachedTwiceAreIndexedOnce) {
  TempDir dir;
  dir.write("real/a.py", "def a():\n    pass\n");
  // A file link gives the file's node again; a second path to a folder does not.
  std::filesystem::create_symlink(dir / "real/a.py", dir / "again.py");
  const auto r = run_in(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The linked file counts twice in the totals, but its symbol has the same id both times, and the
  // index holds one member for each id. Hence 2 symbols in the first line and 1 in the last.
  EXPECT_EQ(r.out,
            "[AST] 2 files, 2 symbols, 1 edges\n"
            "Wrote: .meshlore/info_graph.json\n"
            "Symbol index: .meshlore/symbol_index.json (1 symbols)\n");
}

// A root that is mistyped, or names a file, ends the run before the output
// folder is made or anything in it replaced, in both modes.
TEST(AstCommand, MistypedRootLosesNothing) {
  TempDir dir;
  small_project(dir);
  dir.write("file", "x");
  // Both modes run first because each leaves a file the other does not: the plain run the symbol
  // index, the comparison the regex graph. The bytes are saved after both, as both write g.json.
  ASSERT_EQ(run_in(dir.path(), "--out kept/g.json").status, 0);
  ASSERT_EQ(run_in(dir.path(), "--compare --out kept/g.json").status, 0);
  std::map<std::string, std::string> before;
  for (const char* name : {"g.json", "symbol_index.json", "info_graph_regex.json"})
    before[name] = read_file(dir / "kept/" + name);

  // A path below a plain file is reported as missing, while the file itself is reported as not a
  // folder. The message repeats the root as it was typed.
  const struct {
    const char* root;
    const char* err;
  } cases[] = {
      {"missing", "mapsmith_ast: error: missing: no such folder\n"},
      {"file", "mapsmith_ast: error: file: not a folder\n"},
      {"file/below", "mapsmith_ast: error: file/below: no such folder\n"},
  };
  for (const auto& c : cases) {
    // Each argument string begins with a space because it is joined directly to the root. The two
    // without --out would write to .meshlore, which the last check expects never to be made.
    for (const char* args : {" --out kept/g.json", " --out kept/g.json --compare", "", " --compare"}) {
      const auto r = run_in(dir.path(), std::string("--root ") + c.root + args);
      EXPECT_EQ(r.status, 1) << c.root << args;
      EXPECT_EQ(r.err, c.err) << args;
      EXPECT_EQ(r.out, "") << args;
    }
  }
  for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(dir / "kept/" + name), bytes) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / ".meshlore"));
}

// With its output folder inside the project, neither a scan nor a comparison
// reads what this command wrote there, whichever mode wrote it: the graph is
// the one an output folder outside the project gets.
TEST(AstCommand, OwnOutputIsNoProjectFile) {
  TempDir dir;
  small_project(dir);
  // This graph is the reference: nothing the command writes lies inside the project. The folder is
  // a sibling of dir, so it is removed by hand once its files are read.
  ASSERT_EQ(run_in(dir.path(), "--out ../outside/g.json").status, 0);
  const std::string outside = read_file(dir / "../outside/g.json");
  const std::string outside_index = read_file(dir / "../outside/symbol_index.json");
  std::filesystem::remove_all(dir / "../outside");

  // The order matters. The second run meets the output of a plain run, and the third also meets
  // the regex graph left by the comparison. Those are .json files below the root, so reading them
  // as project files would raise the count above 2.
  for (const char* args : {"--out out/g.json", "--out out/g.json --compare", "--out out/g.json"}) {
    const auto r = run_in(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(args).ends_with("--compare")) {
      EXPECT_NE(r.out.find("  Files indexed                                2          2\n"), std::string::npos)
          << r.out;
    } else {
      EXPECT_TRUE(r.out.starts_with("[AST] 2 files, 2 symbols, 5 edges\n")) << r.out;
      // Checked for plain runs only, since a comparison writes no index.
      EXPECT_EQ(read_file(dir / "out/symbol_index.json"), outside_index);
    }
    // The whole text must match after each run, so the graph written by a comparison has to equal
    // that of a plain run as well.
    EXPECT_EQ(read_file(dir / "out/g.json"), outside) << args;
  }
}

// One file whose parse gives up ends the run as a failed parse does: one
// error line naming the file, status 1, and the graph of the last good run
// left as it was.
TEST(AstCommand, FileOverItsParseAllowanceEndsTheRun) {
  TempDir dir;
  small_project(dir);
  // The good run comes before the bad file is added, so there is a graph on disk that the failing
  // run could lose.
  ASSERT_EQ(run_in(dir.path()).status, 0);
  const std::string before = read_file(dir / ".meshlore/info_graph.json");
  std::string hostile;
  for (int i = 0; i < 1600; ++i) hostile += "/*\n";
  dir.write("api/hostile.py", hostile);
  const auto r = run_in(dir.path());
  // The two good files do not save the run: the bad one is not skipped, and no partial graph
  // replaces the old one.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("api/hostile.py"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / ".meshlore/info_graph.json"), before);
}
