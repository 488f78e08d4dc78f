/*
 * Checks the recorder at two levels: first the pure text step that turns an old log into a new
 * one, then whole tool-call events that end in a log file inside a temporary project. Results are
 * mostly read back through the guard's own parser, so a log passes only if the guard would
 * understand it, and the last test feeds a recorded log to the guard itself. The clock and the
 * environment settings are passed in as arguments, which keeps timestamps and ages exact. Each
 * test builds its own project, but events within one test often append to the same log.
 */
#include "corvane/bulwark/record.hpp"

#include "corvane/bulwark/attention.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/action_log.hpp"
#include "support/fixture.hpp"

namespace corvane::bulwark {
namespace {

using meshlore_test::append_action;
using meshlore_test::read_file;
using meshlore_test::TempDir;
// Passed in place of the real clock, so expected text can spell the timestamp out as 1800000000.
constexpr int64_t NOW = 1'800'000'000;
// Both settings unset: the switch, which "0" turns off, and the data folder.
const HookEnv ON{};

// The actions of a log as the guard reads them: kind, time and file.
std::vector<std::string> actions_of(const std::string& log_text) {
  // An unreadable log becomes the single entry "unreadable", so it can't be mistaken for a log
  // without actions, which gives an empty vector.
  const auto actions = parse_action_graph(log_text);
  if (!actions) return {"unreadable"};
  std::vector<std::string> out;
  for (const ChatAction& a : *actions) out.push_back(a.kind + " " + std::to_string(a.ts) + " " + a.file);
  return out;
}

TEST(AppendAction, StartsALogTheGuardReads) {
  const auto text = append_action(std::nullopt, "read", NOW, "src/app.py");
  ASSERT_TRUE(text);
  // Compared as text, not as parsed JSON, so indentation, member order and the missing final
  // newline are part of what is checked.
  EXPECT_EQ(*text,
            "{\n"
            "  \"actions\": [\n"
            "    {\n"
            "      \"kind\": \"read\",\n"
            "      \"ts\": 1800000000,\n"
            "      \"payload\": {\n"
            "        \"file\": \"src/app.py\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(actions_of(*text), std::vector<std::string>{"read 1800000000 src/app.py"});
}

TEST(AppendAction, KeepsWhatTheLogAlreadyHolds) {
  // Holds what a careless rewrite would lose: members on both sides of the list, a fraction, a
  // null, an action without a file and an action with an extra member.
  const std::string before = R"({"session": {"id": "s1", "tags": ["a", 1.5, null, true]},
    "actions": [{"kind": "search", "ts": 7, "payload": {"query": "caf\u00e9"}, "extra": [1, 2]},
                {"kind": "register_edit", "ts": 8, "payload": {"file": "b.py"}}],
    "after": "kept"})";
  const auto text = append_action(std::string_view(before), "register_edit", NOW, "c.py");
  ASSERT_TRUE(text);
  // Parsed documents are compared, so layout may change and the escaped é may come back as the
  // plain character. The ordered type is needed because the default one sorts its keys and would
  // hide a reordering.
  const auto doc = nlohmann::ordered_json::parse(*text);
  auto expected = nlohmann::ordered_json::parse(before);
  // The doubled braces around "file" make an object; single ones would make the array ["file",
  // "c.py"].
  expected["actions"].push_back({{"kind", "register_edit"}, {"ts", NOW}, {"payload", {{"file", "c.py"}}}});
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(doc.begin().key(), "session");  // members stay in their order

