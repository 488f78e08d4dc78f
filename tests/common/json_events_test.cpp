// The strict JSON reader against nlohmann's strict SAX parser: for each text
// both must accept or refuse it alike and report the same events up to the
// end or the error, from memory and from a file read in pieces of every
// small size (so that pieces end inside strings, escapes, numbers and
// multi-byte characters).
#include "corvane/common/json/json_events.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "support/fixture.hpp"

using namespace corvane::json;

namespace {

using json = nlohmann::json;

std::string show_double(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// What a reading gave: accepted or not, and the events in order.
struct Reading {
  bool accepted = false;
  std::vector<std::string> events;
  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
  *os << (r.accepted ? "accepted:" : "refused:");
  for (const auto& e : r.events) *os << " <" << json(e).dump(-1, ' ', true, json::error_handler_t::replace) << ">";
}

struct NlohmannRecorder : nlohmann::json_sax<json> {
  std::vector<std::string> events;
  bool null() override { return add("null"); }
  bool boolean(bool b) override { return add(b ? "true" : "false"); }
  bool number_integer(number_integer_t n) override { return add("int " + std::to_string(n)); }
  bool number_unsigned(number_unsigned_t n) override { return add("uint " + std::to_string(n)); }
  bool number_float(number_float_t d, const string_t&) override { return add("float " + show_double(d)); }
  bool string(string_t& s) override { return add("string " + s); }
  bool binary(binary_t&) override { return add("binary"); }
  bool start_object(std::size_t) override { return add("{"); }
  bool key(string_t& k) override { return add("key " + k); }
  bool end_object() override { return add("}"); }
  bool start_array(std::size_t) override { return add("["); }
  bool end_array() override { return add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  bool add(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
};

// Records our reader's events; a string's place must hold the string itself.
struct Recorder : JsonIgnoreEvents {
  explicit Recorder(std::string_view whole) : text(whole) {}
  std::string_view text;
  std::vector<std::string> events;
  bool wants_text() const { return true; }
  void null() { events.emplace_back("null"); }
  void boolean(bool b) { events.emplace_back(b ? "true" : "false"); }
  void number_integer(int64_t n) { events.push_back("int " + std::to_string(n)); }
  void number_unsigned(uint64_t n) { events.push_back("uint " + std::to_string(n)); }
  void number_float(double d, std::string_view) { events.push_back("float " + show_double(d)); }
  void string(std::string& s, JsonSpan where) {
    events.push_back("string " + s);
    ASSERT_LE(where.offset + where.length, text.size());
    const json at_place = json::parse(text.substr(where.offset, where.length), nullptr, false);
    EXPECT_TRUE(at_place.is_string() && at_place.get<std::string>() == s) << "string at " << where.offset;
  }
  void key(std::string& k) { events.push_back("key " + k); }
  void start_object() { events.emplace_back("{"); }
  void end_object() { events.emplace_back("}"); }
  void start_array() { events.emplace_back("["); }
  void end_array() { events.emplace_back("]"); }
};

// The same, taking strings as views: those of plain ASCII bytes point into
// the text itself.
struct ViewRecorder : Recorder {
  using Recorder::Recorder;
  void string(std::string_view s, JsonSpan where) {
    std::string copy(s);
    Recorder::string(copy, where);
    const std::string_view raw = text.substr(where.offset + 1, where.length - 2);
    if (raw == s && std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      EXPECT_EQ(s.data(), text.data() + where.offset + 1) << "a string without escapes is a view of the text";
    }
  }
};

Reading by_nlohmann(std::string_view text) {
  NlohmannRecorder r;
  const bool ok = json::sax_parse(text, &r);
  return {ok, std::move(r.events)};
}

Reading by_reader_in_memory(std::string_view text) {
  JsonSource src(text);
  Recorder r(text);
  const bool ok = read_json_events(src, r);
  return {ok, std::move(r.events)};
}

Reading by_reader_from_file(const std::string& path, std::string_view text, std::size_t piece) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  JsonSource src(fd, piece);
  Recorder r(text);
  const bool ok = read_json_events(src, r);
  ::close(fd);
  return {ok, std::move(r.events)};
}

void expect_as_nlohmann(const meshlore_test::TempDir& t, std::string_view text,
                        std::initializer_list<std::size_t> pieces) {
  SCOPED_TRACE(json(std::string(text.substr(0, 200))).dump(-1, ' ', true, json::error_handler_t::replace));
  const Reading expected = by_nlohmann(text);
  EXPECT_EQ(by_reader_in_memory(text), expected);
  JsonSource view_src(text);
  ViewRecorder views(text);
  const bool view_ok = read_json_events(view_src, views);
  EXPECT_EQ((Reading{view_ok, std::move(views.events)}), expected) << "strings taken as views";
  const std::string path = t.write("doc.json", std::string(text));
  for (const std::size_t piece : pieces) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(by_reader_from_file(path, text, piece), expected);
  }
}

// `before`, a NUL byte, then `after`.
std::string with_nul(std::string before, std::string_view after) {
  before += '\0';
  before += after;
  return before;
}

const std::string kTexts[] = {
    // Escapes, either case of hex digits, and what is not an escape.
    R"(["\"", "\\", "\/", "\b", "\f", "\n", "\r", "\t", "\u0041", "\u00e9", "\u00E9", "\uabcd", "\u0000", "\u007F"])",
    R"(["\a"])", R"(["\v"])", R"(["\x41"])", R"(["\'"])", R"(["\U0041"])", R"(["\u12"])", R"(["\u12G4"])",
    R"(["\u 123"])", "[\"\\", "[\"\\u00", "[\"abc",
    // Surrogate pairs, and halves standing alone or paired wrongly.
    R"(["\ud83d\ude00", "\uD83D\uDE00", "\udbff\udfff", "\ud800\udc00"])", R"(["\ud83d"])", R"(["\ud83dx"])",
    R"(["\ud83d\n"])", R"(["\ud83d\u0041"])", R"(["\ude00"])", R"(["\udfff\ud83d"])", R"(["\ud83d\ud83d"])",
    R"(["\ud83d\u"])", R"(["\ud83d\")",
    // Raw control bytes in strings; DEL is allowed.
    "[\"a\x01" "b\"]", "[\"\t\"]", "[\"\x1f\"]", "[\"\x7f\"]", "[\"a\nb\"]", "[\"\r\"]", std::string("[\"\0\"]", 5),
    // UTF-8 in strings: well formed, cut, overlong, surrogate, beyond U+10FFFF.
    "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xC2\x80\"]", "[\"\xC3\"]", "[\"\xC3x\"]",
    "[\"\xC0\x80\"]", "[\"\xC1\xBF\"]", "[\"\xE0\x80\x80\"]", "[\"\xE0\x9F\xBF\"]", "[\"\xED\xA0\x80\"]",
    "[\"\xED\x9F\xBF\"]", "[\"\xF0\x80\x80\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF5\x80\x80\x80\"]", "[\"\xFF\"]",
    "[\"\x80\"]", "[\"\xE2\x82\"]", "[\"\xE2\x82", "[\xC3\xA9]", "\xC2\xA0[]",
    // The same inside long strings, which are scanned sixteen bytes at a time.
    "[\"" + std::string(40, 'a') + "\x01" + std::string(40, 'b') + "\"]",
    "[\"" + std::string(40, 'a') + "\x1f\"]", "[\"" + std::string(40, 'a') + "\xC0\x80\"]",
    "[\"" + std::string(40, 'a') + "\xC3\"]", "[\"" + std::string(33, 'a') + "\\x" + std::string(33, 'b') + "\"]",
    "[\"" + std::string(40, 'a') + "\xC3\xA9\\n\\u00e9\\\"" + std::string(40, 'b') + "\xF0\x9F\x98\x80\"]",
    // Numbers: the grammar, and where each kind of number ends.
    "0", "-0", "-0.0", "0.0", "1", "01", "-01", "00", "1.", "1.5", ".5", "-", "-a", "--1", "+1", "1e", "1e+", "1E-",
    "1e5", "1E-5", "1e+05", "0e0", "2.5E+3", "1.5e", "0x10", "1.0e+", "[1,2]", "[1 2]", "[-5, -0, 0]", "[1.5x]",
    "1e400", "-1e400", "1e-400", "1e308", "1.7976931348623157e308", "1.7976931348623159e308",
    // At the limits of 64-bit integers.
    "9223372036854775807", "9223372036854775808", "-9223372036854775807", "-9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "18446744073709551616", "-18446744073709551616",
    "123456789012345678901234567890", "1" + std::string(400, '0'), "-1" + std::string(400, '0'),
    "0." + std::string(400, '0') + "1",
    // Literals.
    "true", "false", "null", "[true,false,null]", "tru", "nul", "True", "truex", "nulll", "fals", "t",
    // White space: only space, tab, line feed and carriage return.
    " \t\n\r[ \t\n\r1 \t\n\r, \t\n\r{ \t\n\r\"a\" \t\n\r: \t\n\r2 \t\n\r} \t\n\r] \t\n\r", "\f[]", "[]\v", "[\v]",
    "[]\f", "", " ", "\n\n",
    // A NUL byte where a token could start ends the text.
    with_nul("[]", ""), with_nul("[] ", " x\xFF"), with_nul("1", ""), with_nul("true", "]"), with_nul("[1", "]"),
    with_nul("", ""), with_nul("{\"a\"", ":1}"), with_nul("tr", "ue"), with_nul("[\"a", "\"]"),
    // Structure.
    "{", "[", "}", "]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[,1]", "{\"a\" 1}", "{1:2}", "{\"a\":1 \"b\":2}",
    "[}", "{]", "[[]]", "{\"a\":{\"b\":[1,{}]}}", "{\"\":\"\"}", "{\"a\":1,\"a\":2}", "{} x", "{}}", "[] []", "[]]",
    "{\"a\":1}, 2", "\"top\"", "\"top", "[\"a\" \"b\"]", "{\"a\",1}", "{\"a\"::1}", "[1:2]",
    // A byte-order mark before the text, and broken ones.
    "\xEF\xBB\xBF[]", "\xEF\xBB\xBF", "\xEF\xBB\xBF \"x\"", "\xEF\xBB[]", "\xEF[]", " \xEF\xBB\xBF[]", "[]\xEF\xBB\xBF",
    // Comments are not JSON.
    "[]//x", "/*a*/[]", "[1/*a*/]",
};

}  // namespace

