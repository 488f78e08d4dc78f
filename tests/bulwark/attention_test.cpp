#include "corvane/bulwark/attention.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace corvane::bulwark {
namespace {

using meshlore_test::TempDir;
using V = std::vector<std::string>;
constexpr int64_t NOW = 1'800'000'000;

struct ThresholdCase {
  const char* what;
  std::vector<ChatAction> actions;
  double score;
  bool at_risk;
};

TEST(Attention, ScoreHalvesEachHourAndMeetsTheThreshold) {
  const ThresholdCase cases[] = {
      {"edit registered exactly an hour ago", {{"register_edit", NOW - 3600, "a"}}, 4.0, true},
      {"edit registered a second longer ago", {{"register_edit", NOW - 3601, "a"}}, 8 * std::pow(2.0, -3601 / 3600.0), false},
      {"two reads now", {{"read", NOW, "a"}, {"read", NOW, "a"}}, 4.0, true},
      {"edit observed now", {{"edit_observation", NOW, "a"}}, 5.0, true},
      {"edit observed an hour ago", {{"edit_observation", NOW - 3600, "a"}}, 2.5, false},
      {"three cache hits now", {{"read_cache_hit", NOW, "a"}, {"read_cache_hit", NOW, "a"}, {"read_cache_hit", NOW, "a"}}, 3.0, false},
      {"read and edit two hours ago", {{"read", NOW - 7200, "a"}, {"register_edit", NOW - 7200, "a"}}, 2.5, false},
      {"edit stamped in the future counts as new", {{"register_edit", NOW + 500, "a"}}, 8.0, true},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto table = score_attention(c.actions, NOW);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].record.score, c.score);
    EXPECT_EQ(table[0].record.score >= AT_RISK_SCORE, c.at_risk);
  }
}

TEST(Attention, CountsReadsAndEditsPerSpellingInOrderOfFirstAppearance) {
  const auto table = score_attention({{"read", NOW - 60, "b.py"},
                                      {"register_edit", 0, "a.py"},
                                      {"edit_observation", NOW - 30, "a.py"},
                                      {"read_cache_hit", NOW - 90, "b.py"},
                                      {"read", NOW, "./b.py"}},
                                     NOW);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].file, "b.py");
  EXPECT_EQ(table[0].record.reads, 2);
  EXPECT_EQ(table[0].record.last_ts, NOW - 60);
  EXPECT_EQ(table[1].file, "a.py");
  EXPECT_EQ(table[1].record.edits, 2);
  EXPECT_EQ(table[1].record.last_ts, NOW - 30);  // an unstamped action leaves the time alone
  EXPECT_EQ(table[2].file, "./b.py");
}

TEST(ActionGraph, ReadsCountedActionsAndSkipsWhatItCannotRead) {
  const auto actions = parse_action_graph(R"({"session": "x", "actions": [
      {"kind": "read", "ts": 100, "payload": {"file": "a"}},
      {"kind": "read", "ts": "123", "payload": {"file": "b"}},
      {"kind": "read", "ts": 12.9, "payload": {"file": "c"}},
      {"kind": "read", "payload": {"file": "d"}},
      {"kind": "read", "ts": "", "payload": {"file": "e"}},
      {"kind": "read", "ts": "soon", "payload": {"file": "skipped: unreadable time"}},
      {"kind": "search", "ts": 100, "payload": {"file": "skipped: kind not counted"}},
      {"kind": "read", "ts": 100, "payload": {}},
      {"kind": "read", "ts": 100, "payload": {"file": ""}},
      {"kind": "read", "ts": 100, "payload": {"file": 7}},
      {"kind": "read", "ts": 100, "payload": "a"},
      {"ts": 100, "payload": {"file": "skipped: no kind"}},
      "not an action",
      {"kind": "register_edit", "ts": 1e30, "payload": {"file": "skipped: time out of range"}},
      {"kind": "read", "ts": [], "payload": {"file": "f"}},
      {"kind": "read", "ts": [1], "payload": {"file": "skipped: time in a list"}},
      {"kind": "read", "ts": 5, "payload": {"meta": {"file": "skipped: file not in the payload itself"}}},
      {"kind": {"name": "read"}, "ts": 5, "payload": {"file": "skipped: kind not a string"}},
      {"kind": "search", "ts": 1, "kind": "read", "payload": {"file": "x"}, "payload": {"file": "g"}, "ts": 7},
      {"kind": "read", "ts": 1, "payload": {"file": "skipped: payload given again"}, "payload": null},
      {"kind": "read", "ts": 1, "payload": {"file": "skipped: payload given again"}, "payload": "a/b"}
  ]})");
  ASSERT_TRUE(actions);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const ChatAction& a : *actions) got.emplace_back(a.file, a.ts);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"a", 100}, {"b", 123}, {"c", 12}, {"d", 0}, {"e", 0}, {"f", 0}, {"g", 7}}));
}

