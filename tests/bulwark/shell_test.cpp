#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/shell.hpp"
#include "corvane/common/regex.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane::bulwark {
namespace {

using V = std::vector<std::string>;
constexpr CommandClass HARD = CommandClass::Hard, SOFT = CommandClass::Soft, NONE = CommandClass::None;

struct CommandCase {
  const char* command;
  CommandClass cls;
  V targets;  // from the command alone; only looked at when the class is not NONE
};

// Commands as the guard's table lists them.
const CommandCase kCommands[] = {
    {"rm -rf build/", HARD, {"build/"}},
    {"rm -f notes/a.txt", HARD, {"notes/a.txt"}},
    {"rm -r -f a/b c/d", HARD, {"a/b"}},
    {"ls; rm -rf a/b", HARD, {"a/b"}},
    {"cd x && rm -rf ./dist", HARD, {"./dist"}},
    {"RM -RF build/", HARD, {}},
    {"rm -rf build", HARD, {}},
    {"git rm -r src/", NONE, {}},
    {"rm src/a.py", SOFT, {"src/a.py"}},
    {"find . -name x -delete", HARD, {"."}},
    {": > logs/app.log", HARD, {"logs/app.log"}},
    {"truncate -s 0 data/x.db", HARD, {"data/x.db"}},
    {"dd if=/dev/zero of=/dev/disk2", HARD, {"/dev/disk2"}},
    {"mkfs.ext4 /dev/sdb1", HARD, {}},
    {"shred -u keys/id_rsa", HARD, {"keys/id_rsa"}},
    {"echo hi > out.txt", SOFT, {}},
    {"echo hi > ./out.txt", SOFT, {"./out.txt"}},
    {"echo hi >> logs/a.txt", NONE, {}},
    {"make 2>&1", SOFT, {}},
    {"cmd 2>/dev/null", SOFT, {"/dev/null"}},
    {"echo done; rm -rf a/b; echo confirm ./c", HARD, {"a/b", "./c"}},
    {"x\n  rm -rf a/b", HARD, {"a/b"}},
};

// Spellings of a forced or recursive deletion that must not slip through:
// option clusters in any order, long options, wrappers, a leading blank, and
// the program named by path or with a backslash.
const CommandCase kDisguisedDeletes[] = {
    {"rm -rfv build/", HARD, {"build/"}},
    {"rm -vrf build/", HARD, {"build/"}},
    {"rm -fr build/", HARD, {"build/"}},
    {"rm -v -rf build/", HARD, {"build/"}},
    {"rm --recursive src/", HARD, {"src/"}},
    {"rm --force --verbose src/a.py", HARD, {"src/a.py"}},
    {"  rm -rf a/b", HARD, {"a/b"}},
    {"sudo rm -rf build/", HARD, {"build/"}},
    {"sudo -u root rm -rf build/", HARD, {"build/"}},
    {"env LANG=C rm -rf build/", HARD, {"build/"}},
    {"nohup rm -rf build/", HARD, {"build/"}},
    {"time rm -rf build/", HARD, {"build/"}},
    {"command rm -rf build/", HARD, {"build/"}},
    {"sudo env A=1 nohup rm -rf build/", HARD, {"build/"}},
    {"\\rm -rf build/", HARD, {"build/"}},
    {"/bin/rm -rf build/", HARD, {"build/"}},
    {"cd x && /usr/bin/rm -fr src/", HARD, {"src/"}},
    {"sudo truncate -s 0 data/x.db", HARD, {"data/x.db"}},
    {"sudo find . -delete", HARD, {"."}},
    {"sudo rm src/a.py", SOFT, {"src/a.py"}},
    {"rm -i src/a.py", SOFT, {"src/a.py"}},
};

// "find", blanks, at least one character and "-delete" later on that line.
// Its targets are the start folders of a find whose own words hold -delete.
const CommandCase kFindDeletes[] = {
    {"find . -name x -delete", HARD, {"."}},
    {"FIND . -DELETE", HARD, {"."}},
    {"find x; echo -delete", HARD, {}},
    {"find\n  . -delete", HARD, {}},           // the blanks may end a line
    {"find  -delete", HARD, {"."}},              // the second blank is the character before it
    {"find\u2003\u2003-delete", HARD, {"."}},  // blanks outside ASCII count as characters
    {"find -delete", NONE, {}},
    {"find\u2003-delete", NONE, {}},
    {"find . -name x\n-delete", NONE, {}},
    {"echo -delete; find .", NONE, {}},
    {"finder . -delete", NONE, {}},
};

// Commands that wipe a file in place or delete by find: every operand they
// destroy is a target, bare names included, and none of their options or
// option values is.
const CommandCase kWipedOperands[] = {
    {"truncate -s 0 app.py", HARD, {"app.py"}},
    {"truncate --size=0 a b/c", HARD, {"a", "b/c"}},
    {"truncate --size 0 a", HARD, {"a"}},
    {"truncate --si 0 a", HARD, {"a"}},
    {"truncate -s0 a", HARD, {"a"}},
    {"truncate -cs 0 a", HARD, {"a"}},
    {"truncate -c -r ref.txt a", HARD, {"a"}},
    {"truncate --reference=ref.txt --no-create a", HARD, {"a"}},
    {"truncate a -s 0", HARD, {"a"}},
    {"truncate -s 0 -- -odd", HARD, {"-odd"}},
    {"truncate -s 0 a > log.txt", HARD, {"a"}},
    {"truncate -s 0 a 2>err/x", HARD, {"a", "err/x"}},
    {"truncate -s 0 \"my file\"", HARD, {}},
    {"shred -u f", HARD, {"f"}},
    {"shred -n 3 f", HARD, {"f"}},
    {"shred --iterations=3 -z f", HARD, {"f"}},
    {"shred --iterations 3 f", HARD, {"f"}},
    {"shred -un3 f", HARD, {"f"}},
    {"shred -vfzu -n 1 a b/c", HARD, {"a", "b/c"}},
    {"shred --remove=wipe --random-source /dev/urandom f", HARD, {"f"}},
    {"dd if=/dev/zero of=app.db bs=1M count=1", HARD, {"app.db"}},
    {"DD IF=/dev/zero OF=x", HARD, {"x"}},
    {"dd if=/dev/zero of=", HARD, {}},
    {"find src build -name '*.pyc' -delete", HARD, {"src", "build"}},
    {"find -L src -delete", HARD, {"src"}},
    {"find -D tree src -delete", HARD, {"src"}},
    {"find -name x -delete", HARD, {"."}},
    {"find . \\( -name a -o -name b \\) -delete", HARD, {"."}},
    {"find src -print; rm -rf a/b", HARD, {"a/b"}},
    {"cd x && sudo -u root truncate -s 0 a", HARD, {"a"}},
    {"env A=1 nohup shred -u a", HARD, {"a"}},
    {"/usr/bin/truncate -s 0 a", HARD, {"a"}},
    {"\\shred -u a", HARD, {"a"}},
    {"echo truncate a; rm -rf b/c", HARD, {"b/c"}},
    {"rm -rf b/; truncate -s 0 a\nshred -u c", HARD, {"b/", "a", "c"}},
};

// Look-alikes that delete nothing or are not rm at a command start.
const CommandCase kNotDeletes[] = {
    {"rm -rf", NONE, {}},
    {"rmdir old/", NONE, {}},
    {"firm -rf a/b", NONE, {}},
    {"git rm -r src/", NONE, {}},
    {"echo sudo", NONE, {}},
    {"ls -la src/", NONE, {}},
};

void check(const CommandCase& c) {
  SCOPED_TRACE(c.command);
  EXPECT_EQ(classify_command(c.command), c.cls);
  if (c.cls != NONE) {
    EXPECT_EQ(command_targets(c.command), c.targets);
  }
}

TEST(ShellCommand, ClassAndTargetsOfTheGuardsCommandTable) {
  for (const CommandCase& c : kCommands) check(c);
}

TEST(ShellCommand, DisguisedForcedDeletesAreStillHard) {
  for (const CommandCase& c : kDisguisedDeletes) check(c);
}

TEST(ShellCommand, FindDeletesOnlyWithTextBeforeTheOptionOnItsLine) {
  for (const CommandCase& c : kFindDeletes) check(c);
}

TEST(ShellCommand, WipedOperandsAreTargetsWithOrWithoutASlash) {
  for (const CommandCase& c : kWipedOperands) check(c);
}

TEST(ShellCommand, LookAlikesAreLeftAlone) {
  for (const CommandCase& c : kNotDeletes) check(c);
}

// Where a command word may stand, written as one pattern: blanks after the
// start of a line or a separator, then wrappers with their options. It
// backtracks without end on "-u -u -u ..."; on short commands it is the
// definition the guard's reading must keep.
constexpr const char* kCommandStartPattern =
    R"((?:^|[;&|\n])\s*)"
    R"((?:(?:sudo|command|env|nohup|time)\s+(?:(?:-[ug]\s+[^\s;&|]+|-[^\s;&|]*|\w+=[^\s;&|]*)\s+)*)*)"
    R"((?:\\|/(?:[^\s/;&|]+/)*)?)";

CommandClass class_by_one_pattern(const std::string& command) {
  const std::string start = kCommandStartPattern;
  static const re::Regex hard(start + R"((?:rm\s+(?:-[^\s;&|]+\s+)*?(?:-[a-z]*[rf][a-z]*|--recursive|--force)\s+\S)"
                                      R"(|:\s*>\s*\S+|truncate\s|dd\s+if=/dev/zero|mkfs\b|shred\s|find\s+.+?-delete))",
                              re::I | re::M);
  static const re::Regex soft(R"((?<![>])>\s*(?!>)\S+|)" + start + R"(rm\s+(?!-[rRf])\S+)", re::I | re::M);
  if (hard.test(command)) return HARD;
  if (soft.test(command)) return SOFT;
  return NONE;
}

TEST(ShellCommand, CommandWordsStandWhereTheOnePatternPutsThem) {
  const std::vector<std::string> words = {
      "sudo", "SUDO", "env", "nohup", "time", "command", "-u", "-G", "-x", "-", "A=1", "é=1", "=1", "root",
      "rm", "RM", "-rf", "-v", "--force", "find", "-delete", ".", "a/b", ":", ">", "2>", "truncate", "dd",
      "if=/dev/zero", "mkfs.ext4", "shred", "/bin/rm", "\\rm", "//bin/rm", "bin/rm", "ls", "confirm"};
  const std::vector<std::string> gaps = {" ", "  ", ";", " ; ", "&&", "|", "\n", "\t", " \n ", "\u2003", ";\n"};
  std::mt19937 rng(8);
  for (int i = 0; i < 20000; ++i) {
    std::string command = rng() % 4 == 0 ? " " : "";
    const int n = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < n; ++k) {
      if (k) command += rng() % 3 ? " " : gaps[rng() % gaps.size()];
      command += words[rng() % words.size()];
    }
    if (rng() % 2) command += rng() % 2 ? " x/y" : " ";
    SCOPED_TRACE(command);
    ASSERT_EQ(classify_command(command), class_by_one_pattern(command));
  }
}

