/*
 * Checks how logged chat actions turn into a list of files at risk, and how the folder holding the
 * log is found. parse_action_graph reads log text into actions, score_attention sums them into one
 * row per spelling of a path, and select_at_risk merges the spellings of one file, keeps sums that
 * reach AT_RISK_SCORE and names them as the targets were written. Two tests draw random inputs
 * from fixed seeds and compare select_at_risk and find_data_dir with the plain reference versions
 * every_entry and search_every_folder. The tests work on real folders below temporary directories,
 * and one changes the working directory for a moment.
 */
#include "corvane/bulwark/attention.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixture.hpp"

namespace corvane::bulwark {
namespace {

using meshlore_test::TempDir;
using V = std::vector<std::string>;
// A fixed clock, so ages are exact and no result depends on when the tests run.
constexpr int64_t NOW = 1'800'000'000;

struct ThresholdCase {
  const char* what;
  std::vector<ChatAction> actions;
  // Compared for equality, without a tolerance, so score_attention has to arrive at the very same
  // double.
  double score;
  bool at_risk;
};

TEST(Attention, ScoreHalvesEachHourAndMeetsTheThreshold) {
  const ThresholdCase cases[] = {
      {"edit registered exactly an hour ago", {{"register_edit", NOW - 3600, "a"}}, 4.0, true},
      {"edit registered a second longer ago", {{"register_edit", NOW - 3601, "a"}},
       8 * std::pow(2.0, -3601 / 3600.0), false},
      {"two reads now", {{"read", NOW, "a"}, {"read", NOW, "a"}}, 4.0, true},
      {"edit observed now", {{"edit_observation", NOW, "a"}}, 5.0, true},
      {"edit observed an hour ago", {{"edit_observation", NOW - 3600, "a"}}, 2.5, false},
      {"three cache hits now",
       {{"read_cache_hit", NOW, "a"}, {"read_cache_hit", NOW, "a"}, {"read_cache_hit", NOW, "a"}}, 3.0, false},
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

// Rows are keyed by the text of the path: b.py and ./b.py stay apart here and are merged only in
// select_at_risk. A cache hit counts as a read. last_ts is the newest stamp, not the last one
// seen, so b.py keeps NOW - 60 although its later entry is from NOW - 90.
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

// An entry that cannot be used is dropped without losing those around it. Times are read
// leniently: "123" gives 123, 12.9 is cut to 12, and a missing time, an empty string or an empty
// list gives 0. When a member is repeated the last one counts, so the entry for g takes kind read,
// time 7 and the second payload, while a later payload of null or text wipes out a usable earlier
// one.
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
  // Order is compared too, since the order of actions decides the row order of the attention
  // table.
  std::vector<std::pair<std::string, int64_t>> got;
  for (const ChatAction& a : *actions) got.emplace_back(a.file, a.ts);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"a", 100}, {"b", 123}, {"c", 12}, {"d", 0}, {"e", 0}, {"f", 0}, {"g", 7}}));
}

// A refusal is an empty optional plus a reason, and the reason tells text that stops midway from
// text that is wrong. A log that is blank or has no actions member is accepted as an empty list.
// The last "actions" member decides: 3 followed by [] is accepted, [] followed by a string is
// refused.
TEST(ActionGraph, DocumentsThatAreNotAReadableObjectGiveNothingAndSayWhy) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"[]", "not a JSON object"},
      {"\"text\"", "not a JSON object"},
      {"5", "not a JSON object"},
      {"{\"actions\": 3}", "\"actions\" is not a list"},
      {"{\"actions\": {}}", "\"actions\" is not a list"},
      {"{\"actions\": [], \"actions\": \"x\"}", "\"actions\" is not a list"},
      {"{\"actions\": [", "truncated JSON"},
      {"{\"actions\": [{\"kind\": \"rea", "truncated JSON"},
      {"{\"a\": tru", "truncated JSON"},
      {"garbage", "not valid JSON"},
      {"{\"actions\": []} {}", "not valid JSON"},
      {"{\"actions\": []} t", "not valid JSON"},  // breaks off after the document, not inside it
      {"{\"actions\": [}", "not valid JSON"},
      {" \f ", "not valid JSON"},  // a form feed is no JSON white space
      {"\xEF\xBB\xBF{\"actions\": []}", "starts with a byte-order mark"},
      {"{\"actions\": [{\"kind\": \"read\", \"payload\": {\"file\": \"\xff\"}}]}", "not UTF-8 text"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    std::string_view problem;
    EXPECT_FALSE(parse_action_graph(text, &problem));
    EXPECT_EQ(problem, why);
    // The pointer may be left out; the verdict stays the same.
    EXPECT_FALSE(parse_action_graph(text));
  }
  for (const char* text : {"", " \n\t\r\n", "{}", "{\"actions\": []}", "{\"actions\": null}",
                           "{\"actions\": 3, \"actions\": []}"}) {
    SCOPED_TRACE(text);
    // Filled beforehand to show that success leaves the reason alone instead of clearing it.
    std::string_view problem = "untouched";
    ASSERT_TRUE(parse_action_graph(text, &problem));
    EXPECT_TRUE(parse_action_graph(text)->empty());
    EXPECT_EQ(problem, "untouched");
  }
}

