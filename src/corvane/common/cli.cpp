/*
 * Turns a command line into named values in two steps: declaration calls collect specs in order,
 * then parse() checks the words against them and fills an Args. Parsing first sorts words into
 * options and runs of positionals, then hands the runs to the declared positionals, and last
 * reports what is missing or unknown. Bad input leaves by UsageError and a help request by
 * HelpRequested, which run_main() turns into output and an exit status. Usage and help text are
 * built from the same specs, so declaration order shapes both the parsing and the text.
 */
#include "corvane/common/cli.hpp"

#include <algorithm>
#include <iostream>

namespace corvane::cli {

namespace {

// get() and list() return references, so the answer for a name with no entry must be an object
// that outlives the call.
const std::optional<std::string> kNone;
const std::vector<std::string> kEmpty;

// Tells a value such as "-5", "-.5" or "-5." from an option. A lone "-", "-." , "-1.2.3" and
// "-1e3" do not pass: at least one digit, at most one dot and nothing else may follow the dash.
bool looks_like_negative_number(const std::string& s) {
  if (s.size() < 2 || s[0] != '-') return false;
  bool digit = false, dot = false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digit = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}

// An option's names as errors show them: "-b/--budget".
std::string slash_joined(const std::vector<std::string>& names) {
  std::string all;
  for (std::size_t k = 0; k < names.size(); ++k) all += (k ? "/" : "") + names[k];
  return all;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

bool Args::flag(const std::string& dest) const {
  const auto it = flags_.find(dest);
  return it != flags_.end() && it->second;
}

// An undeclared name and an option with neither a value nor a default both give an empty optional.
// The reference points into this Args, or at kNone, and must not outlive it.
const std::optional<std::string>& Args::get(const std::string& dest) const {
  const auto it = values_.find(dest);
  return it == values_.end() ? kNone : it->second;
}

const std::vector<std::string>& Args::list(const std::string& dest) const {
  const auto it = lists_.find(dest);
  return it == lists_.end() ? kEmpty : it->second;
}

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {}

// Picks the first name starting with "--", else the first name: {"-b", "--dry-run"} gives
// "dry_run". The list must not be empty, and the chosen name needs a character other than a dash,
// or substr() throws.
static std::string dest_of(const std::vector<std::string>& names) {
  std::string best = names.front();
  for (const auto& n : names)
    if (n.rfind("--", 0) == 0) {
      best = n;
      break;
    }
  std::string d = best.substr(best.find_first_not_of('-'));
  std::replace(d.begin(), d.end(), '-', '_');
  return d;
}

ArgParser& ArgParser::option(std::vector<std::string> names, std::string help, std::optional<std::string> def,
                             std::string metavar, std::vector<std::string> choices) {
  Spec s;
  // The dest is worked out before the names are moved away, and the default metavar below is in
  // turn made from the dest.
  s.dest = dest_of(names);
  s.names = std::move(names);
  s.help = std::move(help);
  s.def = std::move(def);
  s.metavar = metavar.empty() ? upper(s.dest) : std::move(metavar);
  s.choices = std::move(choices);
  specs_.push_back(std::move(s));
  return *this;
}

ArgParser& ArgParser::required_option(std::vector<std::string> names, std::string help, std::string metavar,
                                      std::vector<std::string> choices) {
  option(std::move(names), std::move(help), std::nullopt, std::move(metavar), std::move(choices));
  // option() has just appended this spec, so back() is the one to mark.
  specs_.back().required = true;
  return *this;
}

ArgParser& ArgParser::flag(std::vector<std::string> names, std::string help) {
  Spec s;
  s.dest = dest_of(names);
  s.names = std::move(names);
  s.help = std::move(help);
  s.is_flag = true;
  specs_.push_back(std::move(s));
  return *this;
}

ArgParser& ArgParser::positional(std::string dest, std::string help, Nargs nargs, std::optional<std::string> def) {
  Spec s;
  // Copied here and moved on the next line; the other order would leave the dest without its text.
  s.dest = dest;
  s.metavar = std::move(dest);
  s.help = std::move(help);
  s.is_positional = true;
  s.nargs = nargs;
  s.def = std::move(def);
  specs_.push_back(std::move(s));
  return *this;
}

ArgParser& ArgParser::epilog(std::string text) {
  epilog_ = std::move(text);
  return *this;
}

// Whether a command-line word is read as an option: it begins with "-" and is
// not a lone "-" or a negative number; a word holding a blank is a value
// unless it names an option before an "=".
bool ArgParser::is_option_word(const std::string& arg) const {
  if (arg.size() < 2 || arg[0] != '-' || looks_like_negative_number(arg)) return false;
  if (arg.find(' ') == std::string::npos) return true;
  const std::size_t eq = arg.find('=');
  // With a blank in the word, just the part before "=" is tested: "--msg=a b" is an option if some
  // declared name begins with "--msg", while "-x y" is a value. Whether that prefix is ambiguous
  // is left to find_long().
  if (eq == std::string::npos || arg.rfind("--", 0) != 0) return false;
  const std::string name = arg.substr(0, eq);
  for (const auto& s : specs_)
    for (const auto& n : s.names)
      if (n.rfind(name, 0) == 0) return true;
  return false;
}

// Gives the spec for an exact name or an unambiguous prefix, and null for an unknown name, which
// parse() collects. It throws when several names fit or when the prefix can mean help alone.
const ArgParser::Spec* ArgParser::find_long(const std::string& name) const {
  // Exact names go first, so "--out" stays usable when "--output" is declared as well.
  for (const auto& s : specs_)
    for (const auto& n : s.names)
      if (n == name) return &s;
  if (name.rfind("--", 0) != 0) return nullptr;
  std::vector<std::pair<const Spec*, std::string>> hits;
  for (const auto& s : specs_)
    for (const auto& n : s.names)
      if (n.rfind("--", 0) == 0 && n.rfind(name, 0) == 0) hits.emplace_back(&s, n);
  // Help has no spec, so a null pointer stands for it among the hits. It competes like a declared
  // name: with "--header" declared, "--he" is ambiguous rather than a help request.
  if (name == "--help" || std::string("--help").rfind(name, 0) == 0) hits.emplace_back(nullptr, "--help");
  if (hits.size() > 1) {
    std::string all;
    for (std::size_t i = 0; i < hits.size(); ++i) all += (i ? ", " : "") + hits[i].second;
    throw UsageError("ambiguous option: " + name + " could match " + all);
  }
  if (hits.size() == 1 && hits[0].first == nullptr) throw HelpRequested{help()};
  return hits.empty() ? nullptr : hits[0].first;
}

Args ArgParser::parse(const std::vector<std::string>& argv) const {
  Args a;
  // Each declared dest gets its entry up front, so an absent option reads as its default. given_
  // is left empty, which is how a default is told from a value the user typed.
  for (const auto& s : specs_) {
    if (s.is_flag) a.flags_[s.dest] = false;
    else if (s.is_positional && (s.nargs == Nargs::ZeroOrMore || s.nargs == Nargs::OneOrMore)) a.lists_[s.dest] = {};
    else a.values_[s.dest] = s.def;
  }
  // Positional words come in runs between options; a list positional takes
  // the rest of one run only, so words on both sides of an option are an error.
  std::vector<std::vector<std::string>> runs;
  bool in_run = false;
  std::vector<std::string> unknown;
  bool options_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The first "--" is dropped without ending the current run, so "a -- b" is one run of two
    // words. A later "--" is an ordinary positional.
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (options_done || !is_option_word(arg)) {
      if (!in_run) runs.emplace_back();
      in_run = true;
      runs.back().push_back(arg);
      continue;
    }
    in_run = false;
    // Help is given as soon as it is met, before missing or unknown arguments are reported; a
    // UsageError from an earlier word still comes first.
    if (arg == "-h" || arg == "--help") throw HelpRequested{help()};
    std::string name = arg;
    std::optional<std::string> attached;
    const Spec* spec = nullptr;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        attached = arg.substr(eq + 1);
      }
      spec = find_long(name);
    } else {
      // Short option: "-b" alone, or "-b4000" with the value attached.
      name = arg.substr(0, 2);
      for (const auto& s : specs_)
        for (const auto& n : s.names)
          if (n == name) spec = &s;
      // Both "-b4000" and "-b=4000" attach "4000".
      if (arg.size() > 2) attached = arg[2] == '=' ? arg.substr(3) : arg.substr(2);
      // Flags cannot be bundled: with "-v" a flag, "-vx" is reported whole as unknown instead of
      // being split.
      if (spec && spec->is_flag && attached) spec = nullptr;
      if (!spec) {
        // A long option written with one dash is not supported; report it.
        unknown.push_back(arg);
        continue;
      }
    }
    if (!spec) {
      unknown.push_back(arg);
      continue;
    }
    const std::string shown = spec->names.back();
    a.given_[spec->dest] = true;
    if (spec->is_flag) {
      if (attached) throw UsageError("argument " + shown + ": ignored explicit argument '" + *attached + "'");
      a.flags_[spec->dest] = true;
      continue;
    }
    std::string value;
    if (attached) {
      value = *attached;
    } else {
      // A word starting with "-" is refused as a separate value, "--" included and even with a
      // blank inside, unless it is a lone "-" or a negative number. Such a value can still be
      // attached with "=".
      const bool next_ok =
          i + 1 < argv.size() &&
          !(argv[i + 1].size() > 1 && argv[i + 1][0] == '-' && !looks_like_negative_number(argv[i + 1]));
      if (!next_ok) throw UsageError("argument " + slash_joined(spec->names) + ": expected one argument");
      // Moving the index past the value keeps the loop from reading it again as a positional.
      value = argv[++i];
    }
    // Checks what the user typed; a default is stored above without passing through here.
    if (!spec->choices.empty() && std::find(spec->choices.begin(), spec->choices.end(), value) == spec->choices.end()) {
      std::string all;
      for (std::size_t k = 0; k < spec->choices.size(); ++k) all += (k ? ", " : "") + ("'" + spec->choices[k] + "'");
      throw UsageError("argument " + shown + ": invalid choice: '" + value + "' (choose from " + all + ")");
    }
    // A repeated option overwrites its earlier value, so the last one counts.
    a.values_[spec->dest] = value;
  }
  // Hand out positionals in declaration order, run by run.
  std::vector<const Spec*> pos_specs;
  for (const auto& s : specs_)
    if (s.is_positional) pos_specs.push_back(&s);
  std::size_t next_spec = 0;
  for (const auto& run : runs) {
    std::size_t w = 0;
    // A required positional with no word left stops the loop and waits for the next run, while an
    // optional or list one that needs no word is passed over for good. With SRC required and DST
    // optional, "x --opt 1 y" gives SRC "x", settles DST on its default in the first run and
    // leaves "y" unknown.
    while (next_spec < pos_specs.size()) {
      const Spec& s = *pos_specs[next_spec];
      const bool more = w < run.size();
      if ((s.nargs == Nargs::One || s.nargs == Nargs::OneOrMore) && !more) break;
      if (s.nargs == Nargs::One || s.nargs == Nargs::Optional) {
        if (more) {
          a.values_[s.dest] = run[w++];
          a.given_[s.dest] = true;
        }
      } else {
        // A list takes the rest of the run, so a required positional declared after it can be
        // filled from a later run alone.
        for (; w < run.size(); ++w) a.lists_[s.dest].push_back(run[w]);
        if (!a.lists_[s.dest].empty()) a.given_[s.dest] = true;
      }
      ++next_spec;
    }
    for (; w < run.size(); ++w) unknown.push_back(run[w]);
  }
  // Everything missing is named at once, in the order the parser declares it.
  std::vector<std::string> missing;
  std::size_t pos_index = 0;
  for (const auto& s : specs_) {
    if (s.required && !a.given(s.dest)) missing.push_back(slash_joined(s.names));
    if (!s.is_positional) continue;
    // pos_index counts positionals in the order pos_specs holds them, so an index at or past
    // next_spec means the handing out never got beyond that one.
    const bool unfilled = pos_index++ >= next_spec;
    if (unfilled && (s.nargs == Nargs::One || s.nargs == Nargs::OneOrMore)) missing.push_back(s.dest);
  }
  // Missing arguments are reported before unknown ones, so a command line with both faults names
  // the missing ones.
  if (!missing.empty()) {
    std::string all;
    for (std::size_t k = 0; k < missing.size(); ++k) all += (k ? ", " : "") + missing[k];
    throw UsageError("the following arguments are required: " + all);
  }
  if (!unknown.empty()) {
    // Unknown options were gathered in the first pass and surplus positionals later, so "x --bad"
    // with no positionals declared is shown as "--bad x".
    std::string all;
    for (std::size_t k = 0; k < unknown.size(); ++k) all += (k ? " " : "") + unknown[k];
    throw UsageError("unrecognized arguments: " + all);
  }
  return a;
}