TEST(JsonEvents, AcceptsAndReportsWhatNlohmannDoes) {
  meshlore_test::TempDir t;
  for (const std::string& text : kTexts) expect_as_nlohmann(t, text, {1, 2, 3, 7, 1 << 20});
}

TEST(JsonEvents, NestsWithoutLimit) {
  meshlore_test::TempDir t;
  const std::string deep = std::string(100000, '[') + "{\"a\":" + std::string(100000, '[') + "1" +
                           std::string(100000, ']') + "}" + std::string(100000, ']');
  expect_as_nlohmann(t, deep, {4096});
  expect_as_nlohmann(t, deep.substr(0, deep.size() - 1), {4096});
  expect_as_nlohmann(t, std::string(200000, '{'), {4096});
}

TEST(JsonEvents, RandomFragmentsAsNlohmann) {
  // Texts glued from fragments of JSON: mostly broken, some whole, with
  // pieces ending anywhere.
  meshlore_test::TempDir t;
  const std::string fragments[] = {"[", "]", "{", "}", ",", ":", " ", "\n", "\"", "\"a\"", "\"k\":", "\\", "\\u",
                                   "d83d", "de00", "00e9", "\\n", "0", "1", "-", ".", "e", "+", "9", "true", "nul",
                                   "\xC3", "\xA9", "\xE2\x82\xAC", "\x01", "a", "\t", "18446744073709551616"};
  std::mt19937 rng(11);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t i = 0, n = 1 + rng() % 16; i < n; ++i) text += fragments[rng() % std::size(fragments)];
    accepted += by_nlohmann(text).accepted;
    expect_as_nlohmann(t, text, {1, 3});
  }
  EXPECT_GT(accepted, 20);  // the fragments make enough whole texts to matter
}

