#include "corvane/mapsmith/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include <sys/stat.h>

#include "corvane/mapsmith/scan.hpp"
#include "support/fixture.hpp"
#include "support/link_chain.hpp"
#include "support/walked_paths.hpp"

using namespace corvane::mapsmith;
namespace fs = std::filesystem;

namespace {
std::set<std::string> walked(const meshlore_test::TempDir& t, const std::string& root = "p") {
  std::set<std::string> out;
  const std::string base = t / root;
  for (const auto& p : walk_files(base)) out.insert(p.substr(base.size() + 1));
  return out;
}

// Walked paths below `root` named by their real folders (file links kept as
// they are), sorted with repeats kept: a folder reached by a link counts as
// the folder it leads to, whichever of its paths the walk took first.
std::vector<std::string> by_real_folder(const std::string& root, const std::vector<std::string>& walked_paths) {
  const fs::path real_root = fs::canonical(root);
  std::vector<std::string> out;
  for (const auto& p : walked_paths) {
    const fs::path path(p);
    const fs::path folder = fs::canonical(path.parent_path()).lexically_relative(real_root);
    out.push_back((folder == "." ? path.filename() : folder / path.filename()).string());
  }
  std::sort(out.begin(), out.end());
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
  for (const char* d : {"node_modules", ".git", ".meshlore", "sub/vendor", "venv", "Saved"})
    t.write(std::string("p/") + d + "/x.py", "");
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
  fs::create_directory_symlink(t / "p/src", t / "p/alias");   // inside: src is walked once, by either name
  fs::create_directory_symlink(t / "out", t / "p/outdir");     // outside: not entered
  fs::create_symlink(t / "out/c.ts", t / "p/c.ts");            // file link out of the root: skipped
  fs::create_symlink(t / "p/src/a.ts", t / "p/inner.ts");      // file link inside: listed
  fs::create_symlink(t / "nowhere.ts", t / "p/broken.ts");     // broken link: not listed
  fs::create_directory_symlink(t / "p", t / "p/src/loop");     // cycle back to the root
  const auto list = walk_files(t / "p");
  EXPECT_EQ(by_real_folder(t / "p", list), (std::vector<std::string>{"inner.ts", "src/a.ts"}));
  const std::set<std::string> all = walked(t);
  EXPECT_TRUE(all.contains("src/a.ts") != all.contains("alias/a.ts"));
}

// However many paths lead to a folder, its files are listed once; a chain of
// doubled links would otherwise list the last folder's file 2^14 times.
TEST(Walk, FoldersReachedByManyLinksAreListedOnce) {
  meshlore_test::TempDir t;
  meshlore_test::link_chain(t, "p", 15);
  std::vector<std::string> want;
  for (int i = 0; i < 15; ++i) want.push_back("c" + std::to_string(i) + "/f.py");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(by_real_folder(t / "p", walk_files(t / "p")), want);
  std::vector<std::string> ids;
  for (const Node& n : scan(t / "p").nodes) ids.push_back(n.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, want);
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

namespace {
std::vector<std::string> walked_leaving_out(const meshlore_test::TempDir& t,
                                            std::initializer_list<const char*> written) {
  OwnFiles own;
  for (const char* w : written) own.add(t / w);
  return by_real_folder(t / "p", walk_files(t / "p", &own));
}
}  // namespace

// What a run writes is no project file of that run, whichever path reaches
// its folder; files of the same names in other folders are.
TEST(Walk, OwnFilesAreLeftOut) {
  meshlore_test::TempDir t;
  t.write("p/a.py", "");
  t.write("p/out/g.json", "{}");
  t.write("p/out/symbol_index.json", "{}");
  t.write("p/out/notes.md", "");
  t.write("p/out/real.json", "{}");
  t.write("p/sub/g.json", "{}");
  t.write("p/sub/symbol_index.json", "{}");
  t.mkdir("elsewhere");
  fs::create_directory_symlink(t / "p/out", t / "p/again");
  fs::create_symlink(t / "p/out/real.json", t / "p/link.json");
  // "again" is the folder "out", walked once under whichever name comes first.
  const std::vector<std::string> all = {"a.py",          "link.json",             "out/g.json", "out/notes.md",
                                        "out/real.json", "out/symbol_index.json", "sub/g.json",
                                        "sub/symbol_index.json"};
  ASSERT_EQ(walked_leaving_out(t, {}), all);

  const struct {
    std::initializer_list<const char*> written;
    std::vector<std::string> left_out;
  } cases[] = {
      {{"p/out/g.json", "p/out/symbol_index.json", "p/out/info_graph.db"}, {"out/g.json", "out/symbol_index.json"}},
      // Written through the second name of the folder.
      {{"p/again/g.json"}, {"out/g.json"}},
      // Written through a link, which replaces the file it leads to.
      {{"p/link.json"}, {"link.json", "out/real.json"}},
      // Outside the project, or in a folder not made yet: nothing to leave out.
      {{"elsewhere/g.json", "elsewhere/symbol_index.json", "p/new/g.json"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    std::set_difference(all.begin(), all.end(), c.left_out.begin(), c.left_out.end(), std::back_inserter(want));
    EXPECT_EQ(walked_leaving_out(t, c.written), want) << *c.written.begin();
  }
  // The order of what stays is the walk's own.
  OwnFiles outside;
  outside.add(t / "elsewhere/g.json");
  EXPECT_EQ(walk_files(t / "p", &outside), walk_files(t / "p"));
}

TEST(Walk, OwnFilesDoNotCountTowardTheDensityCap) {
  meshlore_test::TempDir t;
  for (int i = 0; i < 500; ++i) t.write("p/out/f" + std::to_string(i) + ".md", "");
  t.write("p/out/g.json", "{}");
  t.write("p/out/symbol_index.json", "{}");
  EXPECT_EQ(walked_leaving_out(t, {"p/out/g.json", "p/out/symbol_index.json"}).size(), 500u);
}

// The hidden temporary that is to take a written file's place, and SQLite's
// side files of a database, go with the file.
TEST(OwnFiles, TemporariesAndDatabaseSideFilesGoWithTheirFile) {
  meshlore_test::TempDir t;
  t.mkdir("o");
  t.mkdir("other");
  OwnFiles own;
  own.add(t / "o/info_graph.db");
  own.add(t / "o/g.json");
  const std::vector<std::string> kept = {"info_graph.db-x", "info_graph.dbx", "g.json.bak", ".g.json.tmpx",
                                         "g.jso",           "xg.json",        ".g.json",    "info_graph.json"};
  const std::vector<std::string> names = {"info_graph.db",         "info_graph.db-wal", "info_graph.db-shm",
                                          "info_graph.db-journal", ".info_graph.db.tmp.42.0",
                                          ".info_graph.db.tmp.42.0-journal", ".g.json.tmp.7.3", "g.json"};
  for (const char* folder : {"o", "other"}) {
    struct stat st {};
    ASSERT_EQ(::stat((t / folder).c_str(), &st), 0);
    corvane::fswalk::Listing listing;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.files = names;
    listing.files.insert(listing.files.end(), kept.begin(), kept.end());
    own.remove_from(listing);
    if (std::string(folder) == "o") EXPECT_EQ(listing.files, kept);
    else EXPECT_EQ(listing.files.size(), names.size() + kept.size());
  }
}
