// A small command-line parser with the conventions users know from Python
// tools: long options with a value as the next argument or after "=", any
// unambiguous prefix of a long option, short options with attached values,
// "--" ending the options, generated usage and help, "-h"/"--help" exiting 0
// and a bad command line exiting 2 with the usage and one error line on
// standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::cli {

// Thrown by parse(): a bad command line (exit status 2) or a help request (0).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct HelpRequested {
  std::string text;
};

enum class Nargs { One, Optional, ZeroOrMore, OneOrMore };

class Args {
 public:
  bool flag(const std::string& dest) const;
  // The value of an option or single positional; its default when not given.
  const std::optional<std::string>& get(const std::string& dest) const;
  std::string str(const std::string& dest) const { return get(dest).value_or(""); }
  const std::vector<std::string>& list(const std::string& dest) const;
  bool given(const std::string& dest) const { return given_.count(dest) > 0; }

 private:
  friend class ArgParser;
  std::map<std::string, std::optional<std::string>> values_;
  std::map<std::string, std::vector<std::string>> lists_;
  std::map<std::string, bool> flags_;
  std::map<std::string, bool> given_;
};

class ArgParser {
 public:
  ArgParser(std::string prog, std::string description = "");

  // `names` like {"--root"} or {"-b", "--budget"}; dest defaults to the long
  // name without dashes, "-" becoming "_"; metavar defaults to dest in capitals.
  ArgParser& option(std::vector<std::string> names, std::string help, std::optional<std::string> def = std::nullopt,
                    std::string metavar = "", std::vector<std::string> choices = {});
  // An option the program cannot run without: shown unbracketed in the usage,
  // and its absence is a bad command line.
  ArgParser& required_option(std::vector<std::string> names, std::string help, std::string metavar = "",
                             std::vector<std::string> choices = {});
  ArgParser& flag(std::vector<std::string> names, std::string help);
  ArgParser& positional(std::string dest, std::string help, Nargs nargs = Nargs::One,
                        std::optional<std::string> def = std::nullopt);
  // Text printed after the option list in the help.
  ArgParser& epilog(std::string text);

  Args parse(const std::vector<std::string>& argv) const;
  std::string usage() const;
  std::string help() const;
  const std::string& prog() const { return prog_; }

 private:
  struct Spec {
    std::vector<std::string> names;
    std::string dest;
    std::string help;
    std::optional<std::string> def;
    std::string metavar;
    std::vector<std::string> choices;
    bool is_flag = false;
    bool is_positional = false;
    bool required = false;
    Nargs nargs = Nargs::One;
  };
  const Spec* find_long(const std::string& name) const;
  bool is_option_word(const std::string& arg) const;
  std::string invocation(const Spec& s) const;

  std::string prog_;
  std::string description_;
  std::string epilog_;
  std::vector<Spec> specs_;
};

// An integer option as users write it (blanks around, a sign, digits); a
// UsageError naming the option as `shown` otherwise.
int64_t int_option(const Args& args, const std::string& dest, const std::string& shown);

// Runs a program body: a UsageError (from parsing or thrown by the body before
// it does any work) prints the usage and "prog: error: ..." on standard error
// and gives 2; HelpRequested prints the help and gives 0; any
// other exception prints "prog: error: what" and gives 1.
int run_main(const ArgParser& parser, int argc, char** argv, const std::function<int(const Args&)>& body);

}  // namespace corvane::cli
