// The guard as the assistant's tool runs it: event on standard input, answer
// in the exit status, reason on both output streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>

#include "corvane/bulwark/attention.hpp"
#include "corvane/bulwark/program.hpp"
#include "corvane/bulwark/record.hpp"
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

// A sound log of old reads of other files: `padded` ones of about
// `kPadding` bytes each, then `plain` ones, then `tail` after the list.
constexpr std::size_t kPadding = 32 << 10;
std::string old_reads(std::size_t padded, std::size_t plain, const std::string& tail = "") {
  std::string log = "{\"actions\": [";
  log.reserve(padded * (kPadding + 100) + plain * 100 + tail.size() + 100);
  for (std::size_t i = 0; i < padded + plain; ++i) {
    log += i == 0 ? "{" : ",\n{";
    log.append(R"("kind": "read", "ts": 1700000000, "payload": {"file": "src/old)").append(std::to_string(i));
    log += ".py\"}";
    if (i < padded) log.append(R"(, "note": ")").append(kPadding, 'x') += '"';
    log += '}';
  }
  return log.append("]").append(tail) += '}';
}

// Over the size limit in its padded actions, and more actions than the log
// keeps after them.
constexpr std::size_t kPadded = corvane::bulwark::MAX_LOG_BYTES / kPadding + 1;
constexpr std::size_t kPlain = corvane::bulwark::KEPT_ACTIONS;

// Reads a file of tens of megabytes in one go.
std::string read_large(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::filesystem::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A log the recorder will not extend, however large, stays as it is and is
// named on one line: in the guard's words when the guard cannot read it
// either.
TEST(Program, ALogTheRecorderWillNotExtendIsKeptAndNamed) {
  Session s;
  const auto line = [&](const char* cannot, const char* problem) {
    return "bulwark: cannot " + std::string(cannot) + " the action log " + s.log + ": " + problem +
           "; remove the file to start a new log\n";
  };
  const std::string edit = R"({"kind": "register_edit", "ts": 1800000000, "payload": {"file": "src/app.py"}})";
  const std::string repeated = old_reads(kPadded, kPlain, R"(, "session": "a", "session": "b")");
  ASSERT_GT(repeated.size(), corvane::bulwark::MAX_LOG_BYTES);
  const std::pair<std::string, std::string> cases[] = {
      {repeated, line("extend", "a member is given twice")},
      {R"({"actions": [], "notes": ")" + std::string(corvane::bulwark::MAX_LOG_BYTES, 'x') + "\"}",
       line("extend", "more than 64 MiB besides its actions")},
      {repeated.substr(0, repeated.size() - 40), line("read", "truncated JSON")},
      {R"({"actions": [)" + edit + ", 1]}", line("extend", "an action is not a JSON object")},
      {R"({"actions": [)" + edit + R"(], "by": "me", "by": "you"})", line("extend", "a member is given twice")},
      {R"({"actions": [)" + edit + R"(], "by": "\udc00"})", line("extend", "holds a lone surrogate escape")},
      {R"({"actions": [)" + edit + R"(], "deep": )" + std::string(300, '[') + std::string(300, ']') + "}",
       line("extend", "nested more than 256 levels deep")},
  };
  for (const auto& [log, expected] : cases) {
    SCOPED_TRACE(log.substr(0, 80) + " (" + std::to_string(log.size()) + " bytes)");
    s.dir.write(".meshlore/chat_action_graph.json", log);
    const RunResult r = s.bulwark("--record", "Edit.json");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(read_large(s.log) == log);
  }
}

// A sound log over the size limit is cut to its newest actions, as many as
// a log keeps, with the new one recorded; the guard then protects what was
// edited since.
TEST(Program, ASoundLogOverTheLimitKeepsItsNewestActions) {
  Session s;
  s.dir.write(".meshlore/chat_action_graph.json", old_reads(kPadded, kPlain));
  for (int i = 0; i < 2; ++i) {
    const RunResult r = s.bulwark("--record", "Edit.json");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  const auto actions = corvane::bulwark::parse_action_graph(meshlore_test::read_file(s.log));
  ASSERT_TRUE(actions);
  ASSERT_EQ(actions->size(), corvane::bulwark::KEPT_ACTIONS);
  // The newest plain reads but the two that made room for the edits.
  EXPECT_EQ(actions->front().file, "src/old" + std::to_string(kPadded + 2) + ".py");
  EXPECT_EQ(actions->back().kind + " " + actions->back().file, "register_edit src/app.py");

  const RunResult guard = s.bulwark("", "rm.json");
  EXPECT_EQ(guard.status, 2);
  EXPECT_NE(guard.out.find("\n  src/app.py  [edited 2\u00d7, last touched 0 min ago]\n"), std::string::npos)
      << guard.out;
}

// A log over the limit in a few long actions keeps the newest of them that
// fit within it.
TEST(Program, ALogOfLongPathsKeepsTheNewestThatFit) {
  Session s;
  const std::size_t long_path = 30'000'000;
  std::string log = "{\"actions\": [";
  log.reserve(3 * long_path + 1000);
  for (const char c : {'a', 'b', 'c'}) {
    log.append(c == 'a' ? "" : ", ").append(R"({"kind": "read", "ts": 1700000000, "payload": {"file": "/)");
    log.append(long_path, c).append("\"}}");
  }
  s.dir.write(".meshlore/chat_action_graph.json", log.append("]}"));
  const RunResult r = s.bulwark("--record", "Edit.json");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  const std::string kept = read_large(s.log);
  EXPECT_LE(kept.size(), corvane::bulwark::MAX_LOG_BYTES);
  // The oldest is gone; the other two and the new one stay, in their order.
  EXPECT_EQ(kept.find("\"/a"), std::string::npos);
  const std::size_t b = kept.find("\"/bbbb"), c = kept.find("\"/cccc"), edit = kept.find("\"src/app.py\"");
  EXPECT_TRUE(b != std::string::npos && c != std::string::npos && edit != std::string::npos);
  EXPECT_TRUE(b + long_path < c && c + long_path < edit);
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
