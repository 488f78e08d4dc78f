// The keyword and summary patterns are tried only where a proposer says a
// match may start. Each pairing must find exactly what a plain search of the
// same pattern finds: the same matches, spans and groups, in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "extract_cases.hpp"
#include "support/regex_extraction.hpp"

namespace decl = corvane::mapsmith::decl;
namespace re = corvane::re;

namespace {

// Every match as its group spans, npos for a group that did not take part.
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

template <typename Starts>
Spans proposed(const re::Regex& pattern, std::string_view text, Starts starts) {
  Spans out;
  decl::for_each_at_starts(pattern, text, starts, [&](const re::Match& m) {
    out.push_back(spans_of(m));
    return true;
  });
  return out;
}

// The matches of one walk over shared heads, the first `limit` of them.
Spans walk(decl::CHeads& shared, decl::CHeads::Tail tail, std::size_t limit = SIZE_MAX) {
  Spans out;
  const std::string_view text = shared.text();
  shared.for_each(tail, [&](const decl::CHeads::Match& m) {
    const auto name_start = static_cast<std::size_t>(m.name.data() - text.data());
    out.push_back({m.start, m.end, name_start, name_start + m.name.size()});
    return out.size() < limit;
  });
  return out;
}

Spans heads(std::string_view text, decl::CHeadStarts::Tail tail) {
  Spans out;
  decl::for_each_c_head(text, tail, [&](const decl::CHeadStarts::Match& m) {
    const auto name_start = static_cast<std::size_t>(m.name.data() - text.data());
    out.push_back({m.start, m.end, name_start, name_start + m.name.size()});
    return true;
  });
  return out;
}

Spans first(Spans spans, std::size_t count) {
  if (spans.size() > count) spans.resize(count);
  return spans;
}

// A file's type names and heads serve its summary (which stops early), then
// its keywords, then its symbols: each walk must find what its own plain
// search finds.
void expect_same_shared(const std::string& text) {
  using Tail = decl::CHeads::Tail;
  const Spans brace = plain(decl::c_func_names, text);
  const Spans line_end = plain(decl::c_func_head, text);
  std::vector<std::string_view> type_names, found_names;
  decl::c_type_decl.for_each(text, [&](const re::Match& m) {
    type_names.push_back(m.group(1));
    return true;
  });
  decl::CTypeNames names(text);
  for (int round = 0; round < 2; ++round) {
    found_names.clear();
    names.for_each([&](std::string_view name) {
      found_names.push_back(name);
      return true;
    });
    EXPECT_EQ(found_names, type_names) << "type names in [" << text << "]";
  }
  decl::CHeads shared(text);
  EXPECT_EQ(walk(shared, Tail::Brace, 2), first(brace, 2)) << "first heads to a brace in [" << text << "]";
  EXPECT_EQ(walk(shared, Tail::LineEnd, 3), first(line_end, 3)) << "first heads to a line end in [" << text << "]";
  EXPECT_EQ(walk(shared, Tail::LineEnd), line_end) << "heads to a line end in [" << text << "]";
  EXPECT_EQ(walk(shared, Tail::Brace), brace) << "heads to a brace in [" << text << "]";
}

// Runs every pattern with its proposer over `text` and compares.
void expect_same(const std::string& text) {
  using Tail = decl::CHeadStarts::Tail;
  EXPECT_EQ(proposed(decl::c_type_decl, text, decl::c_type_decl_start), plain(decl::c_type_decl, text))
      << "c_type_decl on [" << text << "]";
  EXPECT_EQ(proposed(decl::c_func_head, text, decl::CHeadStarts(Tail::LineEnd)), plain(decl::c_func_head, text))
      << "c_func_head on [" << text << "]";
  EXPECT_EQ(proposed(decl::c_func_names, text, decl::CHeadStarts(Tail::Brace)), plain(decl::c_func_names, text))
      << "c_func_names on [" << text << "]";
  EXPECT_EQ(heads(text, Tail::LineEnd), plain(decl::c_func_head, text)) << "c_func_head matched on [" << text << "]";
  EXPECT_EQ(heads(text, Tail::Brace), plain(decl::c_func_names, text)) << "c_func_names matched on [" << text << "]";
  expect_same_shared(text);
  EXPECT_EQ(proposed(decl::route_pat, text, decl::PivotStarts(decl::route_call.shape)), plain(decl::route_pat, text))
      << "route_pat on [" << text << "]";
  EXPECT_EQ(proposed(decl::http_call, text, decl::PivotStarts(decl::http_client_call.shape)),
            plain(decl::http_call, text))
      << "http_call on [" << text << "]";
}

TEST(MatchStarts, TrickySnippets) {
  const std::vector<std::string> cases = {
      "",
      "\n",
      "struct foo {\n",
      "structure x;\nunion\tU;\nnamespace  ns {\nclass C : public B {\nenum E { A };\n",
      "  struct indented;\n\nstruct\n  split;\nstruct",
      // Function heads: definitions, prototypes, calls, control words,
      // pointers, templates, heads spread over lines, a head at the very end.
      "static int foo(void)\n{\n\treturn 0;\n}\n",
      "int proto(int a);\nint\nsplit_head (int a,\n\t   int b)\n{\n}\n",
      "\t\tif (x)\n\t\t\tfoo(bar);\n\tfoo(a,\n\t    b);\n",
      "char *name(void)\n{\n}\nconst char * name2 (void) {}\n",
      "std::vector<int> ns::Klass::method(int x) const {\n",
      "a::b c(\n", "x y(", "x  (", " y(", "y(", "\ty(\n", "x\ny(\n{", "x 9y(\n{", "x _y(\n{",
      "x y (\n;\n{", "x y( ; {", "x y( { ;", "x\n\n\n  y\n\n(\n\n",
      "#define X(a) a\nint f(x) { }\n",
      // Names of sixteen bytes and more, some reaching the start of the text,
      // with digits, capitals and bytes either side of the letters.
      "abcdefghijklmnop(x)\n{", " abcdefghijklmnop(x)\n{", "int abcdefghijklmnopq(x)\n{",
      "static int a_very_long_function_name_of_forty_ch(void)\n{\n", "int 0123456789abcdef_(x)\n{",
      "é abcdefghijklmnopqrstuvwxyzABCDEFGHIJ(x)\n{", "int @ABCDEFGHIJKLMNOPQRSTUVWXYZ[`az{(x)\n{",
      "int x/0123456789:;_^(x)\n{", "int x\x7f" "abcdefghijklmnopqrst(x)\n{",
      // Non-ASCII letters and spaces around the name.
      "int é(void)\n{\n", "int fé(void)\n{\n", "int\u00a0f(void)\n{\n", "é f(void)\n{\n", "int f\u2028(x)\n{\n",
      "int f\u00a0(x)\n", "\u00a0\u00a0int f(x)\n{\n", "int ä_b(x) {\n", "int\x1c" "f(x)\n{", "é\nint f(x)\n{\n",
      "int f(x)", "int f(", "int f(x);\nint g(y)\n;", "int f(x)\n\n;", "int f(x)\n a;\n b\n;",
      // A search that resumes inside a run spread over lines, heads in
      // comments, and runs that reach the start of the text.
      "int f(x)\nint\ng(y);\n", "x f(a)\nb\nc d(e)\n;\n{", "a f(b)\n  c\n  d(e)\n{\n",
      " * returns the value (in bytes)\n * and more (x)\n */\nint f(void)\n{\n", "(x)\n", "((\n{", "f((x))\n{",
      "a\n(b c(d)\n{", "x\ny\n z(w)\n{", "\n\n  z(w)\n{", "a b(c) d e(f) {\n", "é\n\u00a0x y(z)\n{",
      // Routes and HTTP calls, in every case and with the letters that have
      // non-ASCII case partners.
      "app.get('/users/{id}')\nrouter.post(\"/a\")\nr.delete( '/x' )\nmux.HandleFunc(\"/h\", h)\n",
      "APP . GET ( '/x' )", "myapp.get('/x')", "r@patch('/p')", "api.handle(\"/y\")",
      "app.poſt('/x')", "routerrouter.put('/a')", "app\n.\nget\n(\n'/a'", "app.get('')", "app.get(\"/\")",
      "fetch('/api/v1')\naxios.get(\"https://h.example/x\")\nrequests.post(`/b`)\n",
      "FETCH('/x')", "reqUeſts.get('/x')", "axioſ.delete('http://a')", "fetch ( '/a' )", "prefetch('/a')",
      "fetch('ftp://x')", "fetch(\"/a')", "requests.patch('/x')", "fetch(fetch('/a'))",
      "é.get('/a') app.get('/b')", "r\u00a0.get('/a')", "fetch\u00a0('/a')", "fetch(\u00a0'/a')",
  };
  for (const std::string& text : cases) expect_same(text);
}

TEST(MatchStarts, DeclarationLinesAtEveryOffset) {
  // Line starts, stops and pivots are looked for sixteen bytes at a time: put
  // declarations, routes and calls on both sides of every block boundary, and
  // at the very end.
  for (std::size_t pad = 0; pad < 48; ++pad) {
    const std::string filler(pad, pad % 3 == 0 ? 'x' : ' ');
    expect_same(filler + "\nstruct s {\n" + filler + "\nunion u;\nstatic int f(void)\n{\n" + filler + "\nenum e");
    expect_same(filler + "\n" + filler + "\nclass C\n");
    expect_same(filler + "app.get('/a')" + filler + "fetch(\"/b\")" + filler + "int f(x) { g(y); }");
    expect_same(filler + "r . get ('/a')" + filler + "fetch (  '/b')");
    // Head runs across blocks and lines, with bytes that may or may not be
    // head characters and a line end right before the "(".
    expect_same(filler + "\n\x1c" + filler + "int\nf(x)\n{" + filler + "\n(y)\n{");
    expect_same("\u00a0" + filler + "\n" + filler + " y\n(z)\n{\n" + filler + "é f(x) {");
    // Near misses ahead of a match in the same or the next stretch, and
    // words and addresses in capitals.
    expect_same(filler + "a.b(c) x.get(\"(\"" + filler + "MUX.HandleFunc(\"/x\") FETCH(\"HTTP://A\")");
  }
}

TEST(MatchStarts, RandomSnippets) {
  // Pieces the patterns care about, with spaces, line ends and non-ASCII
  // letters and spaces mixed in.
  const std::vector<std::string> pieces = {
      " ",      "  ",     "\t",       "\n",      "\n",     "(",      ")",         ";",        "{",      "}",
      "*",      "&",      ":",        "<",       ">",      ",",      ".",         "@",        "'",      "\"",
      "`",      "/",      "=",        "_",       "9",      "x",      "Foo",       "int",      "static", "if",
      "struct", "class",  "enum",     "union",   "app",    "r",      "router",    "mux",      "api",    "get",
      "POST",   "put",    "delete",   "patch",   "handle", "func",   "fetch",     "axios",    "reques", "ts",
      "http",   "s://",   "ſ",        "\u212a",  "é",      "ä",      "\u00a0",    "\u2028",   "é f",    "a b",
      "\x1c",   "\x1f",   "\v",       "\r",      "::",     "ns",     "ab_9",      "  x",      "\n\t",   "\n ",
  };
  meshlore_test::RandomTexts texts(pieces, 40, 20240917);
  for (int round = 0; round < 4000 && !HasFailure(); ++round) expect_same(texts.next());
}

// Each record as one line: where it is, what it is, and its body hash.
std::vector<std::string> records(const std::vector<corvane::mapsmith::SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms) {
    out.push_back(s.id + " " + s.symbol_type + " " + std::to_string(s.line_start) + "-" + std::to_string(s.line_end) +
                  " " + s.body_hash + (s.exported ? " exported" : ""));
  }
  return out;
}