// Wrapper options that the one pattern could read in exponentially many ways
// are read in one pass, to the same answer.
TEST(ShellCommand, NestedWrapperOptionsAreReadToTheEnd) {
  const auto segments = [](const std::string& one, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += one;
    return out;
  };
  std::string options;
  for (int i = 0; i < 26; ++i) options += "-u ";
  const std::string sudo_ls = segments("sudo " + options + "ls;", 80);
  const std::string commands[] = {
      sudo_ls,
      sudo_ls + "sudo " + options + "rm -rf a/b",
      "sudo " + options + "root find . -delete",
      "env " + segments("A=1 -u ", 40) + "rm a/b",
      "sudo " + options + "echo; ls",
  };
  const CommandCase cases[] = {
      {commands[0].c_str(), NONE, {}},
      {commands[1].c_str(), HARD, {"a/b"}},
      {commands[2].c_str(), HARD, {"."}},
      {commands[3].c_str(), SOFT, {"a/b"}},
      {commands[4].c_str(), NONE, {}},
  };
  for (const CommandCase& c : cases) check(c);
}

TEST(ShellCommand, QuotedAndEscapedPathsGiveNoTarget) {
  EXPECT_EQ(command_targets("rm -rf \"src/app.py\""), V{});
  EXPECT_EQ(command_targets("rm -rf my\\ dir/x"), V{});
  EXPECT_EQ(command_targets("rm -rf -- -x/"), V{});
}

