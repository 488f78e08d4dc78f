// Patterns tried only where their proposer says they match must find exactly
// what a plain search of the same pattern finds: the same matches, spans and
// groups, in the same order, on snippets that exercise each path of the
// pattern and on random texts made of the pieces those paths are built from.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/line_starts.hpp"

namespace decl = corvane::mapsmith::decl;
namespace re = corvane::re;

namespace {

using Spans = std::vector<std::vector<std::size_t>>;

std::vector<std::size_t> spans_of(const re::Match& m) {
  std::vector<std::size_t> out;
  for (int g = 0; g <= m.group_count(); ++g) {
    out.push_back(m.start(g));
    out.push_back(m.end(g));
  }
  return out;
}

Spans plain(const re::Regex& pattern, std::string_view text) {
  Spans out;
  pattern.for_each(text, [&](const re::Match& m) {
    out.push_back(spans_of(m));
    return true;
  });
  return out;
}

Spans guarded(const re::Regex& pattern, std::string_view text) {
  Spans out;
  decl::for_each_match(pattern, text, [&](const re::Match& m) {
    out.push_back(spans_of(m));
    return true;
  });
  return out;
}

void expect_same_everywhere(std::string_view text) {
  for (const decl::GuardedPattern& g : decl::guarded_patterns()) {
    EXPECT_EQ(guarded(*g.pattern, text), plain(*g.pattern, text)) << g.pattern->pattern() << "\non: " << text;
  }
}

TEST(GuardedPatterns, Snippets) {
  const char* cases[] = {
      // Modifier runs, over one line and over several, ending well or not.
      "open class A\nopen\nopen\ndata class B\n",
      "public\nopen\nfinal class C\npublic\n",
      "internal open\n  fun go()\nopen interfaceX\nopen open object O\n",
      "  public static func f()\n\n   \n  mutating func g()\nclass func h()\n",
      "public\npublic\nstruct S\npublic extension E\n",
      "\xc2\xa0" "func nbsp()\n\xe2\x80\x83" "open class Em\n",
      // Receivers, visibilities and arrow functions in parentheses.
      "func (s *S) Run() {}\nfunc (a\nfunc (b) Go()\nfunc () X\nfunc Plain()\n",
      "pub(crate) fn a()\npub(\npub(super) async fn b()\npub fn c()\npub (in x) fn d()\nfn e()\n",
      "pub(\npub(\n)\nfn late()\npub(a) struct S\npub enum E\ntrait T\n",
      "pub(crate)\n fn split()\npub async fn f()\npub(x) async fn g()\n",
      "export const a = (x) => x\nexport const b = (\nexport let c = async (y) => y\n",
      "export const d = async => 1\nexport const e = function() {}\nexport const f = (\n) =>\n",
      "export const g = (a, b)\n=> 1\nexport const h = ()=>0\n",
      // Java methods with and without type arguments.
      "  List<String> names() {\n  Map<K, V>[] all (\n  a<\n  a<\n  b<c> d(\n",
      "  a<\n  a<;\n  x<y> z(\n  new Foo bar(\n  @Ann a b(\n   int[] z(\n",
      "  A<b>c> d(\n  A<b> c>d e(\n  A<b{> c(\n  A<b;> c(\n  \t\n  q r(",
      "public a <\npublic a <\n>(\npublic List<String> names() {\nprivate static final <T> T id(\n",
      "public static x<y> z(\nprotected synchronized void run() {\npublic class X {\npublic new A b(\n",
      "public default <T> T f(\nprivate static int g(\npublic final static h i(\npublic\n\nvoid j(\n",
      "xpublic a b(\npublic a<b>\nc(\npublic Map<K,V> m (\npublic a<(b> c(\npublic a<b> > c(\n",
      "public static\nfinal\ndefault\nsynchronized\nT<U> v(\n",
      "  a<> b(\n",
      "public a<> b(;",
      "  a<>> c(\npublic a <>c(\n",
  };
  for (const char* text : cases) expect_same_everywhere(text);
}

TEST(GuardedPatterns, RandomTexts) {
  // Pieces every guarded pattern is made of, glued at random.
  const std::vector<std::string> pieces = {
      "open",  "public", "private", "protected", "internal", "data", "final",  "static",   "synchronized",
      "class", "fun",    "func",    "struct",    "object",   "pub",  "fn",     "async",    "export",
      "const", "let",    "=",       "=>",        "(",        ")",    "<",      ">",        "[]",
      ";",     "{",      "a",       "B",         "x1",       " ",    "  ",     "\n",       "\n  ",
      "\t",    "new",    "@",       "default",   "enum",     "trait", "mutating", "\xc2\xa0", "function"};
  std::mt19937 rng(25);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
    expect_same_everywhere(text);
    if (::testing::Test::HasFailure()) return;
  }
}

// A pass that stops early keeps the matches it was given, in order.
TEST(GuardedPatterns, StopsWhenAsked) {
  const std::string text = "pub fn a()\npub(\npub(crate) fn b()\npub fn c()\n";
  std::vector<std::string> names;
  decl::for_each_match(decl::rs_pub_fn, text, [&](const re::Match& m) {
    names.emplace_back(m.group(1));
    return names.size() < 2;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