TEST(ActionGraph, DocumentsThatAreNotAReadableObjectGiveNothing) {
  for (const char* text : {"", "[]", "{\"actions\": 3}", "{\"actions\": {}}", "{\"actions\": [",
                           "{\"actions\": []} {}", "{\"actions\": [], \"actions\": \"x\"}", "\xEF\xBB\xBF{\"actions\": []}",
                           "{\"actions\": [{\"kind\": \"read\", \"payload\": {\"file\": \"\xff\"}}]}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_action_graph(text));
  }
  for (const char* text : {"{}", "{\"actions\": []}", "{\"actions\": null}", "{\"actions\": 3, \"actions\": []}"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(parse_action_graph(text));
    EXPECT_TRUE(parse_action_graph(text)->empty());
  }
}

// A project with attended files, its data folder and the attention table for it.
struct Project {
  TempDir dir;
  std::string root = std::filesystem::canonical(dir.path()).string();
  Project() {
    dir.write("src/app.py", "x");
    dir.write("src/util.py", "x");
    dir.write("src/deep/mod.py", "x");
    dir.write("docs/readme.md", "x");
    dir.write("~/a.py", "x");
  }
  std::string at(const std::string& rel) const { return root + "/" + rel; }
};

std::vector<FileAttention> table_of(std::vector<std::pair<std::string, AttentionRecord>> rows) {
  std::vector<FileAttention> out;
  for (auto& [file, rec] : rows) out.push_back({file, rec});
  return out;
}

V shown(const std::vector<AtRiskEntry>& entries) {
  V out;
  for (const AtRiskEntry& e : entries) out.push_back(e.path);
  return out;
}

TEST(AtRisk, RelativeAbsoluteAndTildeRecordsMatchTheFilesTheyName) {
  Project p;
  const AttentionRecord hot{8.0, 1, 1, NOW};
  const auto table = table_of({{"src/app.py", hot}, {p.at("docs/readme.md"), hot}, {"~/a.py", hot}});
  EXPECT_EQ(shown(select_at_risk({p.at("src/app.py"), p.at("docs/readme.md"), p.at("~/a.py")}, table, p.root)),
            (V{p.at("src/app.py"), p.at("docs/readme.md"), p.at("~/a.py")}));
  // "~/a.py" in the log is a folder named "~" in the project, not the home folder.
  EXPECT_EQ(shown(select_at_risk({p.at("src/util.py"), "~/a.py"}, table, p.root)), V{});
}

TEST(AtRisk, SpellingsOfOneFileAreJudgedTogether) {
  Project p;
  const auto table = table_of({{"src/app.py", {2.5, 1, 0, NOW - 100}},
                               {"./src/app.py", {2.5, 0, 1, NOW - 50}},
                               {"src/../src/app.py", {0.5, 1, 0, NOW - 500}}});
  const auto at_risk = select_at_risk({p.at("src/app.py")}, table, p.root);
  ASSERT_EQ(at_risk.size(), 1u);
  EXPECT_EQ(at_risk[0].score, 5.5);
  EXPECT_EQ(at_risk[0].reads, 2);
  EXPECT_EQ(at_risk[0].edits, 1);
  EXPECT_EQ(at_risk[0].last_ts, NOW - 50);
}

TEST(AtRisk, AFolderTargetCoversTheAttendedFilesBelowIt) {
  Project p;
  const auto table = table_of({{"docs/readme.md", {9.0, 0, 2, NOW}},
                               {"src/app.py", {5.0, 0, 2, NOW}},
                               {"src/util.py", {1.0, 1, 0, NOW}},
                               {"src/deep/mod.py", {6.0, 3, 0, NOW}},
                               {"srcx/other.py", {9.0, 0, 2, NOW}}});
  EXPECT_EQ(shown(select_at_risk({p.at("src/")}, table, p.root)), (V{p.at("src/deep/mod.py"), p.at("src/app.py")}));
  EXPECT_EQ(shown(select_at_risk({p.at("src/deep")}, table, p.root)), V{p.at("src/deep/mod.py")});
  // A file target is not a folder, and a missing folder covers nothing.
  EXPECT_EQ(shown(select_at_risk({p.at("src/util.py"), p.at("gone/")}, table, p.root)), V{});
}

TEST(AtRisk, SortedByScoreWithTiesInTargetOrderAndRepeatsKept) {
  Project p;
  const auto table = table_of({{"src/app.py", {5.0, 0, 1, NOW}},
                               {"src/util.py", {7.0, 0, 1, NOW}},
                               {"src/deep/mod.py", {5.0, 0, 1, NOW}},
                               {"docs/readme.md", {3.9, 1, 0, NOW}}});
  EXPECT_EQ(shown(select_at_risk({p.at("src/deep/mod.py"), p.at("docs/readme.md"), p.at("src/app.py"),
                                  p.at("src/util.py"), p.at("src/app.py")},
                                 table, p.root)),
            (V{p.at("src/util.py"), p.at("src/deep/mod.py"), p.at("src/app.py"), p.at("src/app.py")}));
}

TEST(AtRisk, ALinkedTargetMatchesTheFileItLeadsTo) {
  Project p;
  std::filesystem::create_symlink(p.at("src"), p.at("link"));
  const auto table = table_of({{"src/app.py", {8.0, 0, 1, NOW}}});
  EXPECT_EQ(shown(select_at_risk({p.at("link/app.py")}, table, p.root)), V{p.at("link/app.py")});
}

TEST(DataDir, TheNearestFolderHoldingTheActionGraphWins) {
  Project p;
  p.dir.write(".meshlore/chat_action_graph.json", "{}");
  p.dir.mkdir("src/.meshlore");  // nearer, but without an action graph
  p.dir.write("src/deep/.meshlore/other.json", "{}");
  EXPECT_EQ(find_data_dir({p.at("src/deep/mod.py")}, std::nullopt), p.at(".meshlore"));
  EXPECT_EQ(find_data_dir({"/", p.at("src/deep/new_file.py")}, std::nullopt), p.at(".meshlore"));
  p.dir.write("src/deep/.meshlore/chat_action_graph.json", "{}");
  EXPECT_EQ(find_data_dir({p.at("src/deep/mod.py")}, std::nullopt), p.at("src/deep/.meshlore"));
}

TEST(DataDir, TheEnvironmentFolderIsTakenAsWritten) {
  for (const char* value : {"rel/data", "~/data", "/no/such/folder/"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(find_data_dir({"/tmp/x"}, std::string(value)), std::string(value));
  }
}

TEST(DataDir, WithoutTargetsOnlyTheWorkingDirectoryIsSearched) {
  Project p;
  p.dir.write(".meshlore/chat_action_graph.json", "{}");
  p.dir.mkdir("sub/dir");
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(p.at("sub/dir").c_str()), 0);
  const auto from_cwd = find_data_dir({}, std::nullopt);
  const auto empty_var = find_data_dir({}, std::string());
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(from_cwd, p.at(".meshlore"));
  EXPECT_EQ(empty_var, p.at(".meshlore"));
  // The folder the assistant works in stands for the working directory.
  EXPECT_EQ(find_data_dir({}, std::nullopt, p.at("sub/dir")), p.at(".meshlore"));
  EXPECT_EQ(find_data_dir({"../x.py"}, std::nullopt, p.at("sub/dir")), p.at(".meshlore"));
}

TEST(Normalize, ExpandsHomeAndFallsBackToTheTextItWasGiven) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  EXPECT_EQ(normalize("~/x/../y.py"), std::filesystem::weakly_canonical(std::string(home) + "/y.py").string());
  EXPECT_EQ(normalize("~no-such-user-here/a.py"), "~no-such-user-here/a.py");
}

}  // namespace
}  // namespace corvane::bulwark
