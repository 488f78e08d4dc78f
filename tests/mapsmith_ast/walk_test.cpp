// The syntax-tree scanner's walk and file filter.
#include "corvane/mapsmith_ast/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/fixture.hpp"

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
  EXPECT_EQ(walked(t), Set({"src/a.ts", "alias/a.ts", "link.ts"}));
}
