/*
 * Runs the guard or the recorder as a process, tying arguments, environment, standard input and
 * the clock to the exit status and output streams. main settles help first, then the off switch,
 * and reads the event after both, so neither waits for input. The event then goes to record_event
 * or run_hook with the current time. Failures on the way are thrown up to main, which turns them
 * into status 0.
 */
#include "corvane/bulwark/program.hpp"

#include "corvane/bulwark/hook.hpp"
#include "corvane/bulwark/record.hpp"
#include "corvane/common/cli.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace corvane::bulwark {

namespace {

constexpr std::string_view kDescription =
    "Claude Code's PreToolUse hook: reads one tool-call event as JSON on standard input and answers by\n"
    "exit status, 0 allow, 1 warn (the warning is shown while the call goes ahead), 2 block (the only\n"
    "status that stops the call), with the reason on standard output. It looks at writes, edits and\n"
    "shell commands that delete or overwrite files, and complains only about files the assistant has\n"
    "recently read or edited much, according to the project's .meshlore/chat_action_graph.json; an\n"
    "irreversible command (rm -rf, find -delete, truncate, shred, dd, ...) over a file edited twice or\n"
    "more is blocked.";

constexpr std::string_view kRegistration =
    "Register both hooks in .claude/settings.json (bulwark by its full path when it is not on the\n"
    "command path):\n"
    "\n"
    "  {\n"
    "    \"hooks\": {\n"
    "      \"PreToolUse\": [\n"
    "        {\"matcher\": \"Write|Edit|NotebookEdit|Bash\",\n"
    "         \"hooks\": [{\"type\": \"command\", \"command\": \"bulwark\"}]}\n"
    "      ],\n"
    "      \"PostToolUse\": [\n"
    "        {\"matcher\": \"Read|Write|Edit|MultiEdit|NotebookEdit\",\n"
    "         \"hooks\": [{\"type\": \"command\", \"command\": \"bulwark --record\"}]}\n"
    "      ]\n"
    "    }\n"
    "  }\n"
    "\n"
    "environment:\n"
    "  KX_BULWARK=0  switches both off\n"
    "  KX_DATA_DIR   the folder of chat_action_graph.json (default: .meshlore in the event's \"cwd\";\n"
    "                the guard takes the nearest one above the targeted files or that folder)";

// Keeps an unset variable (nothing) apart from one set to the empty string.
std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

// Returns at end of input. An interrupted read is tried again, and any other error throws, which
// main answers with status 0.
std::optional<std::string> read_at_most(int fd, std::size_t limit) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // What is held never exceeds the limit, so the subtraction cannot wrap. With a limit of 10
      // and 8 bytes held, a chunk of 2 still fits and one of 3 gives nothing.
      if (static_cast<std::size_t>(n) > limit - out.size()) return std::nullopt;
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw std::runtime_error("cannot read the event");
    }
  }
}

namespace {

// One write may take just part of the text, so the loop drops what was taken and goes on. Empty
// text writes nothing.
void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed stream takes no message; the status still answers
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string help_text() {
  cli::ArgParser parser("bulwark", std::string(kDescription));
  parser.flag({"--record"}, "run as the PostToolUse hook: record the finished call's read or edit (status 0)");
  parser.epilog(std::string(kRegistration));
  return parser.help();
}

int main(int argc, char** argv) {
  try {
    // Without this, writing to a pipe whose reader has gone would kill the process by signal, and
    // the exit status would be lost.
    std::signal(SIGPIPE, SIG_IGN);
    // Other arguments are not looked at: the hook's command line is the
    // user's settings, and a word too many must not switch the guard off.
    bool record = false;
    // Help wins wherever it stands, even after --record.
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "-h" || arg == "--help") {
        write_all(STDOUT_FILENO, help_text());
        return 0;
      }
      record = record || arg == "--record";
    }
    const HookEnv env{getenv_opt("KX_BULWARK"), getenv_opt("KX_DATA_DIR")};
    if (switched_off(env)) return 0;
    const std::optional<std::string> event = read_at_most(STDIN_FILENO);
    if (!event) return 0;
    const auto now = static_cast<int64_t>(std::time(nullptr));
    if (record) {
      // The recorder's complaint goes to standard error alone, and the status stays 0 because the
      // call has already finished.
      write_all(STDERR_FILENO, record_event(*event, env, now));
      return 0;
    }
    const HookAnswer answer = run_hook(*event, env, now);
    if (answer.status != 0) {
      // Standard output as the hook protocol has it; standard error is where
      // the assistant's tool takes a block's reason from.
      write_all(STDOUT_FILENO, answer.message);
      write_all(STDERR_FILENO, answer.message);
    }
    // Written whatever the status, since an unreadable log comes with status 0 and would otherwise
    // go unnoticed.
    write_all(STDERR_FILENO, answer.note);
    return answer.status;
  } catch (...) {
    return 0;  // the guard must never stand in the assistant's way by failing
  }
}

}  // namespace corvane::bulwark