// Repeats the metavar after each name, as in "-b BUDGET, --budget BUDGET"; a flag shows its names
// alone.
std::string ArgParser::invocation(const Spec& s) const {
  if (s.is_positional) return s.metavar;
  std::string out;
  for (std::size_t k = 0; k < s.names.size(); ++k) {
    if (k) out += ", ";
    out += s.names[k];
    if (!s.is_flag) out += " " + s.metavar;
  }
  return out;
}

// Two passes put the options ahead of the positionals, whatever order they were declared in.
std::string ArgParser::usage() const {
  std::string out = "usage: " + prog_ + " [-h]";
  for (const auto& s : specs_) {
    if (s.is_positional) continue;
    const std::string shown = s.names.front() + (s.is_flag ? "" : " " + s.metavar);
    out += s.required ? " " + shown : " [" + shown + "]";
  }
  for (const auto& s : specs_) {
    if (!s.is_positional) continue;
    switch (s.nargs) {
      case Nargs::One: out += " " + s.metavar; break;
      case Nargs::Optional: out += " [" + s.metavar + "]"; break;
      case Nargs::ZeroOrMore: out += " [" + s.metavar + " ...]"; break;
      case Nargs::OneOrMore: out += " " + s.metavar + " [" + s.metavar + " ...]"; break;
    }
  }
  return out + "\n";
}

