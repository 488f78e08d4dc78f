/*
 * Runs the whole hook on event text and checks its answer: status 0 allows, 1 warns and 2 blocks,
 * with a message for the user and a separate note about an unreadable log. Each test sets up a
 * temporary project whose action log names the attended files, builds a Write, Edit, NotebookEdit
 * or Bash event as JSON and passes it to run_hook with fixed settings and a fixed time; the age
 * test calls render_message directly. The log is read from disk, so it has to be written before
 * the call, and a test may replace it between calls.
 */
#include "corvane/bulwark/hook.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixture.hpp"

namespace corvane::bulwark {
namespace {

using meshlore_test::TempDir;
// Passed to run_hook in place of the real time, so the ages in messages are exact.
constexpr int64_t NOW = 1'800'000'000;

// A project whose action graph records the given actions, each line
// `{"kind": ..., "ts": ..., "payload": {"file": ...}}`.
struct Project {
  TempDir dir;
  std::string root = std::filesystem::canonical(dir.path()).string();
  // Without actions the log still exists and holds an empty list, so the search for a data folder
  // ends in this project.
  explicit Project(const std::vector<std::string>& actions = {}) {
    dir.write("src/app.py", "print()\n");
    record(actions);
  }
  // Replaces the whole log instead of adding to it, so each case starts from exactly the actions
  // it names. It changes only files, hence const.
  void record(const std::vector<std::string>& actions) const {
    std::string doc = "{\"actions\": [";
    for (std::size_t i = 0; i < actions.size(); ++i) doc += (i ? ", " : "") + actions[i];
    dir.write(".meshlore/chat_action_graph.json", doc + "]}");
  }
  std::string at(const std::string& rel) const { return root + "/" + rel; }
};

// The file name goes into the JSON unescaped, so it must not hold quotes or backslashes.
std::string action(const char* kind, int64_t ts, const std::string& file) {
  return std::string("{\"kind\": \"") + kind + "\", \"ts\": " + std::to_string(ts) + ", \"payload\": {\"file\": \"" +
         file + "\"}}";
}

std::vector<std::string> repeat(int n, const std::string& a) { return std::vector<std::string>(n, a); }

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string write_event(const std::string& path) {
  return R"({"tool_name": "Write", "tool_input": {"file_path": ")" + path + R"(", "content": "x"}})";
}

// The command is spliced in raw. Callers use this to pass JSON escapes such as \\n, which become
// real line breaks only when the event is read.
std::string bash_event(const std::string& command) {
  return R"({"tool_name": "Bash", "tool_input": {"command": ")" + command + R"("}})";
}

// Neither variable is set: the guard is on and looks for the data folder itself.
const HookEnv ON{};

// Three reads and two observed edits score about 5.7 + 9.3, well over the threshold. The age comes
// from the newest action, 300 seconds or 5 minutes ago. Two edits do not lead to a block here,
// because a Write is not a forced delete.
TEST(Hook, WarnsAboutAWriteToAMuchAttendedFile) {
  Project p(concat(repeat(3, action("read", NOW - 300, "src/app.py")),
                   repeat(2, action("edit_observation", NOW - 400, "src/app.py"))));
  const HookAnswer a = run_hook(write_event(p.at("src/app.py")), ON, NOW);
  EXPECT_EQ(a.status, 1);
  // The text is compared whole, so a change to its wording or blank lines has to be repeated here.
  EXPECT_EQ(a.message,
            "Corvane Bulwark [WARNING]\n"
            "Operation: Write\n"
            "\n"
            "The following high-attention files will be affected:\n"
            "\n"
            "  " + p.at("src/app.py") + "  [read 3\u00d7, edited 2\u00d7, last touched 5 min ago]\n"
            "\n"
            "This operation cannot be undone.\n"
            "Please confirm with the user before proceeding.\n"
            "\n"
            "  (To bypass: set KX_BULWARK=0 in your environment)\n");
}

TEST(Hook, OnlyAForcedDeleteOfATwiceEditedFileIsBlocked) {
  struct Case {
    const char* what;
    // A function instead of a text, because the path is known only once the project exists.
    std::string (*event)(const std::string& path);
    int edits;
    int status;
  };
  // A block needs both conditions. One edit made now already scores 8, so a forced delete of that
  // file warns, and a plain delete or an overwrite of a file edited twice does no more than that.
  // Even six edits leave a Write at a warning.
  const Case cases[] = {
      {"forced delete, edited twice", [](const std::string& f) { return bash_event("rm -rf " + f); }, 2, 2},
      {"forced delete, edited once", [](const std::string& f) { return bash_event("rm -rf " + f); }, 1, 1},
      {"plain delete, edited twice", [](const std::string& f) { return bash_event("rm " + f); }, 2, 1},
      {"overwrite, edited twice", [](const std::string& f) { return bash_event("echo x > " + f); }, 2, 1},
      {"write, edited often", write_event, 6, 1},
      {"edit, edited often",
       [](const std::string& f) { return R"({"tool_name": "Edit", "tool_input": {"file_path": ")" + f + R"("}})"; }, 6,
       1},
      {"notebook, edited often",
       [](const std::string& f) {
         return R"({"tool_name": "NotebookEdit", "tool_input": {"notebook_path": ")" + f + R"("}})";
       },
       6, 1},
  };
  Project p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.record(repeat(c.edits, action("register_edit", NOW, "src/app.py")));
    const HookAnswer a = run_hook(c.event(p.at("src/app.py")), ON, NOW);
    EXPECT_EQ(a.status, c.status);
    // Comparing the position with 0 requires the heading at the very start; a message without it
    // gives npos and so false.
    EXPECT_EQ(a.message.find("Corvane Bulwark [HARD BLOCK]\n") == 0, c.status == 2);
    EXPECT_EQ(
        a.message.find("\nPlease type 'yes, proceed' to confirm, or rephrase your request.\n") != std::string::npos,
        c.status == 2);
  }
}

// A Bash call as the assistant's tool sends it, from the folder `cwd`.
std::string bash_event_in(const std::string& cwd, const std::string& command) {
  return R"({"session_id": "s", "cwd": ")" + cwd + R"(", "tool_name": "Bash", "tool_input": {"command": ")" +
         command + R"("}})";
}

