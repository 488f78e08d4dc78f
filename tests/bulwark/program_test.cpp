// The guard as the assistant's tool runs it: event on standard input, answer
// in the exit status, reason on both output streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>

#include "corvane/bulwark/attention.hpp"
#include "corvane/bulwark/program.hpp"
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

TEST(Program, HelpSaysWhatItIsAndHowToRegisterIt) {
  for (const char* arg : {"-h", "--help", "--record --help"}) {
    SCOPED_TRACE(arg);
    const RunResult r = run(bin("bulwark") + " " + arg + " < /dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: bulwark [-h] [--record]\n", 0), 0u) << r.out;
    for (const char* needed :
         {"PreToolUse", "PostToolUse", "\"command\": \"bulwark\"", "\"command\": \"bulwark --record\"",
          ".claude/settings.json", "0 allow, 1 warn", "2 block", "KX_BULWARK=0", "KX_DATA_DIR",
          "1 warn (the warning is shown while the call goes ahead)", "2 block (the only"})
      EXPECT_NE(r.out.find(needed), std::string::npos) << needed;
    EXPECT_EQ(r.out.find("confirm with the user"), std::string::npos);
  }
}

TEST(Program, OtherArgumentsLeaveTheGuardAsItIs) {
  Project p;
  EXPECT_EQ(p.guard(".", "event-rm.json", "").status, 2);
  const RunResult r = run("cd '" + p.root + "' && env -u KX_DATA_DIR -u KX_BULWARK " + bin("bulwark") +
                          " --verbose extra < event-rm.json");
  EXPECT_EQ(r.status, 2);
}

// Input without end, or more of it than any event holds, lets the call go
// ahead unread, and the recorder records nothing.
TEST(Program, InputBeyondTheCapIsAllowedUnread) {
  Project p;
  const std::string over_cap = "{ cat event-rm.json; head -c " + std::to_string(corvane::bulwark::MAX_EVENT_BYTES) +
                               " /dev/zero | tr '\\0' ' '; }";
  for (const std::string& input : {over_cap, std::string("cat /dev/zero")}) {
    for (const char* args : {"", "--record"}) {
      SCOPED_TRACE(input + " | bulwark " + args);
      const RunResult r = run("cd '" + p.root + "' && " + input + " | env -u KX_DATA_DIR -u KX_BULWARK " +
                              bin("bulwark") + " " + args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out + r.err, "");
    }
  }
}

TEST(Program, AnEventUpToTheCapIsReadWhole) {
  TempDir dir;
  dir.write("event", "0123456789");
  for (const std::size_t cap : {10, 11, 9}) {
    SCOPED_TRACE(cap);
    const int fd = ::open((dir.path() + "/event").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::optional<std::string> read = corvane::bulwark::read_at_most(fd, cap);
    ::close(fd);
    EXPECT_EQ(read, cap >= 10 ? std::optional<std::string>("0123456789") : std::nullopt);
  }
}

// The recorder as Claude Code runs it after a tool call, from anywhere: the
// event names the project folder.
struct Session {
  TempDir dir;
  std::string root = std::filesystem::canonical(dir.path()).string();
  std::string log = root + "/.meshlore/chat_action_graph.json";
  Session() {
    dir.write("src/app.py", "print()\n");
    for (const char* tool : {"Read", "Edit"})
      dir.write(std::string("events/") + tool + ".json",
                R"({"session_id": "s", "cwd": ")" + root + R"(", "hook_event_name": "PostToolUse", "tool_name": ")" +
                    tool + R"(", "tool_input": {"file_path": ")" + root + R"(/src/app.py"}, "tool_response": {}})");
    dir.write("events/rm.json", R"({"session_id": "s", "cwd": ")" + root +
                                    R"(", "tool_name": "Bash", "tool_input": {"command": "rm -rf src/app.py"}})");
  }
  RunResult bulwark(const std::string& args, const std::string& event, const std::string& env = "") const {
    return run("cd / && env -u KX_DATA_DIR -u KX_BULWARK " + env + " " + bin("bulwark") + " " + args + " < '" + root +
               "/events/" + event + "'");
  }
  // The actions the guard reads from the log; none when it cannot read it.
  std::size_t actions() const {
    const auto actions = corvane::bulwark::parse_action_graph(meshlore_test::read_file(log));
    return actions ? actions->size() : 0;
  }
};