std::string ArgParser::help() const {
  std::vector<std::pair<std::string, std::string>> pos_rows, opt_rows;
  opt_rows.emplace_back("-h, --help", "show this help message and exit");
  for (const auto& s : specs_) (s.is_positional ? pos_rows : opt_rows).emplace_back(invocation(s), s.help);
  std::size_t widest = 0;
  for (const auto* rows : {&pos_rows, &opt_rows})
    for (const auto& r : *rows) widest = std::max(widest, r.first.size() + 2);
  // The text column follows the widest entry but stops at 24. If "-h, --help" is the widest, 10
  // characters plus the indent of 2 and a gap of 2 put it at 14; an entry of 30 would ask for 34
  // and gets 24.
  const std::size_t help_pos = std::min<std::size_t>(widest + 2, 24);
  auto section = [&](const std::string& title, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string out = "\n" + title + ":\n";
    for (const auto& [inv, text] : rows) {
      std::string line = "  " + inv;
      if (text.empty()) {
        out += line + "\n";
      } else if (line.size() + 2 <= help_pos) {
        out += line + std::string(help_pos - line.size(), ' ') + text + "\n";
      } else {
        // With less than two blanks left before the column, the text moves to its own line, still
        // starting at the column.
        out += line + "\n" + std::string(help_pos, ' ') + text + "\n";
      }
    }
    return out;
  };
  std::string out = usage();
  if (!description_.empty()) out += "\n" + description_ + "\n";
  if (!pos_rows.empty()) out += section("positional arguments", pos_rows);
  out += section("options", opt_rows);
  if (!epilog_.empty()) out += "\n" + epilog_ + "\n";
  return out;
}