TEST(Hook, CommandsThatWipeATwiceEditedFileAreBlockedLikeAForcedDelete) {
  struct Case {
    const char* command;
    const char* shown;  // the target as the message names it
  };
  // The expected name is the target as the command leads to it: find puts "./" before the file
  // even when no starting folder is given. In the last row app.py is still looked up in the
  // event's folder, although the command changes to /tmp first.
  const Case cases[] = {
      {"rm -f ./app.py", "./app.py"},
      {"truncate -s 0 app.py", "app.py"},
      {"truncate --size=0 -c app.py", "app.py"},
      {"shred -u -n 3 app.py", "app.py"},
      {"dd if=/dev/zero of=app.py bs=1k count=1", "app.py"},
      {"find . -name app.py -delete", "./app.py"},
      {"find -name '*.py' -delete", "./app.py"},
      {"cd /tmp; sudo truncate -s 0 app.py", "app.py"},
  };
  Project p;
  // The same commands run against both logs, so the number of edits alone moves the answer from
  // block to warning.
  for (const int edits : {2, 1}) {
    p.record(repeat(edits, action("register_edit", NOW - 60, "src/app.py")));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + ", edited " + std::to_string(edits));
      const HookAnswer a = run_hook(bash_event_in(p.at("src"), c.command), ON, NOW);
      EXPECT_EQ(a.status, edits == 2 ? 2 : 1);
      // The line break and indent before the name keep app.py from matching inside ./app.py.
      EXPECT_NE(a.message.find("\n  " + std::string(c.shown) + "  [edited " + std::to_string(edits) + "\u00d7"),
                std::string::npos)
          << a.message;
    }
  }
}