  // A null list counts as an empty one, and the new list takes its place ahead of "v" instead of
  // moving to the end.
  const auto from_null = append_action(std::string_view(R"({"actions": null, "v": 2})"), "read", 1, "a");
  ASSERT_TRUE(from_null);
  EXPECT_EQ(
      nlohmann::ordered_json::parse(*from_null),
      nlohmann::ordered_json::parse(R"({"actions": [{"kind": "read", "ts": 1, "payload": {"file": "a"}}], "v": 2})"));
}

TEST(AppendAction, DropsTheOldestBeyondTheBound) {
  std::optional<std::string> text;
  // Each result is the next round's log, starting from none. With a bound of 3, round 3 drops f0
  // and round 4 drops f1, which leaves f2 to f4.
  for (int i = 0; i < 5; ++i) {
    text = append_action(text, "read", i, "f" + std::to_string(i), 3);
    ASSERT_TRUE(text);
  }
  EXPECT_EQ(actions_of(*text), (std::vector<std::string>{"read 2 f2", "read 3 f3", "read 4 f4"}));
}

TEST(AppendAction, ABlankLogIsExtendedAsANewOne) {
  const auto fresh = append_action(std::nullopt, "read", NOW, "a");
  // Only the four characters JSON counts as whitespace appear here; a form feed makes the log
  // invalid, as the first refusal case below shows.
  for (const char* blank : {"", "\n", " \t\r\n "}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(append_action(std::string_view(blank), "read", NOW, "a"), fresh);
  }
}

// The flag in each expected refusal separates damage, where the guard is blind too, from logs the
// guard still reads but a rewrite would alter. The NUL case gives its length, 18, because a string
// built from the bare literal would end at the NUL.
TEST(AppendAction, RefusesALogItCannotExtendWithoutLoss) {
  // The reason, and whether the guard cannot read the log either.
  const std::pair<std::string, LogRefusal> cases[] = {
      {" \f", {"not valid JSON", true}},
      {"[]", {"not a JSON object", true}},
      {"\"text\"", {"not a JSON object", true}},
      {"{\"actions\": [", {"truncated JSON", true}},
      {"{\"actions\": 3}", {"\"actions\" is not a list", true}},
      {"{\"actions\": {}}", {"\"actions\" is not a list", true}},
      {"{\"actions\": [1]}", {"an action is not a JSON object", false}},
      {"{\"actions\": [{\"kind\": \"read\"}, []]}", {"an action is not a JSON object", false}},
      {"{\"actions\": [], \"actions\": []}", {"a member is given twice", false}},
      {"{\"actions\": [{\"kind\": \"read\", \"kind\": \"search\"}]}", {"a member is given twice", false}},
      {"{\"actions\": []} {}", {"not valid JSON", true}},
      // What follows a NUL byte would be lost on rewriting.
      {std::string("{\"actions\": []}\0{}", 18), {"not valid JSON", true}},
      {"\xEF\xBB\xBF{\"actions\": []}", {"starts with a byte-order mark", true}},
      {"{\"actions\": [], \"bad\": \"\xff\"}", {"not UTF-8 text", true}},
      {"{\"actions\": [], \"half\": \"\\ud800\"}", {"holds a lone surrogate escape", false}},
      {"{\"actions\": [], \"deep\": " + std::string(300, '[') + std::string(300, ']') + "}",
       {"nested more than 256 levels deep", false}},
  };
  for (const auto& [c, expected] : cases) {
    SCOPED_TRACE(c.substr(0, 60));
    // Fresh for each case, so a refusal that was not filled in can't pass on the values of the
    // case before.
    LogRefusal refusal;
    EXPECT_FALSE(append_action(std::string_view(c), "read", NOW, "a", KEPT_ACTIONS, &refusal));
    EXPECT_EQ(refusal.problem, expected.problem);
    EXPECT_EQ(refusal.damaged, expected.damaged);
  }
  // Nesting up to the limit is kept.
  const std::string deepest = "{\"deep\": " + std::string(255, '[') + std::string(255, ']') + "}";
  // The outer object is one level and the arrays are 255, which makes exactly 256; the refused
  // case above has 1 + 300 = 301.
  EXPECT_TRUE(append_action(std::string_view(deepest), "read", NOW, "a"));
}

TEST(RecordedKind, ReadsAndEditsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"Read", "read"},          {"Write", "register_edit"},        {"Edit", "register_edit"},
      {"MultiEdit", "register_edit"}, {"NotebookEdit", "register_edit"}, {"Bash", ""},
      {"Grep", ""},              {"read", ""},                      {"", ""},
  };
  // Tool names match by exact case, so "Read" is recorded and "read" is not. An empty kind means
  // the call is not recorded.
  for (const auto& [tool, kind] : cases) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(recorded_kind(tool), kind);
  }
}

// A project the assistant works in, with src/app.py.
struct Project {
  TempDir dir;
  // Resolved because the temporary folder may itself lie behind a symbolic link, while expected
  // paths are compared in resolved form. It must stay below dir, which has to exist before its
  // path is read.
  std::string root = std::filesystem::canonical(dir.path()).string();
  Project() { dir.write("src/app.py", "print()\n"); }
  std::string at(const std::string& rel) const { return root + "/" + rel; }
  std::string log() const { return at(".meshlore/chat_action_graph.json"); }
};

