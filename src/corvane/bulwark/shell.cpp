#include "corvane/bulwark/shell.hpp"

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bulwark {

namespace {

// A program may be written as "\rm" or "/bin/rm" where a command word stands.
constexpr std::string_view kProgramPath = R"((?:\\|/(?:[^\s/;&|]+/)*)?)";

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

// Where a command word may stand: the start of the text or of a line, or after
// a separator (";", "&", "|"), blanks allowed; and after a wrapper that runs
// the next word as a command (sudo, command, env, nohup, time), its options
// and variable assignments, and the user or group of its -u or -g. Words are
// runs of anything but blanks and separators. One pass over the words: each
// word only looks back at the two before it, since "-u root" may be the
// wrapper's user or an option followed by the command "root".
std::vector<std::size_t> command_starts(std::string_view s) {
  static const re::Regex word(R"([^\s;&|]+)");
  static const re::Regex wrapper(R"((?:sudo|command|env|nohup|time)\s)", re::I);
  static const re::Regex wrapper_option(R"((?:-[^\s;&|]*|\w+=[^\s;&|]*)\s)");
  static const re::Regex user_or_group(R"(-[ug]\s)", re::I);
  re::Match m;
  const auto is = [&](const re::Regex& rx, std::size_t at) {
    return rx.exec(s, at, m, /*anchored=*/true, false, /*subject_checked=*/true) == re::Status::Match;
  };
  // What the word before allows the next one to be, blanks between them.
  struct Before {
    std::size_t end = 0;
    bool carries = false;    // a wrapper, or a wrapper's option: the next word may be an option or the command
    bool is_user = false;    // the user or group after a wrapper's -u or -g: likewise
    bool names_user = false; // a wrapper's -u or -g: the next word may be its user or group
  };
  Before before;
  bool first = true;
  std::vector<std::size_t> starts;
  word.for_each(s, [&](const re::Match& w) {
    const std::size_t at = w.start();
    const std::string_view gap = s.substr(before.end, at - before.end);
    const bool blanks_only = gap.find_first_of(";&|") == std::string_view::npos;
    const bool after_wrapper = !first && blanks_only && (before.carries || before.is_user);
    const bool start = first || after_wrapper || gap.find_first_of(";&|\n") != std::string_view::npos;
    if (start) starts.push_back(at);
    Before now;
    now.end = w.end();
    now.carries = (start && is(wrapper, at)) || (after_wrapper && is(wrapper_option, at));
    now.is_user = !first && blanks_only && before.names_user;
    now.names_user = after_wrapper && is(user_or_group, at);
    before = now;
    first = false;
    return true;
  });
  return starts;
}

// The first of the command alternatives `rx` (each written after kProgramPath)
// that matches where a command word stands; a pattern that gives up on a
// pathological command counts as found, so that the guard then looks at the
// targets instead of waving the command through.
bool found_at(const re::Regex& rx, std::string_view s, const std::vector<std::size_t>& starts) {
  re::Match m;
  for (const std::size_t at : starts)
    if (rx.exec(s, at, m, /*anchored=*/true, false, /*subject_checked=*/true) != re::Status::NoMatch) return true;
  return false;
}

const re::Regex& hard_bash() {
  static const re::Regex rx = [] {
    std::vector<std::string_view> alts(std::begin(kHardCommands), std::end(kHardCommands));
    return re::Regex(std::string(kProgramPath) + "(?:" + text::join(alts, "|") + ")", re::I | re::M);
  }();
  return rx;
}

// "find" where a command word stands, up to the blank after it.
const re::Regex& find_start() {
  static const re::Regex rx(std::string(kProgramPath) + R"(find(?=\s))", re::I | re::M);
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
bool find_deletes(std::string_view s, const std::vector<std::size_t>& command_words) {
  std::vector<std::size_t> starts;
  re::Match find;
  for (const std::size_t at : command_words)
    if (find_start().exec(s, at, find, /*anchored=*/true, false, /*subject_checked=*/true) == re::Status::Match)
      starts.push_back(find.end());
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

const re::Regex& overwrite() {
  static const re::Regex rx(kOverwrite, re::I | re::M);
  return rx;
}

const re::Regex& soft_command() {
  static const re::Regex rx(std::string(kProgramPath) + "(?:" + std::string(kSoftCommand) + ")", re::I | re::M);
  return rx;
}

// Case-sensitive, and "rm" may end a longer word: a path after "confirm" counts too.
const re::Regex& target_pattern() {
  static const re::Regex rx(R"((?:rm\s+(?:-\S+\s+)*|(?<![>])>(?!>)\s*)([^\s;&|><"'`\\]+))");
  return rx;
}

// The operands of the commands that wipe a file's content in place or delete
// found matches: they are targets whether or not they hold a "/", since these
// commands name nothing but what they destroy.

struct Word {
  std::size_t pos;  // byte offset in the command text
  std::string_view text;
};

struct Operand {
  std::size_t pos;
  std::string_view text;
};

// Calls `fn` with the words of each simple command, in order: ";", "&", "|"
// and line feeds end a command, blanks separate its words. One pass, however
// the words are arranged.
template <class Fn>
void for_each_command(std::string_view s, Fn fn) {
  static const re::Regex token(R"(([;&|\n])|[^\s;&|]+)");
  std::vector<Word> words;
  token.for_each(s, [&](const re::Match& m) {
    if (m.matched(1)) {
      if (!words.empty()) fn(words);
      words.clear();
    } else {
      words.push_back({m.start(), m.group()});
    }
    return true;
  });
  if (!words.empty()) fn(words);
}

std::string ascii_lower(std::string_view w) {
  std::string out(w);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_wrapper(std::string_view w) {
  const std::string l = ascii_lower(w);
  return l == "sudo" || l == "command" || l == "env" || l == "nohup" || l == "time";
}

// What a wrapper may carry before the command it runs: options, and variable
// assignments.
bool is_wrapper_option(std::string_view w) {
  static const re::Regex assignment(R"(\w+=)");
  return (!w.empty() && w.front() == '-') || assignment.match(w).has_value();
}

bool takes_user_or_group(std::string_view w) {
  const std::string l = ascii_lower(w);
  return l == "-u" || l == "-g";
}

// The program a command word names, in lower case: "\\dd" and "/bin/dd" name
// dd. Empty when the word cannot name one ("bin/dd", "//dd").
std::string program_name(std::string_view w) {
  if (!w.empty() && w.front() == '\\') {
    w.remove_prefix(1);
  } else if (!w.empty() && w.front() == '/') {
    const std::size_t last = w.rfind('/');
    if (w.substr(0, last + 1).find("//") != std::string_view::npos) return {};
    w.remove_prefix(last + 1);
  }
  return ascii_lower(w);
}

// A word that can be taken as a path as written: quoting, escapes and
// redirections make it something else.
bool plain_word(std::string_view w) { return !w.empty() && w.find_first_of("\"'`\\<>") == std::string_view::npos; }

// Option syntax of a file-wiping program as its getopt reads it: which short
// letters and long names take a value.
struct LongOption {
  std::string_view name;
  bool takes_value;
};

struct OptionSyntax {
  std::string_view short_with_value;
  std::vector<LongOption> long_options;
};

const OptionSyntax kTruncateOptions{"rs", {{"no-create", false}, {"io-blocks", false}, {"reference", true},
                                           {"size", true}, {"help", false}, {"version", false}}};
const OptionSyntax kShredOptions{"ns", {{"force", false}, {"iterations", true}, {"random-source", true},
                                        {"size", true}, {"remove", false}, {"verbose", false}, {"exact", false},
                                        {"zero", false}, {"help", false}, {"version", false}}};

// Whether the long option word `w` ("--size", "--si", "--size=0") leaves its
// value to the next word: an exact name or an unambiguous prefix of one that
// takes a value, written without "=".
bool long_option_wants_next(std::string_view w, const OptionSyntax& syntax) {
  const std::string_view name = w.substr(2);
  if (name.find('=') != std::string_view::npos) return false;
  const LongOption* hit = nullptr;
  int prefixed = 0;
  for (const LongOption& o : syntax.long_options) {
    if (o.name == name) return o.takes_value;
    if (text::starts_with(o.name, name)) {
      hit = &o;
      ++prefixed;
    }
  }
  return prefixed == 1 && hit->takes_value;
}

// Whether the short option cluster `w` ("-s", "-us", "-s0") leaves its value
// to the next word.
bool short_option_wants_next(std::string_view w, const OptionSyntax& syntax) {
  for (std::size_t i = 1; i < w.size(); ++i)
    if (syntax.short_with_value.find(w[i]) != std::string_view::npos) return i + 1 == w.size();
  return false;
}

// Redirections are no operands: a word holding "<" or ">", and the word after
// one that ends with it.
std::vector<Word> without_redirections(const std::vector<Word>& words, std::size_t from) {
  std::vector<Word> out;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string_view w = words[i].text;
    if (w.find_first_of("<>") == std::string_view::npos) {
      out.push_back(words[i]);
    } else if (w.back() == '<' || w.back() == '>') {
      ++i;
    }
  }
  return out;
}

void file_operands(const std::vector<Word>& args, const OptionSyntax& syntax, std::vector<Operand>& out) {
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view w = args[i].text;
    if (options_end || w.front() != '-' || w == "-") {
      if (w != "-" && plain_word(w)) out.push_back({args[i].pos, w});
    } else if (w == "--") {
      options_end = true;
    } else if (text::starts_with(w, "--") ? long_option_wants_next(w, syntax) : short_option_wants_next(w, syntax)) {
      ++i;
    }
  }
}

void dd_operands(const std::vector<Word>& args, std::vector<Operand>& out) {
  for (const Word& a : args) {
    if (a.text.size() > 3 && ascii_lower(a.text.substr(0, 3)) == "of=" && plain_word(a.text.substr(3)))
      out.push_back({a.pos + 3, a.text.substr(3)});
  }
}

// The start folders of a find that deletes; none named is the working folder.
void find_operands(std::size_t at, const std::vector<Word>& args, std::vector<Operand>& out) {
  bool deletes = false;
  for (const Word& a : args) deletes = deletes || ascii_lower(a.text) == "-delete";
  if (!deletes) return;
  std::size_t i = 0;
  // Options before the start folders: -H, -L, -P, -Olevel, and -D with its list.
  for (; i < args.size(); ++i) {
    const std::string_view w = args[i].text;
    if (w == "-H" || w == "-L" || w == "-P" || (w.size() > 2 && text::starts_with(w, "-O"))) continue;
    if (w != "-D") break;
    ++i;
  }
  bool named = false;
  for (; i < args.size(); ++i) {
    std::string_view w = args[i].text;
    if (w.front() == '\\') w.remove_prefix(1);  // "\(" and "\!" open the expression too
    if (!w.empty() && (w.front() == '-' || w.front() == '(' || w.front() == '!')) break;
    named = true;
    if (plain_word(args[i].text)) out.push_back({args[i].pos, args[i].text});
  }
  if (!named) out.push_back({at, "."});
}

// The simple command `words` when it runs a file-wiping program: its operands
// that name what it wipes. Wrappers (sudo and the like, with their options)
// may stand before the program, as the hard patterns let them.
void wiped_operands(const std::vector<Word>& words, std::vector<Operand>& out) {
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string program = program_name(words[k].text);
    if (program == "truncate" || program == "shred" || program == "dd" || program == "find") {
      const std::vector<Word> args = without_redirections(words, k + 1);
      if (program == "truncate") file_operands(args, kTruncateOptions, out);
      if (program == "shred") file_operands(args, kShredOptions, out);
      if (program == "dd") dd_operands(args, out);
      if (program == "find") find_operands(words[k].pos, args, out);
      return;
    }
    // The next word may be the program only while this one is a wrapper, an
    // option or assignment after a wrapper, or the user or group a wrapper's
    // -u or -g names.
    const bool carried = is_wrapper(words[k].text) ||
                         (k > 0 && (is_wrapper_option(words[k].text) || takes_user_or_group(words[k - 1].text)));
    if (!carried) return;
  }
}

// A pattern that gives up on a pathological command is taken as found: the
// guard then looks at the targets instead of waving the command through.
bool found(const re::Regex& rx, std::string_view command) {
  re::Match m;
  return rx.exec(command, 0, m) != re::Status::NoMatch;
}

}  // namespace

CommandClass classify_command(std::string_view command) {
  const std::vector<std::size_t> starts = command_starts(command);
  if (found_at(hard_bash(), command, starts) || find_deletes(command, starts)) return CommandClass::Hard;
  if (found(overwrite(), command) || found_at(soft_command(), command, starts)) return CommandClass::Soft;
  return CommandClass::None;
}

std::vector<std::string> command_targets(std::string_view command) {
  std::vector<Operand> found;
  target_pattern().for_each(command, [&](const re::Match& m) {
    const std::string_view p = text::strip(m.group(1));
    if (!p.empty() && p.front() != '-' && p.find('/') != std::string_view::npos) found.push_back({m.start(1), p});
    return true;
  });
  const std::size_t from_rm = found.size();
  for_each_command(command, [&](const std::vector<Word>& words) { wiped_operands(words, found); });
  // Both lists are in text order; together they keep it.
  std::inplace_merge(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(from_rm), found.end(),
                     [](const Operand& a, const Operand& b) { return a.pos < b.pos; });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (const Operand& o : found) out.emplace_back(o.text);
  return out;
}

}  // namespace corvane::bulwark
