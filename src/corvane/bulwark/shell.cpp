#include "corvane/bulwark/shell.hpp"

#include "corvane/common/regex.hpp"
#include "corvane/common/text.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bulwark {

namespace {

// Where a command word may stand: the start of the text or of a line, or after
// a separator, blanks allowed. Wrappers that run the next word as a command
// (with their options and variable assignments) and a program written as
// "\rm" or "/bin/rm" do not hide it.
constexpr std::string_view kCommandStart =
    R"((?:^|[;&|\n])\s*)"
    R"((?:(?:sudo|command|env|nohup|time)\s+(?:(?:-[ug]\s+[^\s;&|]+|-[^\s;&|]*|\w+=[^\s;&|]*)\s+)*)*)"
    R"((?:\\|/(?:[^\s/;&|]+/)*)?)";

// Irreversible commands. Any option word of rm that holds r, R or f (in any
// order, among other letters) or a long form makes the deletion forced or
// recursive. Words that run on past a separator are never options, which
// also keeps every command start's attempt within its own command. "find
// ... -delete" is looked for apart (find_deletes).
constexpr std::string_view kHardCommands[] = {
    R"(rm\s+(?:-[^\s;&|]+\s+)*?(?:-[a-z]*[rf][a-z]*|--recursive|--force)\s+\S)",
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

// "find" at a command start, up to the blank after it.
const re::Regex& find_start() {
  static const re::Regex rx(at_command_start(R"(find(?=\s))"), re::I | re::M);
  return rx;
}

const re::Regex& blanks() {
  static const re::Regex rx(R"(\s+)");
  return rx;
}

bool delete_option_at(std::string_view s, std::size_t i) {
  static constexpr std::string_view kOption = "-delete";
  if (s.size() - i < kOption.size()) return false;
  for (std::size_t k = 0; k < kOption.size(); ++k)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + k]))) != kOption[k]) return false;
  return true;
}

// "find", blanks, then anything on one line and "-delete" (any case): a
// deletion by find. Tried as one pattern, every "find" on a long line would
// scan the rest of that line again; here one pass from the end marks where a
// "-delete" still follows on the same line, and each find only walks its own
// blanks.
bool find_deletes(std::string_view s) {
  std::vector<std::size_t> starts;
  find_start().for_each(s, [&](const re::Match& m) {
    starts.push_back(m.end());
    return true;
  });
  if (starts.empty()) return false;
  // delete_after[i]: a "-delete" starts later on the line of s[i], and s[i] may begin the text before it.
  std::vector<bool> delete_after(s.size() + 1, false);
  bool seen = false;
  for (std::size_t i = s.size(); i-- > 0;) {
    delete_after[i] = seen && s[i] != '\n';
    if (s[i] == '\n') seen = false;
    else if (delete_option_at(s, i)) seen = true;
  }
  // Runs of blanks, found in one pass (a match attempt per find would re-read the text).
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  blanks().for_each(s, [&](const re::Match& m) {
    runs.emplace_back(m.start(), m.end());
    return true;
  });
  for (const std::size_t p : starts) {
    const auto run = std::lower_bound(runs.begin(), runs.end(), std::make_pair(p, std::size_t{0}));
    if (run == runs.end() || run->first != p) continue;
    // The text before "-delete" begins at a character inside the blanks (after
    // the first) or right after them.
    std::size_t r = p;
    text::next_cp(s, r);
    for (; r <= run->second && r < s.size(); text::next_cp(s, r))
      if (delete_after[r]) return true;
  }
  return false;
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
  if (found(hard_bash(), command) || find_deletes(command)) return CommandClass::Hard;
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