// A project with attended files, its data folder and the attention table for it.
struct Project {
  TempDir dir;
  // Links are resolved at once, because expected paths are compared with normalized ones and the
  // temporary folder may itself be reached through a link. The initializer reads dir, so dir has
  // to stay declared before it.
  std::string root = std::filesystem::canonical(dir.path()).string();
  Project() {
    dir.write("src/app.py", "x");
    dir.write("src/util.py", "x");
    dir.write("src/deep/mod.py", "x");
    dir.write("docs/readme.md", "x");
    dir.write("~/a.py", "x");
  }
  // Joins without tidying, so a trailing slash or ".." in rel reaches the tested code as written.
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
  // The records are relative to the root, absolute, and relative with a leading tilde. All score
  // 8.0, so path matching alone decides the outcome.
  const auto table = table_of({{"src/app.py", hot}, {p.at("docs/readme.md"), hot}, {"~/a.py", hot}});
  EXPECT_EQ(shown(select_at_risk({p.at("src/app.py"), p.at("docs/readme.md"), p.at("~/a.py")}, table, p.root)),
            (V{p.at("src/app.py"), p.at("docs/readme.md"), p.at("~/a.py")}));
  // "~/a.py" in the log is a folder named "~" in the project, not the home folder.
  EXPECT_EQ(shown(select_at_risk({p.at("src/util.py"), "~/a.py"}, table, p.root)), V{});
}

TEST(AtRisk, SpellingsOfOneFileAreJudgedTogether) {
  Project p;
  // No row reaches 4.0 alone, but 2.5 + 2.5 + 0.5 = 5.5 does. Applying the threshold before
  // merging would lose the file.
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

// util.py leads with 7.0. The entries with 5.0 follow in the order of the targets, not of the
// table, where app.py comes first. A target named twice is listed twice, and 3.9 is left out.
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
  // Matching uses the resolved path src/app.py, yet the entry keeps the target's own spelling.
  EXPECT_EQ(shown(select_at_risk({p.at("link/app.py")}, table, p.root)), V{p.at("link/app.py")});
}

// The at-risk list as the guard has always defined it: every target, then
// every file below a folder target, sorted by score with ties in list order,
// cut to its head.
std::vector<AtRiskEntry> every_entry(const V& targets, const std::vector<FileAttention>& table,
                                     const std::string& root, std::size_t limit) {
  // A list instead of a map, because ties below a folder keep this order, which is that of each
  // file's first row.
  std::vector<std::pair<std::string, AttentionRecord>> files;
  for (const FileAttention& f : table) {
    const std::string path = normalize(f.file, root);
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& e) { return e.first == path; });
    if (it == files.end()) {
      files.emplace_back(path, f.record);
      continue;
    }
    // Sums are completed before the threshold is applied in add.
    it->second.score += f.record.score;
    it->second.reads += f.record.reads;
    it->second.edits += f.record.edits;
    it->second.last_ts = std::max(it->second.last_ts, f.record.last_ts);
  }
  std::vector<AtRiskEntry> all;
  const auto add = [&](const std::string& shown, const AttentionRecord& r) {
    if (r.score >= AT_RISK_SCORE) all.push_back({shown, r.score, r.reads, r.edits, r.last_ts});
  };
  for (const std::string& t : targets) {
    const std::string n = normalize(t);
    for (const auto& [path, r] : files)
      if (path == n) add(t, r);
    // A file or a missing path has nothing below it.
    if (!std::filesystem::is_directory(n)) continue;
    // The closing slash keeps src from covering srcx; "/" already ends in one.
    const std::string prefix = n == "/" ? n : n + "/";
    // Slashes are stripped for display, so target src/ gives src/app.py and not src//app.py. For
    // "/" this leaves an empty text, and the join still gives an absolute path.
    std::string folder = t;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    for (const auto& [path, r] : files)
      if (path.rfind(prefix, 0) == 0) add(folder + "/" + path.substr(prefix.size()), r);
  }
  // A plain sort could shuffle equal scores and lose the order in which targets and rows produced
  // them.
  std::stable_sort(all.begin(), all.end(),
                   [](const AtRiskEntry& a, const AtRiskEntry& b) { return a.score > b.score; });
  if (all.size() > limit) all.resize(limit);
  return all;
}