TEST(Program, RecordedReadsAndEditsMakeTheGuardBlock) {
  Session s;
  EXPECT_EQ(s.bulwark("", "rm.json").status, 0);  // nothing recorded yet
  for (const char* event : {"Read.json", "Edit.json", "Edit.json"}) {
    const RunResult r = s.bulwark("--record", event);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  const RunResult r = s.bulwark("", "rm.json");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("\n  src/app.py  [read 1\u00d7, edited 2\u00d7, last touched 0 min ago]\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(s.bulwark("--record", "Edit.json", "KX_BULWARK=0").status, 0);
  EXPECT_EQ(s.actions(), 3u);
}

// From no log, or from an empty file put there by hand or by another tool,
// which is a log without actions.
TEST(Program, RecordersAtTheSameTimeLoseNoAction) {
  for (const bool empty_log : {false, true}) {
    SCOPED_TRACE(empty_log ? "empty log" : "no log");
    Session s;
    if (empty_log) s.dir.write(".meshlore/chat_action_graph.json", "");
    constexpr int kEach = 25;
    const std::string loop = "for i in $(seq " + std::to_string(kEach) + "); do " + bin("bulwark") + " --record < '" +
                             s.root + "/events/Edit.json' || exit 1; done";
    const RunResult r = run("cd / && unset KX_DATA_DIR KX_BULWARK; (" + loop + ") & (" + loop + ") & (" + loop +
                            ") & wait");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(s.actions(), 3u * kEach);
    EXPECT_EQ(s.bulwark("", "rm.json").status, 2);
  }
}

// A log that neither the recorder nor the guard can read stays as it is, both
// name it on standard error, and the guard judges the call as without a log.
TEST(Program, ADamagedLogIsKeptNamedAndJudgedAsNoLog) {
  Session s;
  const std::string edit = R"({"kind": "register_edit", "ts": 1800000000, "payload": {"file": "src/app.py"}})";
  const std::pair<std::string, std::string> cases[] = {
      {"{\"actions\": [" + edit + ", " + edit.substr(0, 30), "truncated JSON"},
      {"garbage", "not valid JSON"},
      {"[1,2,3]", "not a JSON object"},
      {"{\"actions\":5}", "\"actions\" is not a list"},
      {"{\"actions\": {\"by\": \"another tool\"}}\n", "\"actions\" is not a list"},
      {"{\"actions\": [" + edit + ", " + edit + "], \"note\": \"\xff\"}", "not UTF-8 text"},
  };
  std::filesystem::create_directories(s.root + "/.meshlore");
  const RunResult without_log = s.bulwark("", "rm.json");
  for (const auto& [damaged, problem] : cases) {
    SCOPED_TRACE(damaged);
    s.dir.write(".meshlore/chat_action_graph.json", damaged);
    const std::string line =
        "bulwark: cannot read the action log " + s.log + ": " + problem + "; remove the file to start a new log\n";
    const RunResult r = s.bulwark("--record", "Edit.json");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(meshlore_test::read_file(s.log), damaged);
    const RunResult guard = s.bulwark("", "rm.json");
    EXPECT_EQ(guard.status, without_log.status);
    EXPECT_EQ(guard.out, without_log.out);
    EXPECT_EQ(guard.err, line);
  }
}

TEST(Program, TheRecorderFailsSilentlyAndDamagesNothing) {
  Session s;
  // The data folder cannot be made: a file has its name.
  s.dir.write(".meshlore", "not a folder");
  const RunResult r = s.bulwark("--record", "Edit.json");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(meshlore_test::read_file(s.root + "/.meshlore"), "not a folder");
}

}  // namespace
