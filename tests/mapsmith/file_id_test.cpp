#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "corvane/common/paths.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "support/fixture.hpp"

using corvane::mapsmith::rel;
using corvane::mapsmith::ScanContext;

namespace {

// A project with a link to one of its folders, a link to one of its files, a
// link to a file outside it and a link to the project itself beside it.
std::string make_linked_project(const meshlore_test::TempDir& t) {
  t.write("proj/top.ts", "");
  t.write("proj/src/a.ts", "");
  t.write("proj/src/b.ts", "");
  t.write("proj/src/deep/er/d.ts", "");
  t.write("proj/lib/c.ts", "");
  t.write("outside/x.ts", "");
  std::filesystem::create_directory_symlink(t / "proj/src", t / "proj/alias");
  std::filesystem::create_symlink(t / "outside/x.ts", t / "proj/src/x.ts");
  std::filesystem::create_symlink(t / "proj/lib/c.ts", t / "proj/src/c_link.ts");
  std::filesystem::create_directory_symlink(t / "proj", t / "proj_link");
  return t / "proj";
}

}  // namespace

// The scan resolves a folder once for all its files; ids must still be those
// of a full resolution of each path, links included, in any order of calls.
TEST(ScanFileId, AgreesWithFullResolutionAcrossFoldersAndLinks) {
  meshlore_test::TempDir t;
  const std::string root = make_linked_project(t);
  ScanContext ctx{root, corvane::paths::resolve(root)};
  for (const char* p : {"src/a.ts", "src/b.ts", "alias/a.ts", "src/x.ts", "src/c_link.ts", "lib/c.ts", "src/a.ts",
                        "alias/b.ts"}) {
    const std::string path = root + "/" + p;
    EXPECT_EQ(ctx.file_id(path), rel(path, root)) << p;
  }
  EXPECT_EQ(ctx.file_id(root + "/alias/a.ts"), "src/a.ts");
  EXPECT_EQ(ctx.file_id(root + "/src/c_link.ts"), "lib/c.ts");
}

// A walked file names its id from the walk's own path only when neither it nor
// any folder above it was reached through a link; every other file resolves.
// The root itself may be given through a link or with ".." in it.
TEST(ScanFileId, WalkedFilesAgreeWithFullResolution) {
  meshlore_test::TempDir t;
  make_linked_project(t);
  for (const std::string& root : {t / "proj", t / "proj_link", t / "outside/../proj", t / "proj/."}) {
    ScanContext ctx{root, corvane::paths::resolve(root)};
    const corvane::mapsmith::ProjectFiles walked = corvane::mapsmith::walk_project(root);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < walked.files.size(); ++i) {
      const std::string& path = walked.files[i].path;
      EXPECT_EQ(ctx.file_id(walked, i), rel(path, root)) << root << " " << path;
      ids.insert(ctx.file_id(walked, i));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"top.ts", "src/a.ts", "src/b.ts", "src/deep/er/d.ts", "lib/c.ts"})) << root;
  }
}