TEST(AtRisk, TheHeadOfTheListIsTheOneEveryEntryWouldGive) {
  Project p;
  // The last two entries spell files that are already listed, so random rows also need merging.
  const V rel_files = {"src/app.py", "src/util.py", "src/deep/mod.py", "srcx/other.py", "docs/readme.md",
                       "src/deep/more/x.py", "top.py", "./src/app.py", "src/deep/../util.py"};
  for (const std::string& f : rel_files) p.dir.write(f, "x");
  // Among these are the project root as an empty name, a file and a folder that does not exist.
  const V folders = {"src", "src/", "src/deep", "src/deep/more/", "srcx", "docs", "", "src/app.py", "gone/"};
  // 3.9 fails alone but passes once a second spelling adds to it, and the doubled 5.0 makes ties
  // more likely.
  const double scores[] = {3.9, 4.0, 5.0, 5.0, 8.0};
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<FileAttention> table;
    const int rows = static_cast<int>(rng() % 12);
    for (int i = 0; i < rows; ++i)
      table.push_back(
          {rel_files[rng() % rel_files.size()], {scores[rng() % 5], int64_t(rng() % 3), int64_t(rng() % 3), NOW}});
    V targets;
    const int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i)
      targets.push_back(rng() % 3 ? p.at(folders[rng() % folders.size()]) : p.at(rel_files[rng() % rel_files.size()]));
    // From 1 to 6, so the cut can fall inside a run of equal scores.
    const std::size_t limit = std::size_t{1} + rng() % 6;
    SCOPED_TRACE(round);
    const auto got = select_at_risk(targets, table, p.root, ".", limit);
    const auto want = every_entry(targets, table, p.root, limit);
    // Ends the test on unequal lengths, as the loop below indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, want[i].path);
      EXPECT_EQ(got[i].score, want[i].score);
      EXPECT_EQ(got[i].reads, want[i].reads);
      EXPECT_EQ(got[i].edits, want[i].edits);
    }
  }
}

// The search as it always ran: every root's folders up to "/", each folder
// tried once.
std::optional<std::string> search_every_folder(const V& targets, const std::string& base) {
  V roots;
  for (const std::string& t : targets) roots.push_back(normalize(t, base));
  // The base goes last, so a log above any target wins over one above the working directory.
  roots.push_back(normalize(base));
  // Shared by all roots: a folder met again was already followed up to "/" without a find, so its
  // parents need no second look.
  std::set<std::string> tried;
  for (const std::string& root : roots) {
    for (std::string folder = root; tried.insert(folder).second; folder = std::filesystem::path(folder).parent_path()) {
      const std::string data_dir = (folder == "/" ? "" : folder) + "/.meshlore";
      std::error_code ec;
      // The log file decides, not the folder, so a .meshlore without it is passed over. With the
      // error_code a path that cannot be examined does not throw.
      if (std::filesystem::exists(data_dir + "/chat_action_graph.json", ec)) return data_dir;
      if (folder == "/") break;
    }
  }
  return std::nullopt;
}

// Many levels that do not exist yet below an existing folder.
std::string deep_below() {
  // 300 levels of two characters plus "/f.py" make 605 characters: a long climb to the first
  // existing folder, but far below the length tested in APathBeyondTheSystemsLimitIsNoRoot.
  std::string out;
  for (int i = 0; i < 300; ++i) out += "/n";
  return out + "/f.py";
}