TEST(ShellCommand, NonAsciiCommandsAreReadByCodePoint) {
  EXPECT_EQ(classify_command("ls; rm -rf données/é.txt"), HARD);
  EXPECT_EQ(command_targets("ls; rm -rf données/é.txt"), V{"données/é.txt"});
}

TEST(TargetPaths, NamedPathsAreTrimmedKeptInKeyOrderAndRepeated) {
  ToolCall write{"Write", {"  src/a.py ", "src/a.py", "   "}, ""};
  EXPECT_EQ(target_paths(write), (V{"src/a.py", "src/a.py"}));
  // The command of a non-shell call names nothing.
  ToolCall edit{"Edit", {}, "rm -rf a/b"};
  EXPECT_EQ(target_paths(edit), V{});
  ToolCall bash{"Bash", {"x/y"}, "echo hi > ./out.txt"};
  EXPECT_EQ(target_paths(bash), (V{"x/y", "./out.txt"}));
}

TEST(TargetPaths, EventMembersOfOtherTypesAreIgnored) {
  const auto call = parse_event(R"({"tool_name": "Write", "tool_input": {"file_path": 3, "path": ["a/b"],
                                    "notebook_path": "n/b.ipynb"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(target_paths(*call), V{"n/b.ipynb"});
}

}  // namespace
}  // namespace corvane::bulwark