TEST(JsonEvents, StringsNotWantedAreCheckedButNotKept) {
  // A handler that wants no text still gets each string's place, and a bad
  // string still refuses the text.
  struct Places : JsonIgnoreEvents {
    std::vector<JsonSpan> spans;
    std::vector<std::string> texts;
    void string(std::string& s, JsonSpan where) {
      spans.push_back(where);
      texts.push_back(s);
    }
  };
  const std::string text = "[\"ab\\\"c\", {\"k\": \"\\u00e9\xC3\xA9\"}]";
  JsonSource src(text);
  Places p;
  ASSERT_TRUE(read_json_events(src, p));
  ASSERT_EQ(p.spans.size(), 2u);
  EXPECT_EQ(text.substr(p.spans[0].offset, p.spans[0].length), "\"ab\\\"c\"");
  EXPECT_EQ(text.substr(p.spans[1].offset, p.spans[1].length), "\"\\u00e9\xC3\xA9\"");
  EXPECT_EQ(p.texts, (std::vector<std::string>{"", ""}));
  for (const std::string bad : {"[\"a\\x\"]", "[\"\xC3\"]", "[\"\x01\"]", "[\"\\udc00\"]"}) {
    JsonSource bad_src(bad);
    Places q;
    EXPECT_FALSE(read_json_events(bad_src, q)) << bad;
  }
}