TEST(Hook, RelativeTargetsAreTakenFromTheFolderTheEventNames) {
  Project p(repeat(2, action("register_edit", NOW, "src/app.py")));
  // Takes the value as raw JSON, quotes included, so a number or null can stand in for the folder.
  const auto write_in = [](const std::string& cwd_member) {
    return R"({"tool_name": "Write", "tool_input": {"file_path": "app.py"}, "cwd": )" + cwd_member + "}";
  };
  EXPECT_EQ(run_hook(write_in("\"" + p.at("src") + "\""), ON, NOW).status, 1);
  EXPECT_EQ(run_hook(write_in("\"" + p.at("src/") + "\""), ON, NOW).status, 1);
  // Not a folder that exists: the guard's own working directory, where
  // app.py is another file.
  for (const std::string& bad : {"\"" + p.at("gone") + "\"", "\"" + p.at("src/app.py") + "\"", std::string("\"\""),
                                std::string("3"), std::string("null")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run_hook(write_in(bad), ON, NOW).status, 0);
  }
}

// The attended file is found through its folder, and its two edits turn the delete into a block.
// Its path is joined with one slash although the target ends in one. README.md lies outside src
// and plays no part.
TEST(Hook, ADeleteOfAFolderNamesTheAttendedFilesInside) {
  Project p(concat(repeat(2, action("register_edit", NOW - 60, "src/app.py")),
                   {action("read", NOW, "README.md")}));
  const HookAnswer a = run_hook(bash_event("cd /tmp && rm -rf " + p.at("src/")), ON, NOW);
  EXPECT_EQ(a.status, 2);
  EXPECT_NE(a.message.find("\n  " + p.at("src/app.py") + "  [edited 2\u00d7, last touched 1 min ago]\n"),
            std::string::npos);
}

TEST(Hook, APathLongerThanTheSystemTakesIsNoTarget) {
  Project p(repeat(2, action("register_edit", NOW, "src/app.py")));
  // Both spell src/app.py, but the system refuses the longer one whole.
  const auto around = [&](int detours) {
    // Each detour adds five characters and leads back to src. Ten add 50; a thousand add 5000,
    // more than the system takes for one path.
    std::string path = p.at("src/");
    for (int i = 0; i < detours; ++i) path += "x/../";
    return path + "app.py";
  };
  EXPECT_EQ(run_hook(write_event(around(10)), ON, NOW).status, 1);
  EXPECT_EQ(run_hook(bash_event("rm -rf " + around(10)), ON, NOW).status, 2);
  for (const std::string& event : {write_event(around(1000)), bash_event("rm -rf " + around(1000))}) {
    const HookAnswer a = run_hook(event, ON, NOW);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.message, "");
  }
}

// 90 seconds are 1.5 minutes and 150 are 2.5, and both round to 2; 30 seconds round to 0. A time
// 90 seconds ahead gives -1.5 and shows as -2. Time 0 means unknown.
TEST(Hook, AgesRoundHalfToEvenAndUnknownTimesShowAQuestionMark) {
  const std::pair<int64_t, const char*> cases[] = {
      {NOW - 90, "2"}, {NOW - 150, "2"}, {NOW - 30, "0"}, {NOW - 720, "12"}, {NOW + 90, "-2"}, {0, "?"}};
  for (const auto& [last, shown] : cases) {
    SCOPED_TRACE(shown);
    const std::string msg = render_message(1, "Edit", {{"src/a.py", 8.0, 0, 3, last}}, NOW);
    EXPECT_NE(msg.find("  src/a.py  [edited 3\u00d7, last touched " + std::string(shown) + " min ago]\n"),
              std::string::npos);
  }
  // A count of zero is left out of the brackets instead of being shown as 0.
  const std::string reads_only = render_message(1, "Edit", {{"a/b", 4.0, 2, 0, NOW}}, NOW);
  EXPECT_NE(reads_only.find("  a/b  [read 2\u00d7, last touched 0 min ago]\n"), std::string::npos);
}

