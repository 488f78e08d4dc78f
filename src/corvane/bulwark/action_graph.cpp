// Reading the action graph without building it in memory: the log grows with
// the session and is read before every tool call, yet only four members of
// each action matter.
#include "corvane/bulwark/action_graph.hpp"

#include "corvane/bulwark/attention.hpp"
#include "corvane/bulwark/json_input.hpp"

#include "corvane/common/text/text.hpp"

#include <cmath>
#include <limits>

namespace corvane::bulwark {

using nlohmann::ordered_json;

namespace {

// A time stamp as the log may hold it: an integer, a number with a fraction
// (cut toward zero) or a string of digits; absent or false is 0. Nothing when
// it cannot be read as a whole number of seconds.
std::optional<int64_t> read_ts(const ordered_json& v) {
  if (!truthy(v)) return 0;
  switch (v.type()) {
    case ordered_json::value_t::boolean: return 1;
    case ordered_json::value_t::number_integer: return v.get<int64_t>();
    case ordered_json::value_t::number_unsigned: {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
      const double d = std::trunc(v.get<double>());
      if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
      return static_cast<int64_t>(d);
    }
    case ordered_json::value_t::string: {
      std::string_view s = text::strip(v.get_ref<const std::string&>());
      bool negative = false;
      if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
      }
      if (s.empty()) return std::nullopt;
      int64_t n = 0;
      for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n)) return std::nullopt;
      }
      return negative ? -n : n;
    }
    default: return std::nullopt;  // a list or an object with members
  }
}

// Where the reader stands: what the innermost open list or object is.
enum class Frame { Top, Actions, Action, Payload, Ts, Other };

// One action as it is read; a member given twice counts as its last value.
struct Draft {
  std::optional<std::string> kind;
  std::optional<int64_t> ts = 0;
  bool payload_is_object = false;
  std::optional<std::string> file;
};

class ActionReader final : public nlohmann::json_sax<ordered_json> {
 public:
  std::vector<ChatAction> actions;
  bool usable() const { return top_is_object_ && actions_usable_; }

  // Why the document `text`, handed to this reader, gave nothing.
  std::string_view problem(std::string_view text) const {
    if (!is_plain_utf8(text))
      return text::starts_with(text, "\xEF\xBB\xBF") ? "starts with a byte-order mark" : "not UTF-8 text";
    if (syntax_error_at_) {
      // The parser reports the end of the input one past its last byte.
      const bool at_end = *syntax_error_at_ > text.size() && !top_closed_;
      return at_end ? "truncated JSON" : "not valid JSON";
    }
    if (!top_is_object_) return "not a JSON object";
    return "\"actions\" is not a list";
  }

  bool null() override { return scalar(ordered_json()); }
  bool boolean(bool v) override { return scalar(ordered_json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(ordered_json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(ordered_json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(ordered_json(v)); }
  bool string(string_t& v) override {
    // Most strings are members nobody reads: copy only the ones that matter,
    // and never take the reader's own buffer.
    if (stack_.empty()) return false;
    const Frame at = stack_.back();
    if (at == Frame::Action && key_ == "kind") {
      draft_.kind = v;
      return true;
    }
    if (at == Frame::Payload && key_ == "file") {
      draft_.file = v;
      return true;
    }
    if ((at == Frame::Action && (key_ == "ts" || key_ == "payload")) || at == Frame::Top || at == Frame::Ts)
      return scalar(ordered_json(v));
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    key_.assign(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    syntax_error_at_ = position;
    return false;
  }

 private:
  // A scalar where the reader stands.
  bool scalar(const ordered_json& v) {
    if (stack_.empty()) return false;  // the document is not an object
    switch (stack_.back()) {
      case Frame::Top:
        if (key_ == "actions") {
          actions.clear();
          actions_usable_ = v.is_null();  // null reads as no actions, any other scalar as unreadable
        }
        break;
      case Frame::Action:
        if (key_ == "kind") draft_.kind = v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
        if (key_ == "ts") draft_.ts = read_ts(v);
        if (key_ == "payload") {
          draft_.payload_is_object = false;
          draft_.file.reset();
        }
        break;
      case Frame::Payload:
        if (key_ == "file") draft_.file = v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
        break;
      case Frame::Ts: ts_empty_ = false; break;
      case Frame::Actions:
      case Frame::Other: break;
    }
    return true;
  }

  // A list or object opening where the reader stands.
  bool open(bool object) {
    if (stack_.empty()) {
      if (!object) return false;
      top_is_object_ = true;
      stack_.push_back(Frame::Top);
      return true;
    }
    Frame next = Frame::Other;
    switch (stack_.back()) {
      case Frame::Top:
        if (key_ == "actions") {
          actions.clear();
          actions_usable_ = !object;
          if (!object) next = Frame::Actions;
        }
        break;
      case Frame::Actions:
        if (object) {
          draft_ = Draft{};
          next = Frame::Action;
        }
        break;
      case Frame::Action:
        if (key_ == "kind") draft_.kind.reset();
        if (key_ == "ts") {
          ts_empty_ = true;
          next = Frame::Ts;
        }
        if (key_ == "payload") {
          draft_.payload_is_object = object;
          draft_.file.reset();
          if (object) next = Frame::Payload;
        }
        break;
      case Frame::Payload:
        if (key_ == "file") draft_.file.reset();
        break;
      case Frame::Ts: ts_empty_ = false; break;
      case Frame::Other: break;
    }
    stack_.push_back(next);
    return true;
  }

  bool close() {
    const Frame done = stack_.back();
    stack_.pop_back();
    top_closed_ = stack_.empty();
    if (done == Frame::Ts) draft_.ts = ts_empty_ ? std::optional<int64_t>(0) : std::nullopt;
    if (done == Frame::Action) finish_action();
    return true;
  }

  void finish_action() {
    const Draft& d = draft_;
    if (!d.kind || kind_weight(*d.kind) == 0 || !d.payload_is_object || !d.file || d.file->empty() || !d.ts) return;
    actions.push_back({*d.kind, *d.ts, *d.file});
  }

  std::vector<Frame> stack_;
  std::string key_;
  Draft draft_;
  bool ts_empty_ = true;
  bool top_is_object_ = false;
  bool top_closed_ = false;
  bool actions_usable_ = true;  // a document without "actions" has none
  std::optional<std::size_t> syntax_error_at_;
};

}  // namespace

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

std::optional<std::vector<ChatAction>> parse_action_graph(std::string_view text, std::string_view* problem) {
  if (is_blank(text)) return std::vector<ChatAction>{};
  ActionReader reader;
  if (read_strict_json(text, reader) && reader.usable()) return std::move(reader.actions);
  if (problem) *problem = reader.problem(text);
  return std::nullopt;
}

namespace {

std::string log_line(std::string_view cannot, std::string_view path, std::string_view problem) {
  return "bulwark: cannot " + std::string(cannot) + " the action log " + std::string(path) + ": " +
         std::string(problem) + "; remove the file to start a new log\n";
}

}  // namespace

std::string unreadable_log_line(std::string_view path, std::string_view problem) {
  return log_line("read", path, problem);
}

std::string unextendable_log_line(std::string_view path, std::string_view problem) {
  return log_line("extend", path, problem);
}

}  // namespace corvane::bulwark