namespace {

struct Fault {
  JsonFault fault;
  uint64_t offset;
  uint64_t value_offset;
};

template <JsonRules R = JsonRules{}>
Fault fault_of(std::string_view text) {
  JsonSource src(text);
  JsonIgnoreEvents h;
  JsonEvents<JsonIgnoreEvents, R> reader(src, h);
  EXPECT_FALSE(reader.parse()) << text;
  return {reader.error().fault, reader.error().offset, reader.error().value_offset};
}

}  // namespace

// Callers word their own messages from what went wrong, where, and where the
// value being read began.
TEST(JsonEvents, FaultsSayWhatAndWhere) {
  const std::string long_run(40, 'a');
  const struct {
    std::string text;
    JsonFault fault;
    uint64_t offset, value_offset;
  } cases[] = {
      {"", JsonFault::ExpectedValue, 0, 0},
      {"[1, }", JsonFault::ExpectedValue, 4, 4},
      {"[1, tru]", JsonFault::BadScalar, 7, 4},
      {"[1, -x]", JsonFault::BadScalar, 5, 4},
      {"[1, 1e400]", JsonFault::BadScalar, 9, 4},
      {"[\"ab", JsonFault::UnterminatedString, 4, 1},
      {"[\"" + long_run + "\\", JsonFault::UnterminatedString, 43, 1},
      {"[\"a\x01\"]", JsonFault::ControlInString, 3, 1},
      {"[\"" + long_run + "\x1f\"]", JsonFault::ControlInString, 42, 1},
      {"[\"a\\q\"]", JsonFault::BadEscape, 4, 1},
      {"[\"a\\u12\"]", JsonFault::BadUnicodeEscape, 4, 1},
      {"[\"a\\u12", JsonFault::BadUnicodeEscape, 4, 1},
      {"[\"\\ud800\\u12\"]", JsonFault::BadUnicodeEscape, 9, 1},
      // A lone half marks the string; a fault further on is the one told.
      {"[1, \"x\\ud800y\"]", JsonFault::BadSurrogate, 14, 4},
      {"[1, \"x\\udc00y\\q\"]", JsonFault::BadEscape, 14, 4},
      {"{\"\\ud800\": 1}", JsonFault::BadSurrogate, 9, 1},
      {"[\"\xC3x\"]", JsonFault::BadUtf8, 4, 1},
      {"{1: 2}", JsonFault::ExpectedKey, 1, 0},
      {"{\"a\" 1}", JsonFault::ExpectedColon, 5, 0},
      {"{\"a\": 1 \"b\"}", JsonFault::ExpectedObjectEnd, 8, 6},
      {"[[1] x]", JsonFault::ExpectedListEnd, 5, 2},
      {"[] x", JsonFault::ExtraText, 3, 0},
  };
  for (const auto& c : cases) {
    const Fault f = fault_of(c.text);
    EXPECT_EQ(f.fault, c.fault) << c.text;
    EXPECT_EQ(f.offset, c.offset) << c.text;
    EXPECT_EQ(f.value_offset, c.value_offset) << c.text;
  }
}