// The input is pasted in as raw JSON, so callers can pass a wrong shape on purpose. Tool and cwd
// are not escaped and must hold no quotes or backslashes.
std::string event(const std::string& tool, const std::string& input, const std::string& cwd) {
  return R"({"session_id": "s", "cwd": ")" + cwd + R"(", "hook_event_name": "PostToolUse", "tool_name": ")" + tool +
         R"(", "tool_input": )" + input + R"(, "tool_response": {"success": true}})";
}

std::string file_input(const std::string& key, const std::string& path) {
  return R"({")" + key + R"(": ")" + path + R"(", "content": "x"})";
}

// The event's cwd is the project root, and a file is stored relative to it when inside and as an
// absolute path when outside. With cwd src/, app.py stays "app.py" but ../README.md becomes
// absolute. That log goes under src/ even though earlier cases have already made one in the parent
// folder.
TEST(RecordEvent, StoresTheFileAsTheGuardWillResolveIt) {
  Project p;
  TempDir outside;
  const std::string elsewhere = std::filesystem::canonical(outside.path()).string() + "/notes.md";
  // Lets one case name app.py through link/, which must be stored as src/app.py so that both
  // spellings count as the same file.
  std::filesystem::create_symlink(p.at("src"), p.at("link"));
  struct Case {
    const char* tool;
    std::string input;
    const char* cwd;  // "" or a folder of the project ending in "/"
    std::string stored;
  };
  const Case cases[] = {
      {"Read", file_input("file_path", p.at("src/app.py")), "", "src/app.py"},
      {"Edit", file_input("file_path", "src/app.py"), "", "src/app.py"},
      {"Write", file_input("file_path", " ./src/../src/app.py "), "", "src/app.py"},
      {"Write", file_input("file_path", "app.py"), "src/", "app.py"},
      {"Write", file_input("file_path", "../README.md"), "src/", p.at("README.md")},
      {"MultiEdit", file_input("file_path", p.at("link/./app.py")), "", "src/app.py"},
      {"NotebookEdit", file_input("notebook_path", p.at("nb.ipynb")), "", "nb.ipynb"},
      {"Write", file_input("file_path", elsewhere), "", elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.input);
    record_event(event(c.tool, c.input, p.at(c.cwd)), ON, NOW);
    // Cases with the same cwd add to one log, so only the newest action belongs to the current
    // case.
    const std::vector<std::string> got =
        actions_of(read_file(p.at(std::string(c.cwd) + ".meshlore/chat_action_graph.json")));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), std::string(c.tool == std::string("Read") ? "read" : "register_edit") + " " +
                              std::to_string(NOW) + " " + c.stored);
  }
}

TEST(RecordEvent, CallsThatNeitherReadNorEditLeaveNoTrace) {
  Project p;
  // The second overlong path is short enough by itself and passes the limit only once joined:
  // root, a slash and PATH_MAX - root.size() letters come to PATH_MAX + 1.
  const std::string events[] = {
      event("Bash", R"({"command": "cat src/app.py"})", p.root),
      event("Grep", file_input("path", p.at("src")), p.root),
      event("NotebookEdit", file_input("file_path", p.at("src/app.py")), p.root),
      event("Edit", file_input("file_path", "  "), p.root),
      event("Edit", R"({"file_path": 3})", p.root),
      // Longer than any path the system takes, so no file was read.
      event("Read", file_input("file_path", p.at(std::string(PATH_MAX, 'a'))), p.root),
      event("Read", file_input("file_path", std::string(PATH_MAX - p.root.size(), 'a')), p.root),
      R"({"tool_name": "Edit", "tool_input": "src/app.py"})",
      "{",
  };
  for (const std::string& e : events) {
    SCOPED_TRACE(e);
    record_event(e, ON, NOW);
    // Looks for the folder, not just the log, since an ignored call must not create even an empty
    // data folder.
    EXPECT_FALSE(std::filesystem::exists(p.at(".meshlore")));
  }
  // This event would be recorded if the switch were not "0", so the missing folder is due to the
  // switch alone.
  record_event(event("Read", file_input("file_path", p.at("src/app.py")), p.root), {"0", std::nullopt}, NOW);
  EXPECT_FALSE(std::filesystem::exists(p.at(".meshlore")));
}