TEST(MatchStarts, SharedDeclarationsServeSummaryKeywordsAndSymbols) {
  // One file's steps share what it declares in the scan's order; each must
  // come out as it does on its own.
  namespace ms = corvane::mapsmith;
  const std::vector<std::string> pieces = {"\n", "\n", " ", "\t", "(", ")", ";", "{", "}", "*", "static",
                                           "int", "if", "foo", "Bar_baz", "getValue", "struct S", "é", "x y(z)"};
  meshlore_test::RandomTexts texts(pieces, 60, 20261217);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    const std::string text = texts.next();
    decl::CFile shared(text);
    EXPECT_EQ(ms::make_summary(text, "src/f.c", ".c", shared), ms::make_summary(text, "src/f.c", ".c")) << text;
    EXPECT_EQ(ms::extract_keywords(text, ".c", shared), ms::extract_keywords(text, ".c")) << text;
    EXPECT_EQ(records(ms::extract_symbols_for_file(text, "src/f.c", ".c", shared)),
              records(ms::extract_symbols_for_file(text, "src/f.c", ".c")))
        << text;
  }
}

TEST(MatchStarts, ProposedLettersHaveNoNonAsciiCaseFold) {
  // The route and HTTP-call proposers compare a few letters as ASCII; a
  // case-insensitive pattern would also take any non-ASCII character that
  // folds to one of them, so none may exist.
  std::string every;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x800) {
      every += static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      every += static_cast<char>(0xE0 | (cp >> 12));
      every += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      every += static_cast<char>(0xF0 | (cp >> 18));
      every += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      every += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    every += static_cast<char>(0x80 | (cp & 0x3F));
  }
  for (const decl::PivotShape* shape : {&decl::route_call.shape, &decl::http_client_call.shape}) {
    std::string letters;
    for (std::string_view set : {shape->follow, shape->follow_next, shape->word_ends, shape->word_starts}) {
      for (char c : set) {
        if (c >= 'a' && c <= 'z') letters += c;
      }
    }
    const re::Regex any_of("[" + letters + "]", re::I);
    EXPECT_FALSE(any_of.test(every)) << letters;
  }
}

// Patterns tried only where their proposer says they match (see
// line_starts.hpp) must find what a plain search finds too, on snippets that
// exercise each path of a pattern and on random texts made of the pieces
// those paths are built from.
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
      // Routes: the decorator's ")" may lie lines below, and one ")" closes
      // every decorator still open before it.
      "@app.get('/a')\ndef a():\n@router.POST ('/b')\n@auth\nasync def b(x):\n",
      "@app.get(\n@app.get(\n)\nx = 1\n@blueprint.delete(\"/c\")\n  def c (\n",
      "@app.get(\n@app.put(\n'/d')\ndef d(\n@app.patch()\n@one\n@two\ndef e(\n@App.Get()def f(\n",
      "class V:\n    @router.get('/g')\n    def g(self):\nx = 1; @app.put(')')\ndef h(\n",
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
      "\t",    "new",    "@",       "default",   "enum",     "trait", "mutating", "\xc2\xa0", "function",
      "@app.get", "@router.post", ".delete", "def",   "x"};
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