int64_t int_option(const Args& args, const std::string& dest, const std::string& shown) {
  // An option with neither value nor default reads as an empty string here and so ends in the
  // UsageError below.
  const std::string raw = args.str(dest);
  std::size_t i = 0, end = raw.size();
  while (i < end && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  while (end > i && (raw[end - 1] == ' ' || raw[end - 1] == '\t')) --end;
  const std::string s = raw.substr(i, end - i);
  std::size_t used = 0;
  int64_t v = 0;
  // stoll() skips leading white space of its own and ignores trailing text, so the characters are
  // checked first.
  bool ok = !s.empty() && s.find_first_not_of("+-0123456789") == std::string::npos;
  if (ok) {
    try {
      v = std::stoll(s, &used);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // "1-2" passes the character check, but stoll() stops after one of its three characters and the
  // length test refuses it. A number too large for the type throws and ends here too. The message
  // quotes the text untrimmed.
  if (!ok || used != s.size()) throw UsageError("argument " + shown + ": invalid int value: '" + raw + "'");
  return v;
}

int run_main(const ArgParser& parser, int argc, char** argv, const std::function<int(const Args&)>& body) {
  try {
    // Skips the program name; an argc of 0 gives an empty list instead of a range that starts past
    // its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Args parsed;
    // Help is caught around parse() alone. HelpRequested is not a std::exception, so one thrown by
    // the body would reach the catch-all and give 1.
    try {
      parsed = parser.parse(args);
    } catch (const HelpRequested& h) {
      std::cout << h.text << std::flush;
      return 0;
    }
    // UsageError derives from std::runtime_error, so its handler must stay ahead of the
    // std::exception one, or a bad command line would give 1 without the usage.
    return body(parsed);
  } catch (const UsageError& e) {
    // Also from the body, which checks what the parser cannot (number values).
    std::cout.flush();
    std::cerr << parser.usage() << parser.prog() << ": error: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // Flushing first puts output already produced ahead of the error line when both streams go to
    // the same place.
    std::cout.flush();
    std::cerr << parser.prog() << ": error: " << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cout.flush();
    std::cerr << parser.prog() << ": error: unexpected failure\n";
    return 1;
  }
}

}  // namespace corvane::cli
