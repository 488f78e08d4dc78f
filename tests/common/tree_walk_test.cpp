// The shared folder walk: each real folder is entered once, under the first
// path the walk's order reaches it by.
#include "corvane/common/tree_walk.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.hpp"
#include "support/link_chain.hpp"
#include "support/threads_setting.hpp"

namespace fs = std::filesystem;
namespace fswalk = corvane::fswalk;
using meshlore_test::TempDir;

namespace {

// The paths below the root the walk visits, in visit order. Subfolders are
// sorted (ascending or not) by the visitor, so the order does not hang on
// how the file system happens to list them.
std::vector<std::string> visits(const std::string& root, bool descending = false) {
  std::vector<std::string> out;
  fswalk::walk_tree(root, [&](const std::string&, const std::string& rel, fswalk::Listing& listing) {
    out.push_back(rel);
    std::sort(listing.dirs.begin(), listing.dirs.end());
    if (descending) std::reverse(listing.dirs.begin(), listing.dirs.end());
    return true;
  });
  return out;
}

// How many times each real folder was visited.
std::map<std::pair<dev_t, ino_t>, int> visits_per_folder(const std::string& root) {
  std::map<std::pair<dev_t, ino_t>, int> out;
  fswalk::walk_tree(root, [&](const std::string&, const std::string&, fswalk::Listing& listing) {
    ++out[{listing.dev, listing.ino}];
    return true;
  });
  return out;
}

}  // namespace

TEST(TreeWalk, EveryRealFolderIsEnteredOnce) {
  const struct {
    const char* shape;
    void (*make)(const TempDir&);
    std::size_t folders;  // real folders below and including the root
  } cases[] = {
      {"chain of doubled links", [](const TempDir& t) { meshlore_test::link_chain(t, "p", 15); }, 16},
      {"two links to one folder",
       [](const TempDir& t) {
         t.write("p/shared/a.py", "");
         t.mkdir("p/one");
         t.mkdir("p/two");
         fs::create_directory_symlink(t / "p/shared", t / "p/one/s");
         fs::create_directory_symlink(t / "p/shared", t / "p/two/s");
       },
       4},
      {"links back to the root and to the folder itself",
       [](const TempDir& t) {
         t.mkdir("p/a/b");
         fs::create_directory_symlink(t / "p", t / "p/a/b/up");
         fs::create_directory_symlink(t / "p/a", t / "p/a/self");
       },
       3},
      {"a link chain below a real chain",
       [](const TempDir& t) {
         t.mkdir("p/d1/d2/d3");
         fs::create_directory_symlink(t / "p/d1", t / "p/d1/d2/d3/back");
         fs::create_directory_symlink(t / "p/d1/d2", t / "p/jump");
       },
       4},
  };
  for (const auto& c : cases) {
    TempDir t;
    c.make(t);
    const auto per_folder = visits_per_folder(t / "p");
    EXPECT_EQ(per_folder.size(), c.folders) << c.shape;
    for (const auto& [id, count] : per_folder) EXPECT_EQ(count, 1) << c.shape;
  }
}

TEST(TreeWalk, TheFirstPathInWalkOrderWins) {
  TempDir t;
  t.write("p/z/f.py", "");
  t.mkdir("p/a");
  fs::create_directory_symlink(t / "p/z", t / "p/a/to_z");
  EXPECT_EQ(visits(t / "p"), (std::vector<std::string>{"", "a", "a/to_z"}));
  EXPECT_EQ(visits(t / "p", true), (std::vector<std::string>{"", "z", "a"}));
}

// A name the visitor prunes was never entered, so the same folder is still
// walked when another path reaches it.
TEST(TreeWalk, APrunedNameDoesNotHideItsFolder) {
  TempDir t;
  t.write("p/skipme/f.py", "");
  fs::create_directory_symlink(t / "p/skipme", t / "p/other");
  std::vector<std::string> seen;
  fswalk::walk_tree(t / "p", [&](const std::string&, const std::string& rel, fswalk::Listing& listing) {
    seen.push_back(rel);
    std::erase(listing.dirs, "skipme");
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"", "other"}));
}

// A folder whose visit declines its subfolders still counts as entered: its
// subfolders are not walked under another path either.
TEST(TreeWalk, AFolderDeclinedStaysDeclined) {
  TempDir t;
  t.write("p/a/dense/below/f.py", "");
  fs::create_directory_symlink(t / "p/a/dense", t / "p/b");
  std::vector<std::string> seen;
  fswalk::walk_tree(t / "p", [&](const std::string&, const std::string& rel, fswalk::Listing& listing) {
    seen.push_back(rel);
    std::sort(listing.dirs.begin(), listing.dirs.end());
    return rel != "a/dense";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "a/dense"}));
}

// Folders read ahead on other threads change nothing the visitor sees: the
// same folders, in the same order, with the same listings, whether names are
// pruned, links lead back or across, or a visit declines its subfolders.
TEST(TreeWalk, ReadingAheadChangesNothingTheVisitorSees) {
  TempDir t;
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 5; ++b) {
      const std::string dir = "p/a" + std::to_string(a) + "/b" + std::to_string(b);
      t.write(dir + "/f.py", "");
      t.write(dir + "/deep/er/still/g.py", "");
      t.mkdir(dir + "/skipme/below");
    }
  t.mkdir("p/dense/one/two");
  fs::create_directory_symlink(t / "p/a1", t / "p/a0/to_a1");
  fs::create_directory_symlink(t / "p", t / "p/a2/b2/up");
  fs::create_directory_symlink(t / "p/dense", t / "p/a5/dense_again");
  meshlore_test::link_chain(t, "p/chain", 6);

  struct Visit {
    std::string rel;
    std::vector<std::string> dirs, files;
    bool plain;
    dev_t dev;
    ino_t ino;
    bool operator==(const Visit&) const = default;
  };
  const auto walk = [&](const char* threads, bool hint) {
    meshlore_test::ThreadsSetting setting(threads);
    std::vector<Visit> out;
    fswalk::walk_tree(
        t / "p",
        [&](const std::string&, const std::string& rel, fswalk::Listing& listing) {
          std::sort(listing.dirs.begin(), listing.dirs.end());
          std::erase(listing.dirs, "skipme");
          std::vector<std::string> files = listing.files;
          std::sort(files.begin(), files.end());
          out.push_back({rel, listing.dirs, files, listing.plain_path, listing.dev, listing.ino});
          return rel != "dense";
        },
        hint ? std::function<bool(std::string_view)>([](std::string_view d) { return d == "skipme"; }) : nullptr);
    return out;
  };
  const std::vector<Visit> alone = walk("1", false);
  ASSERT_GT(alone.size(), 130u);
  for (const char* threads : {"2", "4", "8", "64"})
    for (const bool hint : {false, true}) EXPECT_EQ(walk(threads, hint), alone) << threads << " threads";
}
