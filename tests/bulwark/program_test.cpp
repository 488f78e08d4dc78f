// The guard as the assistant's tool runs it: event on standard input, answer
// in the exit status, reason on both output streams.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/fixture.hpp"

namespace {

using meshlore_test::bin;
using meshlore_test::run;
using meshlore_test::RunResult;
using meshlore_test::TempDir;

// A project whose src/app.py was edited twice a minute ago.
struct Project {
  TempDir dir;
  std::string root = std::filesystem::canonical(dir.path()).string();
  Project() {
    dir.write("src/app.py", "print()\n");
    const std::string ts = std::to_string(std::time(nullptr) - 60);
    const std::string edit = R"({"kind": "register_edit", "ts": )" + ts + R"(, "payload": {"file": "src/app.py"}})";
    dir.write(".meshlore/chat_action_graph.json", "{\"actions\": [" + edit + ", " + edit + "]}");
    dir.write("event-rm.json", R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf src/"}})");
    dir.write("event-write.json", R"({"tool_name": "Write", "tool_input": {"file_path": "app.py"}})");
  }
  // Runs the guard in `cwd` (relative to the project) with `env` before it.
  RunResult guard(const std::string& cwd, const std::string& event, const std::string& env = "") const {
    return run("cd '" + root + "/" + cwd + "' && env -u KX_DATA_DIR -u KX_BULWARK " + env + " " + bin("bulwark") +
               " < '" + root + "/" + event + "'");
  }
};

TEST(Program, BlocksWithTheReasonOnBothStreams) {
  Project p;
  const RunResult r = p.guard(".", "event-rm.json");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("Corvane Bulwark [HARD BLOCK]\nOperation: bash: rm -rf src/\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n  src/app.py  [edited 2\u00d7, last touched 1 min ago]\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, r.out);
}

TEST(Program, RelativeTargetsAreTakenFromItsWorkingDirectory) {
  Project p;
  const RunResult r = p.guard("src", "event-write.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n  app.py  [edited 2\u00d7"), std::string::npos) << r.out;
  // From the project root, app.py is another file.
  EXPECT_EQ(p.guard(".", "event-write.json").status, 0);
}

TEST(Program, ARelativeDataFolderMakesTheWorkingDirectoryTheProjectRoot) {
  Project p;
  EXPECT_EQ(p.guard(".", "event-rm.json", "KX_DATA_DIR=.meshlore").status, 2);
  // Taken as written: from src/ there is no such folder, and no search follows.
  EXPECT_EQ(p.guard("src", "event-write.json", "KX_DATA_DIR=.meshlore").status, 0);
}

TEST(Program, SwitchedOffOrUnreadableEventsAllowSilently) {
  Project p;
  p.dir.write("event-broken.json", R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf src/"})");
  p.dir.write("event-empty.json", "");
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  p.dir.write("event-deep.json", deep);
  const std::pair<const char*, const char*> cases[] = {
      {"event-rm.json", "KX_BULWARK=0"},
      {"event-broken.json", ""},
      {"event-empty.json", ""},
      {"event-deep.json", ""},
  };
  for (const auto& [event, env] : cases) {
    SCOPED_TRACE(event);
    const RunResult r = p.guard(".", event, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(p.guard(".", "event-rm.json", "KX_BULWARK=false").status, 2);
}

}  // namespace
