/*
 * Checks the small common helpers: MD5 text, path text, file access and command-line parsing. The
 * path tests compare strings alone and touch no files. The file tests share a fixture that gives
 * each test a fresh folder under /tmp; they put real links, FIFOs and folders there, call a
 * helper, then look at the returned status, the exception text or the disk. The command-line tests
 * declare options and positionals first, then parse word lists and look the values up by name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "corvane/common/cli.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/paths.hpp"

namespace fs = std::filesystem;
namespace paths = corvane::paths;
namespace files = corvane::files;
namespace cli = corvane::cli;

TEST(Md5, KnownVectors) {
  EXPECT_EQ(corvane::md5::hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The eight digits are the front of this sentence's full MD5, so hex8 is a cut of the digest and
  // not another hash.
  EXPECT_EQ(corvane::md5::hex8("The quick brown fox jumps over the lazy dog"), "9e107d9d");
}

TEST(Paths, PathTextSemantics) {
  EXPECT_EQ(paths::normalize("a//b/./c/"), "a/b/c");
  // ".." stays in the text, because "a" may be a link on disk and "a/../b.json" could then name
  // another file than "b.json".
  EXPECT_EQ(paths::normalize("a/../b.json"), "a/../b.json");
  EXPECT_EQ(paths::normalize(""), ".");
  EXPECT_EQ(paths::join(".", "a.ts"), "a.ts");
  EXPECT_EQ(paths::join("/", "a"), "/a");
  EXPECT_EQ(paths::parent("graph.json"), ".");
  EXPECT_EQ(paths::parent("/a"), "/");
  // The parent of a bare name is ".", and join drops a leading ".", so a sibling of "graph.json"
  // comes out without "./" in front.
  EXPECT_EQ(paths::join(paths::parent("graph.json"), "info_graph.db"), "info_graph.db");
  // The suffix starts at the last dot of the last component and keeps its case. A dot that opens
  // or ends the name gives none, and the dot in "dir.d" does not count for "Makefile".
  const std::pair<const char*, const char*> suffixes[] = {
      {"a.test.TS", ".TS"}, {".json", ""}, {"notes.", ""}, {"dir.d/Makefile", ""}, {"archive.tar.md", ".md"}};
  for (const auto& [p, s] : suffixes) EXPECT_EQ(paths::suffix(p), s) << p;
  EXPECT_TRUE(paths::is_within("/p/x", "/p"));
  // Containment goes by whole components: "/p2/x" begins with the characters "/p" but is not below
  // that folder.
  EXPECT_FALSE(paths::is_within("/p2/x", "/p"));
  EXPECT_EQ(paths::relative("/a/b/c.txt", "/a"), "b/c.txt");
  // The two paths share only the root, so the result climbs out of "b" and "a" with two ".."
  // before going down to "x/y.ts".
  EXPECT_EQ(paths::relative("/x/y.ts", "/a/b"), "../../x/y.ts");
}

// join, name and suffix skip the splitting for the common shapes; on any
// path text they must still agree with the component rules.
TEST(Paths, ShortcutsAgreeWithComponents) {
  const char* pieces[] = {"a", "b.c", ".", "..", "", "/", ".d", "e."};
  // The fixed seed makes mt19937 give the same paths on each run, so a failing case can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string p, n;
    // Up to four pieces are glued together without separators, which also yields odd text such as
    // "a..", "//" or ".d/".
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) p += pieces[rng() % 8];
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) n += pieces[rng() % 8];
    const auto parts = paths::components(p);
    const std::string want_name = parts.empty() || parts.back() == "/" ? "" : parts.back();
    EXPECT_EQ(paths::name(p), want_name) << p;
    const std::size_t dot = want_name.rfind('.');
    // A dot counts only inside the name: "b.c" gives ".c", while ".d" (dot at 0), "e." and ".."
    // (dot at the end) give no suffix.
    const bool has_ext = dot != std::string::npos && dot != 0 && dot + 1 != want_name.size();
    EXPECT_EQ(paths::suffix(p), has_ext ? want_name.substr(dot) : "") << p;
    // Both exclusions keep the expected value meaningful: an empty p would turn "a" into the
    // absolute "/a", and an absolute n would be pushed below p by the plain concatenation.
    if (!p.empty() && !paths::is_absolute(n)) {
      EXPECT_EQ(paths::join(p, n), paths::normalize(p + "/" + n)) << p << " + " << n;
    }
  }
}

// Gives each test its own folder, with its path in dir_. gtest builds a new fixture object per
// test, so nothing carries over from one test to the next.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/meshlore-common-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  // remove_all deletes links without following them, so a link that points back to dir_ does no
  // harm here.
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(TempDir, AtomicWriteReplacesThroughALink) {
  const std::string target = dir_ + "/real.json", link = dir_ + "/link.json";
  // The unnamed stream closes at the end of the statement, so the text is on file before the next
  // step uses it.
  std::ofstream(target) << "old";
  fs::create_symlink(target, link);
  files::write_atomic(link, "new");
  // Renaming a new file onto the link's own path would replace the link; the write has to reach
  // the file behind it and leave the link standing.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(*files::read_text(target), "new");
  EXPECT_THROW(files::write_atomic(dir_, "x"), std::runtime_error);
  // Counted after the good write and the refused one; the two entries allowed are real.json and
  // link.json.
  int count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++count;
  EXPECT_EQ(count, 2);  // no temporary left behind
}

TEST_F(TempDir, RootFolderProblems) {
  std::ofstream(dir_ + "/file") << "x";
  fs::create_symlink(dir_, dir_ + "/link");
  EXPECT_EQ(files::root_folder_problem(dir_), std::nullopt);
  EXPECT_EQ(files::root_folder_problem(dir_ + "/link"), std::nullopt);
  EXPECT_EQ(files::root_folder_problem(dir_ + "/missing"), dir_ + "/missing: no such folder");
  // Looking below a regular file fails with a different system error than a missing name does, yet
  // both must give the same message.
  EXPECT_EQ(files::root_folder_problem(dir_ + "/file/below"), dir_ + "/file/below: no such folder");
  EXPECT_EQ(files::root_folder_problem(dir_ + "/file"), dir_ + "/file: not a folder");
}

TEST_F(TempDir, ReadsOnlyRegularFiles) {
  // A plain open of a FIFO for reading waits until a writer comes, so a read that checked the file
  // type too late would hang the test.
  const std::string fifo = dir_ + "/pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(files::read_regular_file(fifo).status, files::ReadStatus::Error);  // and does not block
  std::ofstream(dir_ + "/big") << std::string(11, 'x');
  // The limit is inclusive: 11 bytes are too many for a limit of 10 and pass with a limit of 11.
  EXPECT_EQ(files::read_regular_file(dir_ + "/big", 10).status, files::ReadStatus::TooLarge);
  EXPECT_EQ(files::read_regular_file(dir_ + "/big", 11).bytes.size(), 11u);
}

// A file is read in one call when it holds what its status promised, and read
// on when it holds more (kernel files promise nothing); a reused buffer never
// keeps bytes of an earlier, longer file.
TEST_F(TempDir, ReadsWhatTheFileHoldsIntoAReusedBuffer) {
  const files::ReadResult status = files::read_regular_file("/proc/self/status");
  ASSERT_EQ(status.status, files::ReadStatus::Ok);
  // size is what the file's status reported, not the count of bytes read. It is 0 here although
  // bytes holds text, so use bytes.size() for the real length.
  EXPECT_EQ(status.size, 0);
  EXPECT_NE(status.bytes.find("Name:"), std::string::npos);

  std::ofstream(dir_ + "/long") << std::string(5000, 'x');
  std::ofstream(dir_ + "/short") << "abc";
  std::ofstream(dir_ + "/empty") << "";
  fs::create_directory(dir_ + "/sub");
  // An O_PATH descriptor cannot be read itself; it serves as the folder from which the names below
  // are resolved.
  const int dir_fd = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  // Both variables are reused by the calls below, and the longest file comes first, so bytes left
  // over from it would show in "abc" or in the empty result.
  std::string buf;
  int64_t size = -1;
  EXPECT_EQ(files::read_regular_file_at(dir_fd, "long", buf, size), files::ReadStatus::Ok);
  EXPECT_EQ(buf, std::string(5000, 'x'));
  EXPECT_EQ(files::read_regular_file_at(dir_fd, "short", buf, size), files::ReadStatus::Ok);
  EXPECT_EQ(buf, "abc");
  EXPECT_EQ(size, 3);
  EXPECT_EQ(files::read_regular_file_at(dir_fd, "empty", buf, size), files::ReadStatus::Ok);
  EXPECT_EQ(buf, "");
  // One byte over the limit, and nothing of the refused file may be left in the buffer.
  EXPECT_EQ(files::read_regular_file_at(dir_fd, "long", buf, size, 4999), files::ReadStatus::TooLarge);
  EXPECT_EQ(buf, "");
  EXPECT_EQ(files::read_regular_file_at(dir_fd, "sub", buf, size), files::ReadStatus::Error);
  EXPECT_EQ(files::read_regular_file_at(dir_fd, "missing", buf, size), files::ReadStatus::Error);
  ::close(dir_fd);
}

TEST_F(TempDir, AppendWritesWholeLines) {
  const std::string log = dir_ + "/log.jsonl";
  // The caller supplies the line feed; append_line adds none, as the exact comparison below shows.
  files::append_line(log, "{\"a\": 1}\n");
  files::append_line(log, "{\"b\": 2}\n");
  EXPECT_EQ(*files::read_text(log), "{\"a\": 1}\n{\"b\": 2}\n");
}

// A log that is not a regular file is refused at once with one line: a FIFO
// with no reader would otherwise hold the open for ever, and one with a
// reader would take lines that no log keeps.
TEST_F(TempDir, AppendRefusesWhatIsNoLog) {
  const std::string fifo = dir_ + "/fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(dir_ + "/folder.jsonl");
  const std::string linked = dir_ + "/linked.jsonl";
  fs::create_symlink(fifo, linked);
  struct Case {
    std::string path;
    std::string message;
  };
  // Messages name the path as the caller gave it, so the link's row shows the link and not the
  // FIFO behind it. The folder's row ends in the system's own text for EISDIR.
  const Case cases[] = {
      {fifo, "cannot append to " + fifo + ": not a regular file"},
      {linked, "cannot append to " + linked + ": not a regular file"},
      {"/dev/null", "cannot append to /dev/null: not a regular file"},
      {dir_ + "/folder.jsonl", "cannot append to " + dir_ + "/folder.jsonl: Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      files::append_line(c.path, "{}\n");
      ADD_FAILURE() << c.path << " was appended to";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Refused with a reader waiting too, and nothing reaches it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // O_NONBLOCK lets this open return without a writer. With a reader present, even a non-blocking
  // open for writing would succeed, so the refusal below has to come from the file type.
  ASSERT_GE(reader, 0);
  EXPECT_THROW(files::append_line(fifo, "{}\n"), std::runtime_error);
  char byte;
  // Zero means end of file: no byte is queued and no writer still holds the FIFO. A line that got
  // through would give 1.
  EXPECT_EQ(::read(reader, &byte, 1), 0);
  ::close(reader);
}

namespace {
// Parser shared by two tests. The two flags both begin with "--force-", which is what makes one
// abbreviation ambiguous and a longer one unique.
cli::ArgParser make_parser() {
  cli::ArgParser p("prog", "Does things.");
  p.option({"--root"}, "Root.", ".")
      .option({"-b", "--budget"}, "Budget.", "4000")
      .flag({"--force-sqlite"}, "F1.")
      .flag({"--force-json"}, "F2.")
      .positional("words", "Words.", cli::Nargs::ZeroOrMore);
  return p;
}
}  // namespace

TEST(Cli, ParsesTheUsualConventions) {
  const auto p = make_parser();
  // Covers a unique prefix with "=", a prefix that singles out "--force-json", a value attached to
  // a short option, and "--", after which "--world" is a plain word.
  auto a = p.parse({"--ro=src", "--force-j", "-b500", "hello", "--", "--world"});
  // Values are looked up by the long name without its leading dashes, with inner dashes as
  // underscores: "--force-json" becomes "force_json".
  EXPECT_EQ(a.str("root"), "src");
  EXPECT_TRUE(a.flag("force_json"));
  EXPECT_FALSE(a.flag("force_sqlite"));
  EXPECT_EQ(a.str("budget"), "500");
  EXPECT_EQ(a.list("words"), (std::vector<std::string>{"hello", "--world"}));
  a = p.parse({"--budget", "-5"});
  // A negative number is accepted as an option's value although it starts with a dash.
  EXPECT_EQ(a.str("budget"), "-5");
  EXPECT_EQ(p.parse({}).str("root"), ".");
}

TEST(Cli, BadCommandLines) {
  const auto p = make_parser();
  // In order: a prefix that fits two flags, an unknown option, a missing value, an option standing
  // where the value should be, and a value given to a flag.
  const std::vector<std::vector<std::string>> bad = {
      {"--force"}, {"--nope"}, {"--root"}, {"--root", "--force-json"}, {"--force-json=1"}};
  for (const auto& argv : bad) EXPECT_THROW(p.parse(argv), cli::UsageError) << argv[0];
  // Help is built in and can be abbreviated; it is reported by its own exception type, so callers
  // can tell it from a usage error.
  EXPECT_THROW(p.parse({"--he"}), cli::HelpRequested);
  EXPECT_NE(p.help().find("Does things."), std::string::npos);
}

TEST(Cli, PositionalWordsStandTogether) {
  cli::ArgParser p("prog");
  p.flag({"--verbose", "-v"}, "V.").option({"--max-files"}, "M.", "8").option({"--model", "-m"}, "Model.", "x")
      .positional("query", "Q.", cli::Nargs::ZeroOrMore);
  EXPECT_EQ(p.parse({"-v", "a", "b"}).list("query"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.parse({"a", "b", "-v"}).list("query"), (std::vector<std::string>{"a", "b"}));
  // The positional takes one unbroken run of words, so "b" after the flag has no place to go.
  EXPECT_THROW(p.parse({"a", "-v", "b"}), cli::UsageError);
  EXPECT_EQ(p.parse({"--", "-x", "y"}).list("query"), (std::vector<std::string>{"-x", "y"}));
  EXPECT_EQ(p.parse({"-5", "apples"}).list("query"), (std::vector<std::string>{"-5", "apples"}));
  // A word that contains spaces is read as text, not as a cluster of short options, even with a
  // dash in front.
  EXPECT_EQ(p.parse({"-how does it work"}).list("query"), (std::vector<std::string>{"-how does it work"}));
  EXPECT_EQ(p.parse({"--model=a b"}).str("model"), "a b");
  EXPECT_THROW(p.parse({"--m", "3"}), cli::UsageError);  // --max-files or --model
  EXPECT_THROW(p.parse({"-x"}), cli::UsageError);
  const auto a = p.parse({"--max-files", " 12 "});
  // The stored value is text; int_option turns it into a number and accepts spaces around the
  // digits.
  EXPECT_EQ(cli::int_option(a, "max_files", "--max-files"), 12);
  EXPECT_THROW(cli::int_option(p.parse({"--max-files", "abc"}), "max_files", "--max-files"), cli::UsageError);
}

TEST(Cli, RequiredOptionsStandUnbracketedAndMustBeGiven) {
  cli::ArgParser p("kx retrieve", "Retrieve.");
  p.required_option({"--query"}, "Query.").option({"--top-files"}, "", "20").flag({"--json"}, "");
  // Options stand in the order they were declared, after the built-in "-h". The value's
  // placeholder is the long name in capitals, so "--top-files" gives TOP_FILES.
  EXPECT_EQ(p.usage(), "usage: kx retrieve [-h] --query QUERY [--top-files TOP_FILES] [--json]\n");
  EXPECT_TRUE(p.help().starts_with(p.usage()));
  EXPECT_EQ(p.parse({"--query", ""}).str("query"), "");
  EXPECT_EQ(p.parse({"--que=x", "--json"}).str("query"), "x");
  EXPECT_THROW(p.parse({"-h"}), cli::HelpRequested);  // help needs nothing else

  cli::ArgParser q("prog");
  q.required_option({"-k", "--kind"}, "Kind.")
      .positional("target", "Target.")
      .positional("rest", "R.", cli::Nargs::ZeroOrMore);
  EXPECT_EQ(q.usage(), "usage: prog [-h] -k KIND target [rest ...]\n");
  // Missing arguments are reported first, all in one message and in declared order; unrecognized
  // words come up only once nothing required is missing, as in the last row.
  const struct {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{}, "the following arguments are required: -k/--kind, target"},
      {{"t"}, "the following arguments are required: -k/--kind"},
      {{"--kind", "x"}, "the following arguments are required: target"},
      {{"--top"}, "the following arguments are required: -k/--kind, target"},  // before unknown words
      {{"-k", "x", "t", "--bogus"}, "unrecognized arguments: --bogus"},
  };
  for (const auto& c : cases) {
    try {
      q.parse(c.argv);
      ADD_FAILURE() << c.error;
    } catch (const cli::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // "target" takes the first word, "t", and "rest" gets what remains.
  EXPECT_EQ(q.parse({"-kx", "t", "a", "b"}).list("rest"), (std::vector<std::string>{"a", "b"}));
}