TEST(Hook, MessageHasFiveLinesAroundAtMostFourFiles) {
  Project p;
  std::vector<std::string> actions;
  // A harmless first command lets each delete be added with the same "; " in front.
  std::string command = "true";
  for (int i = 0; i < 5; ++i) {
    const std::string f = "src/f" + std::to_string(i) + ".py";
    p.dir.write(f, "x");
    // f0 has the most attention; f1..f4 tie and keep their order on the line.
    for (int k = 0; k < (i == 0 ? 3 : 1); ++k) actions.push_back(action("register_edit", NOW, f));
    command += "; rm -f " + p.at(f);
  }
  p.record(actions);
  const HookAnswer a = run_hook(bash_event(command), ON, NOW);
  // f0 alone was edited more than once, and one such file is enough to block the whole command.
  EXPECT_EQ(a.status, 2);
  std::vector<std::string> lines;
  for (std::size_t s = 0, e; (e = a.message.find('\n', s)) != std::string::npos; s = e + 1)
    lines.push_back(a.message.substr(s, e - s));
  // Five lines before the files, four files and five lines after them make 14. f4 is the one
  // dropped, as it comes last among the ties.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[5], "  " + p.at("src/f0.py") + "  [edited 3\u00d7, last touched 0 min ago]");
  EXPECT_EQ(lines[6], "  " + p.at("src/f1.py") + "  [edited 1\u00d7, last touched 0 min ago]");
  EXPECT_EQ(lines[8], "  " + p.at("src/f3.py") + "  [edited 1\u00d7, last touched 0 min ago]");
  EXPECT_EQ(lines[9], "");
}

TEST(Hook, TheShellLabelIsCutAt120CharactersThenTrimmed) {
  Project p(repeat(2, action("read", NOW, "src/app.py")));
  const std::string tail = " > " + p.at("src/app.py");
  const std::string wide = "   echo " + std::string(150, 'x') + tail;  // leading blanks count toward the cut
  const HookAnswer a = run_hook(bash_event(wide), ON, NOW);
  ASSERT_EQ(a.status, 1);
  // Three blanks and "echo " use 8 of the 120 characters, which leaves 112 for the x's. Trimming
  // before the cut would let three more through.
  EXPECT_NE(a.message.find("\nOperation: bash: echo " + std::string(112, 'x') + "\n"), std::string::npos);
  // The cut counts characters, not bytes: 80 two-byte letters take 80 of the 120.
  std::string accented = "echo ";
  for (int i = 0; i < 80; ++i) accented += "\u00e9";
  const HookAnswer b = run_hook(bash_event(accented + tail), ON, NOW);
  ASSERT_EQ(b.status, 1);
  // 5 + 80 + 35 = 120 characters. Counted in bytes, "echo " and the letters alone would take 165
  // and the cut would fall among the letters.
  EXPECT_NE(b.message.find("\nOperation: bash: " + accented + tail.substr(0, 35) + "\n"), std::string::npos);
  // Line breaks inside the command keep the label on its line.
  const HookAnswer c = run_hook(bash_event("\\n echo a\\necho b\\r\\necho c\\r" + tail + "\\n"), ON, NOW);
  ASSERT_EQ(c.status, 1);
  // A carriage return with its line feed becomes one blank. The lone return before " > " adds a
  // blank to the one already there, hence two, and the breaks at both ends are trimmed.
  EXPECT_NE(c.message.find("\nOperation: bash: echo a echo b echo c " + tail + "\n\n"), std::string::npos)
      << c.message;
}

