// Rust public functions and type declarations, with their fixed 50-line span.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "mapsmith/symbol_describe.hpp"

using corvane::mapsmith::extract_symbols_rs;
using meshlore_test::describe;

namespace {

// Leaves out line numbers and hashes, which the span test checks directly.
std::vector<std::string> describe_all(const std::string& source) {
  return describe(extract_symbols_rs(source, "src/lib.rs"));
}

// `n` lines with `line` at index `at` and filler elsewhere.
std::string file_with(const std::string& line, int at, int n) {
  // Each line gets a line feed, the last one too; the spans below show that this adds no extra
  // line, as 20 lines end at index 19. An index outside 0 to n - 1 gives filler only.
  std::string out;
  for (int i = 0; i < n; ++i) out += (i == at ? line : "// filler") + "\n";
  return out;
}

}  // namespace

// Functions and types follow different rules. A function needs "pub", may carry a restriction such
// as "(crate)" and still counts as exported, and allows only "async" of the qualifiers tried here.
// A type may lack "pub" and is then local, but "pub(crate) struct" is missed. Indented
// declarations are not found, so methods in an impl block yield nothing.
TEST(ExtractRs, DeclarationsFoundAndMissed) {
  struct Case {
    std::string source;
    std::vector<std::string> records;
  } cases[] = {
      {"", {}},
      {"pub fn parse(s: &str) {}\n", {"parse use_case high exported"}},
      {"pub(crate) async fn run() {}\n", {"run use_case high exported"}},
      {"pub (in a::b) fn scoped() {}\n", {"scoped use_case high exported"}},
      {"pub async fn serve() {}\n", {"serve use_case high exported"}},
      {"impl Foo {\n    pub fn new() -> Self {}\n}\n", {}},
      {"fn private() {}\n", {}},
      {"pub const fn c() {}\npub unsafe fn u() {}\npub extern \"C\" fn e() {}\n", {}},
      {"struct Config {\n}\n", {"Config model high local"}},
      {"pub enum Mode {\n}\n", {"Mode model high exported"}},
      {"pub trait Store {\n}\n", {"Store model high exported"}},
      {"pub(crate) struct Inner;\n", {}},
      {"pub unsafe trait Raw {}\nunion U {}\npub type Alias = u8;\n", {}},
      {"mod inner {\n    pub struct Hidden;\n}\n", {}},
      {"pub fn load() {}\npub struct load;\n", {"load use_case high exported"}},
      {"pub fn init() {}\npub fn init() {}\n", {"init use_case high exported"}},
      // Types come after every function, whatever the text order.
      {"pub struct A;\npub fn b() {}\n", {"b use_case high exported", "A model high exported"}},
      // "^" is tied to line feeds: after a lone carriage return nothing begins a line.
      {"pub fn first() {}\rpub fn second() {}\r", {"first use_case high exported"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_all(c.source), c.records) << c.source;
}

TEST(ExtractRs, BlockSpansFiftyLinesCappedAtTheEnd) {
  // The end is the smaller of start + 50 and the last line: 3 + 50 = 53 fits in 200 lines, while
  // starts 0 of 20 and 199 of 200 are cut to 19 and 199.
  struct Case {
    int at, n;
    int64_t start, end;
  } cases[] = {
      {0, 20, 0, 19},
      {3, 200, 3, 53},
      {199, 200, 199, 199},
  };
  for (const auto& c : cases) {
    // The brace is never closed in this text, yet the range is the same: the span comes from the
    // line count, not from matching braces.
    const auto syms = extract_symbols_rs(file_with("pub fn parse() {", c.at, c.n), "src/p.rs");
    ASSERT_EQ(syms.size(), 1u);
    EXPECT_EQ(syms[0].id, "src/p.rs::parse");
    EXPECT_EQ(syms[0].line_start, c.start) << c.at << "/" << c.n;
    EXPECT_EQ(syms[0].line_end, c.end) << c.at << "/" << c.n;
  }
  // A one-line file hashes that line alone.
  const auto one = extract_symbols_rs("pub struct Unit;", "u.rs");
  // Guards the element access below.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].line_end, 0);
  EXPECT_EQ(one[0].body_hash, "135f618b");
}