template <JsonRules R>
bool accepts(std::string_view text, bool want_text) {
  struct Wants : JsonIgnoreEvents {
    bool want = false;
    bool wants_text() const { return want; }
  } h;
  h.want = want_text;
  JsonSource src(text);
  return read_json_events<R>(src, h);
}

// Formats read by other rules than nlohmann's keep them.
TEST(JsonEvents, RulesOfOtherFormats) {
  constexpr JsonRules kLibrary{};
  constexpr JsonRules kStrict{.skip_bom = false, .nul_ends_text = false};
  constexpr JsonRules kLoose{.check_utf8 = false, .check_skipped_surrogates = false};
  EXPECT_TRUE(accepts<kLibrary>("\xEF\xBB\xBF[]", false));
  EXPECT_FALSE(accepts<kStrict>("\xEF\xBB\xBF[]", false));
  EXPECT_TRUE(accepts<kLibrary>(with_nul("[]", "x"), false));
  EXPECT_FALSE(accepts<kStrict>(with_nul("[]", "x"), false));
  EXPECT_FALSE(accepts<kLibrary>("[\"\xFF\"]", false));
  EXPECT_TRUE(accepts<kLoose>("[\"\xFF\"]", false));
  // Skipped strings have only their escapes' syntax checked; kept ones pair.
  EXPECT_FALSE(accepts<kLibrary>("[\"\\ud800\"]", false));
  EXPECT_TRUE(accepts<kLoose>("[\"\\ud800\", \"\\udc00\\ud800\"]", false));
  EXPECT_FALSE(accepts<kLoose>("[\"\\ud800\"]", true));
  EXPECT_FALSE(accepts<kLoose>("[\"\\ud800\\u12\"]", false));
}

// A handler learns where each value begins before it is read, and stops the
// reading by answering false.
TEST(JsonEvents, HandlerStopsAndIsToldWhereValuesBegin) {
  struct FirstKey : JsonIgnoreEvents {
    std::vector<uint64_t> begins;
    std::string first;
    bool begin_value(uint64_t at) {
      begins.push_back(at);
      return true;
    }
    bool key(std::string& k) {
      first = k;
      return false;
    }
  };
  const std::string text = " [ 1, \"a\", {\"k\": 2, \"z\": 3}]";
  JsonSource src(text);
  FirstKey h;
  JsonEvents<FirstKey> reader(src, h);
  EXPECT_FALSE(reader.parse());
  EXPECT_EQ(reader.error().fault, JsonFault::Stopped);
  EXPECT_EQ(h.first, "k");
  EXPECT_EQ(h.begins, (std::vector<uint64_t>{1, 3, 6, 11}));
}
