// The syntax-tree scanner on one thread and on several: every byte it writes
// and prints is the same, and a failing file ends the run as a run in walk
// order would end it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/mapsmith_ast/command.hpp"
#include "corvane/mapsmith_ast/setup.hpp"
#include "corvane/mapsmith_ast/walk.hpp"
#include "support/fixture.hpp"
#include "support/threads_setting.hpp"
#include "support/walked_paths.hpp"

namespace ast = corvane::mapsmith_ast;
using meshlore_test::read_file;
using meshlore_test::TempDir;
using meshlore_test::ThreadsSetting;

namespace {

constexpr const char* kThreadCounts[] = {"1", "2", "3", "8"};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Text the Python grammar gives up on: its parse fails.
std::string hopeless_python(std::size_t lines) { return repeated("/*\n", lines); }

// A project spread over nested folders, with symbols and imports in every
// parsed language, peers, text that is not ASCII, and files the scan leaves
// out (too large, a pipe, a dangling link). A few large files take much
// longer than the rest, so readers finish out of walk order.
void varied_project(const TempDir& dir) {
  for (int f = 0; f < 10; ++f) {
    const std::string folder = "pkg" + std::to_string(f % 3) + "/mod" + std::to_string(f);
    const std::string n = std::to_string(f);
    dir.write(folder + "/views.py",
              "import os, sys as system\nfrom ..core import models\n\n@app.get('/items')\ndef list_items" + n +
                  "():\n    return 'café'\n\nclass View" + n + ":\n    def show(self):\n        pass\n");
    dir.write(folder + "/serializers.py", "from .views import View" + n + "\n\nclass Serializer" + n + ":\n    pass\n");
    dir.write(folder + "/routes.ts",
              "import { h } from './handlers';\nconst fs = require('fs');\nexport function getItem" + n +
                  "() {}\nexport const make = () => 1;\ninterface Ünit { a: number }\n");
    dir.write(folder + "/middleware.jsx", "export class Guard" + n + " { check() {} }\n");
    dir.write(folder + "/main.go", "package main\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n\nfunc Run" + n +
                                       "() {}\n\ntype Server struct{}\n");
    dir.write(folder + "/README.md", "# Module " + n + "\nimport os\nSee `require('x')`.\n");
    dir.write(folder + "/config.yaml", "name: mod" + n + "\n");
  }
  dir.write("pkg0/large.py", repeated("def step():\n    value = [1, 2, 3]\n    return value\n\n", 800));
  dir.write("pkg1/large.ts", repeated("export function step(a: number): number {\n  return a * 2;\n}\n", 800));
  dir.write("pkg2/too_large.py", std::string(ast::MAX_FILE_BYTES + 1, '#'));
  ::mkfifo((dir / "pkg1/pipe.py").c_str(), 0644);
  std::filesystem::create_symlink(dir / "pkg2/missing.py", dir / "pkg2/gone.py");
}

// What one run wrote and printed.
struct RunOutput {
  std::string printed, graph, index;
};

RunOutput run_scan(const std::string& root, const std::string& out_dir) {
  std::ostringstream printed;
  ast::run(ast::CommandOptions{root, out_dir + "/info_graph.json", false}, printed);
  return {printed.str(), read_file(out_dir + "/info_graph.json"), read_file(out_dir + "/symbol_index.json")};
}

void expect_same(const RunOutput& got, const RunOutput& want, const std::string& what) {
  EXPECT_EQ(got.printed, want.printed) << what;
  EXPECT_TRUE(got.graph == want.graph) << what << ": the graph files differ";
  EXPECT_TRUE(got.index == want.index) << what << ": the symbol indexes differ";
}

}  // namespace

// A first scan, and a rescan after one file changed (the others reused from
// the graph the first wrote), give the same bytes on any number of threads.
TEST(AstThreads, EveryThreadCountWritesAndPrintsTheSameBytes) {
  TempDir dir, outputs;
  varied_project(dir);
  const std::string& root = dir.path();
  const std::string out_dir = outputs / "out";
  const std::string changed = root + "/pkg1/mod4/views.py";
  const std::string original = read_file(changed);

  RunOutput first_ref, rescan_ref;
  for (const char* threads : kThreadCounts) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const ThreadsSetting setting(threads);
    std::filesystem::remove_all(out_dir);
    dir.write("pkg1/mod4/views.py", original);
    const RunOutput first = run_scan(root, out_dir);
    dir.write("pkg1/mod4/views.py", original + "\ndef added():\n    pass\n");
    const RunOutput rescan = run_scan(root, out_dir);
    if (threads == std::string("1")) {
      first_ref = first;
      rescan_ref = rescan;
      // The fixture means something: every language gave symbols, and
      // what the scan leaves out is absent.
      for (const char* present : {"pkg0/mod0/views.py::list_items0", "pkg1/mod1/routes.ts::getItem1",
                                  "pkg2/mod2/main.go::Run2", "pkg0/large.py::step", "pkg1/mod4/views.py::added"})
        EXPECT_NE(rescan.index.find(present), std::string::npos) << present;
      for (const char* absent : {"too_large.py", "pipe.py", "gone.py"})
        EXPECT_EQ(rescan.graph.find(absent), std::string::npos) << absent;
      EXPECT_NE(first.graph.find("structural_peer"), std::string::npos);
      EXPECT_NE(first.graph, rescan.graph);
    } else {
      expect_same(first, first_ref, "first scan");
      expect_same(rescan, rescan_ref, "rescan");
    }
  }
}

// Two files that fail to parse, the later one in walk order small and so
// quick to fail: on any number of threads the run stops with the earlier
// one's error, and the previous graph and index stay as they were.
TEST(AstThreads, AFailedParseEndsTheRunWithTheFirstFailureInWalkOrder) {
  TempDir dir, outputs;
  varied_project(dir);
  // A folder's own files come before its subfolders' in the walk.
  dir.write("a_slow_failure.py", hopeless_python(6000));
  dir.write("pkg2/mod8/z_quick_failure.py", hopeless_python(1600));
  const std::string out_dir = outputs / "out";
  outputs.write("out/info_graph.json", "previous graph");
  outputs.write("out/symbol_index.json", "previous index");

  const std::vector<std::string> walked = ast::walk_files(dir.path());
  const auto at = [&](const std::string& name) {
    return std::find(walked.begin(), walked.end(), dir / name) - walked.begin();
  };
  ASSERT_LT(at("a_slow_failure.py"), at("pkg2/mod8/z_quick_failure.py"));

  for (const char* threads : kThreadCounts) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const ThreadsSetting setting(threads);
    std::ostringstream printed;
    try {
      ast::run(ast::CommandOptions{dir.path(), out_dir + "/info_graph.json", false}, printed);
      ADD_FAILURE() << "the run went through";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("a_slow_failure.py"), std::string::npos) << e.what();
    }
    EXPECT_EQ(printed.str(), "");
    EXPECT_EQ(read_file(out_dir + "/info_graph.json"), "previous graph");
    EXPECT_EQ(read_file(out_dir + "/symbol_index.json"), "previous index");
  }
}
