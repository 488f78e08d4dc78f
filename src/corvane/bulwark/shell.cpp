#include "corvane/bulwark/shell.hpp"

#include "corvane/common/regex.hpp"
#include "corvane/common/text.hpp"

#include <iterator>
#include <string>
#include <vector>

namespace corvane::bulwark {

namespace {

// Where a command word may stand: the start of the text or of a line, or after
// a separator, blanks allowed. Wrappers that run the next word as a command
// (with their options and variable assignments) and a program written as
// "\rm" or "/bin/rm" do not hide it.
constexpr std::string_view kCommandStart =
    R"((?:^|[;&|\n])\s*)"
    R"((?:(?:sudo|command|env|nohup|time)\s+(?:(?:-[ug]\s+\S+|-\S*|\w+=\S*)\s+)*)*)"
    R"((?:\\|/(?:[^\s/;&|]+/)*)?)";

// Irreversible commands. Any option word of rm that holds r, R or f (in any
// order, among other letters) or a long form makes the deletion forced or
// recursive.
constexpr std::string_view kHardCommands[] = {
    R"(rm\s+(?:-\S+\s+)*?(?:-[a-z]*[rf][a-z]*|--recursive|--force)\s+\S)",
    R"(find\s+.+?-delete)",
    R"(:\s*>\s*\S+)",
    R"(truncate\s)",
    R"(dd\s+if=/dev/zero)",
    R"(mkfs\b)",
    R"(shred\s)",
};

// A plain rm at a command start; overwriting redirections are matched anywhere.
constexpr std::string_view kSoftCommand = R"(rm\s+(?!-[rRf])\S+)";
constexpr std::string_view kOverwrite = R"((?<![>])>\s*(?!>)\S+)";

std::string at_command_start(std::string_view alternatives) {
  return std::string(kCommandStart) + "(?:" + std::string(alternatives) + ")";
}

const re::Regex& hard_bash() {
  static const re::Regex rx = [] {
    std::vector<std::string_view> alts(std::begin(kHardCommands), std::end(kHardCommands));
    return re::Regex(at_command_start(text::join(alts, "|")), re::I | re::M);
  }();
  return rx;
}
const re::Regex& soft_bash() {
  static const re::Regex rx(std::string(kOverwrite) + "|" + at_command_start(kSoftCommand), re::I | re::M);
  return rx;
}

// Case-sensitive, and "rm" may end a longer word: a path after "confirm" counts too.
const re::Regex& target_pattern() {
  static const re::Regex rx(R"((?:rm\s+(?:-\S+\s+)*|(?<![>])>(?!>)\s*)([^\s;&|><"'`\\]+))");
  return rx;
}

// A pattern that gives up on a pathological command is taken as found: the
// guard then looks at the targets instead of waving the command through.
bool found(const re::Regex& rx, std::string_view command) {
  re::Match m;
  return rx.exec(command, 0, m) != re::Status::NoMatch;
}

}  // namespace

CommandClass classify_command(std::string_view command) {
  if (found(hard_bash(), command)) return CommandClass::Hard;
  if (found(soft_bash(), command)) return CommandClass::Soft;
  return CommandClass::None;
}

std::vector<std::string> command_targets(std::string_view command) {
  std::vector<std::string> out;
  target_pattern().for_each(command, [&](const re::Match& m) {
    const std::string_view p = text::strip(m.group(1));
    if (!p.empty() && p.front() != '-' && p.find('/') != std::string_view::npos) out.emplace_back(p);
    return true;
  });
  return out;
}

}  // namespace corvane::bulwark
