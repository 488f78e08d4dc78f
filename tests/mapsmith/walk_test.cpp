#include "corvane/mapsmith/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include "support/fixture.hpp"

using namespace corvane::mapsmith;
namespace fs = std::filesystem;

namespace {
std::set<std::string> walked(const meshlore_test::TempDir& t, const std::string& root = "p") {
  std::set<std::string> out;
  const std::string base = t / root;
  for (const auto& p : walk_files(base)) out.insert(p.substr(base.size() + 1));
  return out;
}
}  // namespace

TEST(ShouldScan, ExtensionsAndVenv) {
  const std::pair<const char*, bool> cases[] = {
      {"App.TSX", true},     {"schema.JSON", true}, {"archive.tar.md", true}, {"Makefile", false},
      {"README", false},     {".json", false},      {"notes.", false},        {"a.txt", false},
      {"/home/u/venv/app/a.py", false}, {"venv/a.py", true}, {"x/.venv/y.py", false}, {"m.xaml", true}};
  for (const auto& [p, want] : cases) EXPECT_EQ(should_scan(p), want) << p;
}

TEST(Walk, SkipNamesAndConditionalBuild) {
  meshlore_test::TempDir t;
  t.write("p/a.py", "");
  for (const char* d : {"node_modules", ".git", ".meshlore", "sub/vendor", "venv", "Saved"}) t.write(std::string("p/") + d + "/x.py", "");
  t.write("p/Node_Modules/y.py", "");
  t.write("p/VENV/z.py", "");
  t.write("p/.github/w.yml", "");
  t.write("p/build/classes/c.java", "");
  t.write("p/build/out.js", "");
  t.write("p/lib/build/classes", "");  // a file called classes is no marker
  t.write("p/lib/build/k.ts", "");
  t.write("p/Build/classes/q.java", "");
  t.write("p/notes.txt", "");
  EXPECT_EQ(walked(t), (std::set<std::string>{"a.py", "Node_Modules/y.py", "VENV/z.py", ".github/w.yml",
                                              "lib/build/k.ts", "Build/classes/q.java"}));
}

TEST(Walk, DensityCapCountsScannableNamesOnly) {
  meshlore_test::TempDir t;
  for (int i = 0; i < 500; ++i) t.write("p/ok/f" + std::to_string(i) + ".py", "");
  for (int i = 0; i < 501; ++i) t.write("p/dense/f" + std::to_string(i) + ".py", "");
  t.write("p/dense/below/deep.py", "");
  for (int i = 0; i < 1000; ++i) t.write("p/mixed/n" + std::to_string(i) + ".txt", "");
  for (int i = 0; i < 10; ++i) t.write("p/mixed/m" + std::to_string(i) + ".py", "");
  const auto all = walked(t);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& s) { return s.starts_with("ok/"); }), 500);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& s) { return s.starts_with("dense/"); }), 0);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& s) { return s.starts_with("mixed/"); }), 10);
}

TEST(Walk, LinksInsideOutsideAndCycles) {
  meshlore_test::TempDir t;
  t.write("p/src/a.ts", "");
  t.write("out/b.ts", "");
  t.write("out/c.ts", "");
  fs::create_directory_symlink(t / "p/src", t / "p/alias");   // inside: walked again under its own name
  fs::create_directory_symlink(t / "out", t / "p/outdir");     // outside: not entered
  fs::create_symlink(t / "out/c.ts", t / "p/c.ts");            // file link out of the root: skipped
  fs::create_symlink(t / "p/src/a.ts", t / "p/inner.ts");      // file link inside: listed
  fs::create_symlink(t / "nowhere.ts", t / "p/broken.ts");     // broken link: not listed
  fs::create_directory_symlink(t / "p", t / "p/src/loop");     // cycle back to the root
  const auto all = walked(t);
  EXPECT_EQ(all, (std::set<std::string>{"src/a.ts", "alias/a.ts", "inner.ts"}));
}

TEST(Walk, OnlyRegularFilesAreListed) {
  meshlore_test::TempDir t;
  t.write("p/a.py", "");
  ASSERT_EQ(::mkfifo((t / "p/pipe.py").c_str(), 0600), 0);  // a pipe is never read
  fs::create_directory(t / "p/dir.py");                       // a folder with a scannable name
  EXPECT_EQ(walked(t), (std::set<std::string>{"a.py"}));
}

TEST(Walk, DeepFoldersBeyondTheHeldOnes) {
  // Past a few dozen levels the walk stops holding folders open and opens by
  // full path; files on both sides of that depth are listed.
  meshlore_test::TempDir t;
  std::string dir = "p";
  for (int depth = 0; depth < 80; ++depth) {
    dir += "/d";
    if (depth % 20 == 0) t.write(dir + "/f" + std::to_string(depth) + ".py", "");
  }
  t.write(dir + "/last.py", "");
  EXPECT_EQ(walked(t).size(), 5u);
}

TEST(Walk, OrderAndRootForms) {
  meshlore_test::TempDir t;
  t.write("p/sub/b.py", "");
  t.write("p/a.py", "");
  const auto list = walk_files(t / "p");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], t / "p/a.py");  // a folder's own files come before its subfolders
  EXPECT_TRUE(walk_files(t / "missing").empty());
  EXPECT_TRUE(walk_files(t / "p/a.py").empty());
  // A project that lives below a folder named venv is still walked.
  t.write("venv/app/m.py", "");
  EXPECT_EQ(walk_files(t / "venv/app").size(), 1u);
}