// The log holds four edits of app.py, so each silence comes from the event: it cannot be read, its
// tool or target is not one the guard acts on, it appends instead of overwriting, or it names
// nothing that was attended.
TEST(Hook, AllowsSilentlyWhenItCannotDecide) {
  Project p(repeat(4, action("register_edit", NOW, "src/app.py")));
  const std::string app = p.at("src/app.py");
  const std::string cases[] = {
      "", "{", "[]", "null", "3", "\xEF\xBB\xBF" + write_event(app),
      R"({"tool_name": "Write", "tool_input": "abc"})",
      R"({"tool_name": 5, "tool_input": {"file_path": ")" + app + R"("}})",
      R"({"tool_name": "edit", "tool_input": {"file_path": ")" + app + R"("}})",
      R"({"tool_name": "Read", "tool_input": {"file_path": ")" + app + R"("}})",
      R"({"tool_name": "Edit", "tool_input": {"old_string": "a"}})",
      R"({"tool_name": "Edit", "tool_input": {"file_path": "   "}})",
      R"({"tool_name": "Bash", "tool_input": {"command": ["rm", "-rf", ")" + app + R"("]}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "echo hi >> )" + app + R"("}})",
      R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf build"}})",
      R"({"tool_name": "Write", "tool_input": {"file_path": ")" + p.at("src/other.py") + R"("}})",
  };
  for (const std::string& event : cases) {
    SCOPED_TRACE(event);
    const HookAnswer a = run_hook(event, ON, NOW);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.message, "");
  }
}

// The lone half becomes U+FFFD in the label, and the delete after it is still seen and blocked.
// Refusing the event as bad text would let the command through.
TEST(Hook, HalfASurrogatePairInTheEventDoesNotHideTheCommand) {
  Project p(repeat(2, action("register_edit", NOW, "src/app.py")));
  const HookAnswer a = run_hook(bash_event("echo \\ud800; rm -rf " + p.at("src/app.py")), ON, NOW);
  EXPECT_EQ(a.status, 2);
  EXPECT_NE(a.message.find("Operation: bash: echo \uFFFD; rm -rf "), std::string::npos);
}

// Other values, an empty one and one with a leading blank included, leave the guard on.
TEST(Hook, SwitchedOffOnlyByExactlyZero) {
  Project p(repeat(4, action("register_edit", NOW, "src/app.py")));
  const std::string event = bash_event("rm -rf " + p.at("src/app.py"));
  EXPECT_EQ(run_hook(event, {"0", std::nullopt}, NOW).status, 0);
  for (const char* value : {"false", "no", "", " 0", "1"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(run_hook(event, {value, std::nullopt}, NOW).status, 2);
  }
}

TEST(Hook, TheDataFolderFromTheEnvironmentIsNotSecondGuessed) {
  Project p(repeat(4, action("register_edit", NOW, "src/app.py")));
  const std::string event = write_event(p.at("src/app.py"));
  TempDir elsewhere;
  // The given folder holds no log, and the hook does not fall back to the one beside the target,
  // which would have warned.
  EXPECT_EQ(run_hook(event, {std::nullopt, elsewhere.path()}, NOW).status, 0);
  EXPECT_EQ(run_hook(event, {std::nullopt, p.at(".meshlore/")}, NOW).status, 1);
}

TEST(Hook, AHalfWrittenOrOddActionGraphAllows) {
  Project p;
  const std::string event = write_event(p.at("src/app.py"));
  const std::string full = "{\"actions\": [" + action("register_edit", NOW, "src/app.py") + "]}";
  const std::string log = p.at(".meshlore/chat_action_graph.json");
  // A log that cannot be read is named in a note; an empty one is a log without actions.
  const std::pair<std::string, std::string_view> docs[] = {
      {full.substr(0, full.size() - 3), "truncated JSON"},
      {"\xEF\xBB\xBF" + full, "starts with a byte-order mark"},
      {"[" + full + "]", "not a JSON object"},
      {"", ""},
      {"\n", ""},
  };
  for (const auto& [doc, problem] : docs) {
    SCOPED_TRACE(doc);
    p.dir.write(".meshlore/chat_action_graph.json", doc);
    const HookAnswer a = run_hook(event, ON, NOW);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.message, "");
    // The note travels apart from the message, so an unreadable log is reported while the
    // operation is still allowed.
    EXPECT_EQ(a.note, problem.empty() ? "" : unreadable_log_line(log, problem));
  }
  std::filesystem::remove(log);
  // A folder now stands where the log should be. With the data folder named outright, this allows
  // without a note.
  std::filesystem::create_directory(log);
  const HookAnswer a = run_hook(event, {std::nullopt, p.at(".meshlore")}, NOW);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.note, "");
}

}  // namespace
}  // namespace corvane::bulwark
