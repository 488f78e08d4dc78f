// The syntax-tree scanner's walk and file filter.
#include "corvane/mapsmith_ast/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "corvane/common/paths.hpp"
#include "corvane/mapsmith_ast/scan.hpp"
#include "support/fixture.hpp"
#include "support/link_chain.hpp"
#include "support/walked_paths.hpp"

namespace ast = corvane::mapsmith_ast;
namespace fs = std::filesystem;
using Set = std::set<std::string>;

namespace {

std::vector<std::string> walked_list(const std::string& base) {
  std::vector<std::string> out;
  for (const auto& p : ast::walk_files(base)) out.push_back(p.substr(base.size() + 1));
  return out;
}

Set walked(const meshlore_test::TempDir& t, const std::string& root = "p") {
  const auto list = walked_list(t / root);
  return Set(list.begin(), list.end());
}

}  // namespace

TEST(AstShouldScan, ExtensionsAndVenv) {
  const std::pair<const char*, bool> cases[] = {
      {"App.TSX", true},      {"a.d.ts", true},       {"config.yml", true},  {"README.md", true},
      {"ios/View.swift", true}, {"index.php", false}, {"main.rs", false},    {"Dockerfile", false},
      {"notes.txt", false},   {".md", false},         {"file.", false},      {"x/venv/a.py", false},
      {"x/.venv/a.py", false}, {"venv/a.py", true},   {"x/Venv/a.py", true}, {"lib.c", false},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(ast::should_scan(p), want) << p;
}

TEST(AstWalk, SkipNamesAreExactAndApplyAtAnyDepth) {
  meshlore_test::TempDir t;
  t.write("p/a.py", "");
  for (const char* d : {"node_modules", "build", "venv", ".venv", ".meshlore", "sub/dist", "sub/deep/__pycache__"})
    t.write(std::string("p/") + d + "/x.py", "");
  t.write("p/Build/b.ts", "");
  t.write("p/Node_Modules/c.js", "");
  t.write("p/.github/w.yml", "");
  t.write("p/.cache/k.json", "");
  t.write("p/sub/deep/ok.go", "");
  t.write("p/notes.txt", "");
  t.write("p/index.php", "");
  EXPECT_EQ(walked(t), Set({"a.py", "Build/b.ts", "Node_Modules/c.js", ".github/w.yml", ".cache/k.json",
                            "sub/deep/ok.go"}));
}

TEST(AstWalk, RootsThatAreSkipNamesOrLieUnderVenv) {
  meshlore_test::TempDir t;
  t.write("build/a.ts", "");
  t.write("home/venv/app/b.py", "");
  t.write("home/venv/app/venv/c.py", "");
  t.write("file.ts", "");
  // The root itself is walked whatever its name, and a project kept below a
  // venv folder still scans: only the part below the root is tested.
  EXPECT_EQ(walked(t, "build"), Set({"a.ts"}));
  EXPECT_EQ(walked(t, "home/venv/app"), Set({"b.py"}));
  EXPECT_TRUE(ast::walk_files(t / "missing").empty());
  EXPECT_TRUE(ast::walk_files(t / "file.ts").empty());
}

TEST(AstWalk, FolderFilesComeBeforeSubfolderFiles) {
  meshlore_test::TempDir t;
  t.write("p/a/x.ts", "");
  t.write("p/a/s/y.ts", "");
  t.write("p/a/z.ts", "");
  t.write("p/top.md", "");
  const auto list = walked_list(t / "p");
  ASSERT_EQ(list.size(), 4u);
  auto at = [&](const std::string& n) { return std::find(list.begin(), list.end(), n) - list.begin(); };
  EXPECT_EQ(at("top.md"), 0);
  EXPECT_LT(at("a/x.ts"), at("a/s/y.ts"));
  EXPECT_LT(at("a/z.ts"), at("a/s/y.ts"));
}

TEST(AstWalk, Links) {
  meshlore_test::TempDir t;
  t.write("p/src/a.ts", "");
  t.write("outside/secret.ts", "");
  t.write("outside/dir/o.ts", "");
  fs::create_directory_symlink(t / "outside/dir", t / "p/out_dir");      // folder link leaving the root
  fs::create_directory_symlink(t / "p/src", t / "p/alias");             // folder link inside the root
  fs::create_symlink(t / "p/src/a.ts", t / "p/link.ts");                // file link inside the root
  fs::create_symlink(t / "outside/secret.ts", t / "p/secret.ts");       // file link leaving the root
  fs::create_symlink(t / "p/nowhere.ts", t / "p/dangling.ts");          // dangling link
  fs::create_directory_symlink(t / "p", t / "p/src/loop");              // back to the root
  fs::create_directory_symlink(t / "p/src", t / "p/src/self");          // back to its own folder
  // src is one folder under two names: its file is listed once, under the
  // name the walk meets first.
  const Set all = walked(t);
  EXPECT_TRUE(all == Set({"src/a.ts", "link.ts"}) || all == Set({"alias/a.ts", "link.ts"})) << all.size();
}

namespace {

std::vector<std::string> file_ids(const ast::AstGraph& g) {
  std::vector<std::string> ids;
  for (const auto& n : g.graph.nodes)
    if (n.kind == "file") ids.push_back(n.id);
  return ids;
}

}  // namespace

// Each of the chain's folders gives its one file node, however many paths
// lead to it.
TEST(AstWalk, FoldersReachedByManyLinksGiveTheirFilesOnce) {
  meshlore_test::TempDir t;
  meshlore_test::link_chain(t, "p", 15);
  std::vector<std::string> ids = file_ids(ast::scan(t / "p", nullptr, ast::Languages{}));
  std::sort(ids.begin(), ids.end());
  Set want;
  for (int i = 0; i < 15; ++i) want.insert("c" + std::to_string(i) + "/f.py");
  EXPECT_EQ(ids, std::vector<std::string>(want.begin(), want.end()));
}

// File ids come from each folder's resolution, once per folder; they are the
// ids that resolving each file's own path gives, for folders reached plainly,
// through links and deeper than the walk holds open, and for file links.
TEST(AstWalk, FileIdsAreEachPathResolved) {
  meshlore_test::TempDir t;
  std::string dir = "p/real";
  std::string skipped = "p/node_modules/lib";
  for (int depth = 0; depth < 70; ++depth) {
    dir += "/d";
    skipped += "/d";
    if (depth % 30 == 0) t.write(dir + "/f" + std::to_string(depth) + ".py", "x = 1\n");
  }
  t.write(dir + "/bottom.ts", "export const a = 1;\n");
  t.write(skipped + "/deep.py", "y = 2\n");
  t.write("p/node_modules/lib/n.py", "z = 3\n");
  t.write("p/top.md", "# top\n");
  t.write("elsewhere/e.go", "package e\n");
  // Reachable only through the link, so every folder below it is one that
  // cannot be named by its walked path.
  fs::create_directory_symlink(t / "p/node_modules/lib", t / "p/lib");
  fs::create_directory_symlink(t / "elsewhere", t / "p/out");          // leaves the root: not entered
  fs::create_symlink(t / "p/real/d/f0.py", t / "p/real/d/d/alias.py");  // a file link
  fs::create_directory_symlink(t / "p", t / "plink");
  for (const std::string& root : {t / "p", t / "p/", t / "plink"}) {
    const std::string root_resolved = corvane::paths::resolve(root);
    std::vector<std::string> want;
    for (const auto& path : ast::walk_files(root))
      want.push_back(corvane::mapsmith::rel_resolved_root(path, root_resolved));
    ASSERT_EQ(want.size(), 8u) << root;
    EXPECT_EQ(file_ids(ast::scan(root, nullptr, ast::Languages{})), want) << root;
  }
}