TEST(RecordEvent, WithoutAUsableCwdTheWorkingDirectoryIsTheProject) {
  Project p;
  const std::string before = std::filesystem::current_path().string();
  // The working directory belongs to the whole process, so it is put back right after the call,
  // before the checks, or later tests would start in a folder that is about to be deleted.
  ASSERT_EQ(::chdir(p.at("src").c_str()), 0);
  record_event(event("Read", file_input("file_path", "app.py"), p.at("gone")), ON, NOW);
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(actions_of(read_file(p.at("src/.meshlore/chat_action_graph.json"))),
            std::vector<std::string>{"read 1800000000 app.py"});
}

TEST(RecordEvent, TheDataFolderFromTheEnvironmentHoldsTheLog) {
  Project p;
  // Neither state nor data exists yet, so the recorder has to create both. The project is then
  // state/, which puts src/app.py outside it and makes the stored path absolute.
  const HookEnv env{std::nullopt, p.at("state/data")};
  record_event(event("Edit", file_input("file_path", p.at("src/app.py")), p.at("src")), env, NOW);
  // The project is the data folder's parent, as for the guard.
  EXPECT_EQ(actions_of(read_file(p.at("state/data/chat_action_graph.json"))),
            std::vector<std::string>{"register_edit 1800000000 " + p.at("src/app.py")});
  EXPECT_FALSE(std::filesystem::exists(p.at("src/.meshlore")));
}

TEST(RecordEvent, ALogOfAnotherShapeIsLeftAsItIs) {
  Project p;
  const std::string read = event("Read", file_input("file_path", p.at("src/app.py")), p.root);
  // What the recorder says: a log the guard cannot read either in the
  // guard's words, else why it is not extended.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"actions\": \"mine\"}", unreadable_log_line(p.log(), "\"actions\" is not a list")},
      {"[1, 2]", unreadable_log_line(p.log(), "not a JSON object")},
      {"{", unreadable_log_line(p.log(), "truncated JSON")},
      {"{\"actions\": [1]}", unextendable_log_line(p.log(), "an action is not a JSON object")},
      {"{\"actions\": [], \"actions\": []}", unextendable_log_line(p.log(), "a member is given twice")},
  };
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    p.dir.write(".meshlore/chat_action_graph.json", text);
    // The returned line is what the user gets to see; an empty one means there is nothing to
    // report.
    EXPECT_EQ(record_event(read, ON, NOW), line);
    EXPECT_EQ(read_file(p.log()), text);
  }
  std::filesystem::remove(p.log());
  // A folder in the log's place is a failure of the file system, not of the log's content, so the
  // recorder stays silent and leaves it there. The file has to be removed first because the folder
  // needs its name.
  std::filesystem::create_directory(p.log());
  EXPECT_EQ(record_event(read, ON, NOW), "");
  EXPECT_TRUE(std::filesystem::is_directory(p.log()));
}

TEST(RecordEvent, ABlankLogIsRecordedInto) {
  Project p;
  for (const char* blank : {"", "\n"}) {
    SCOPED_TRACE(blank);
    // Overwrites the log of the round before, which is why exactly one action is expected each
    // time.
    p.dir.write(".meshlore/chat_action_graph.json", blank);
    EXPECT_EQ(record_event(event("Edit", file_input("file_path", p.at("src/app.py")), p.root), ON, NOW), "");
    EXPECT_EQ(actions_of(read_file(p.log())), std::vector<std::string>{"register_edit 1800000000 src/app.py"});
  }
}

TEST(RecordEvent, WhatItRecordsPutsTheFileAtRisk) {
  Project p;
  for (const char* tool : {"Read", "Edit", "Edit"})
    record_event(event(tool, file_input("file_path", p.at("src/app.py")), p.root), ON, NOW - 60);
  // Run from src/, while the log lies in the parent folder, so the guard has to find it from
  // below. The target's spelling also differs from the stored src/app.py, and the two must resolve
  // to the same file.
  const std::string rm =
      R"({"cwd": ")" + p.at("src") + R"(", "tool_name": "Bash", "tool_input": {"command": "rm -rf ../src/app.py"}})";
  const HookAnswer a = run_hook(rm, ON, NOW);
  EXPECT_EQ(a.status, 2);
  // The message repeats the path as the command wrote it. Recording at NOW - 60 and judging at NOW
  // gives 60 seconds, shown as 1 min.
  EXPECT_NE(a.message.find("\n  ../src/app.py  [read 1\u00d7, edited 2\u00d7, last touched 1 min ago]\n"),
            std::string::npos)
      << a.message;
}

}  // namespace
}  // namespace corvane::bulwark