TEST(DataDir, EachRootFindsWhatAWalkOverEveryFolderFinds) {
  Project p;
  // srcx and src-x begin like src without lying below it; as text, src-x sorts between src and
  // src/deep.
  const V places = {"", "src", "src/deep", "src/deep/more", "srcx", "src-x", "docs", "a/b/c/d"};
  const V below = {"", "/f.py", "/new/dir/f.py", "/../x", "/.", deep_below()};
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    // A new tree each round, so logs of earlier rounds cannot be found.
    TempDir d;
    const std::string root = std::filesystem::canonical(d.path()).string();
    for (const std::string& place : places) {
      const std::string data_dir = (place.empty() ? "" : place + "/") + ".meshlore";
      d.mkdir(place.empty() ? "." : place);
      // About one place in five gets a log. Of the rest, about one in three gets an empty data
      // folder, which must not stop the climb.
      if (rng() % 5 == 0) d.write(data_dir + "/chat_action_graph.json", "{}");
      else if (rng() % 3 == 0) d.mkdir(data_dir);
    }
    V targets;
    const int n = static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i)
      targets.push_back(root + "/" + places[rng() % places.size()] + below[rng() % below.size()]);
    const std::string base = root + "/" + places[rng() % places.size()];
    SCOPED_TRACE(round);
    EXPECT_EQ(find_data_dir(targets, std::nullopt, base), search_every_folder(targets, base));
  }
}

TEST(DataDir, APathBeyondTheSystemsLimitIsNoRoot) {
  Project p;
  // A climb from the project root cannot reach this log in src; only the long target leads to it.
  p.dir.write("src/.meshlore/chat_action_graph.json", "{}");
  std::string deep = p.at("src/");
  while (deep.size() < 5000) deep += "a/";
  EXPECT_FALSE(within_path_limit(deep));
  EXPECT_FALSE(within_path_limit(deep.substr(p.root.size() + 1), p.root));
  EXPECT_TRUE(within_path_limit(deep.substr(0, 4000)));
  // The working directory is still searched; the long path is not.
  EXPECT_EQ(find_data_dir({deep}, std::nullopt, p.root), std::nullopt);
  // Cut to 4000 characters, the path is a root again. Its a/ folders do not exist, and the climb
  // passes them until it reaches src.
  EXPECT_EQ(find_data_dir({deep.substr(0, 4000)}, std::nullopt, p.root), p.at("src/.meshlore"));
}

TEST(DataDir, TheNearestFolderHoldingTheActionGraphWins) {
  Project p;
  p.dir.write(".meshlore/chat_action_graph.json", "{}");
  p.dir.mkdir("src/.meshlore");  // nearer, but without an action graph
  p.dir.write("src/deep/.meshlore/other.json", "{}");
  EXPECT_EQ(find_data_dir({p.at("src/deep/mod.py")}, std::nullopt), p.at(".meshlore"));
  // A target that leads to no log, here "/", does not end the search; the next one is tried.
  EXPECT_EQ(find_data_dir({"/", p.at("src/deep/new_file.py")}, std::nullopt), p.at(".meshlore"));
  p.dir.write("src/deep/.meshlore/chat_action_graph.json", "{}");
  EXPECT_EQ(find_data_dir({p.at("src/deep/mod.py")}, std::nullopt), p.at("src/deep/.meshlore"));
}

// No tilde is expanded, no relative path resolved, no slash trimmed, and the folder need not
// exist.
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
  // The working directory belongs to the whole process, so both answers are collected first and it
  // is put back before they are checked.
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(p.at("sub/dir").c_str()), 0);
  const auto from_cwd = find_data_dir({}, std::nullopt);
  // An empty value counts as unset.
  const auto empty_var = find_data_dir({}, std::string());
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(from_cwd, p.at(".meshlore"));
  EXPECT_EQ(empty_var, p.at(".meshlore"));
  // The folder the assistant works in stands for the working directory.
  EXPECT_EQ(find_data_dir({}, std::nullopt, p.at("sub/dir")), p.at(".meshlore"));
  // From sub/dir the target ../x.py is sub/x.py, and the climb from there reaches the project
  // root.
  EXPECT_EQ(find_data_dir({"../x.py"}, std::nullopt, p.at("sub/dir")), p.at(".meshlore"));
}

TEST(Normalize, ExpandsHomeAndFallsBackToTheTextItWasGiven) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  // x need not exist for ".." to cancel it. Both sides resolve links, in case the home folder is
  // reached through one.
  EXPECT_EQ(normalize("~/x/../y.py"), std::filesystem::weakly_canonical(std::string(home) + "/y.py").string());
  // With no such user there is nothing to expand, and the text is not made absolute either.
  EXPECT_EQ(normalize("~no-such-user-here/a.py"), "~no-such-user-here/a.py");
}

}  // namespace
}  // namespace corvane::bulwark
