/*
 * Pins how identifiers become keyword tokens and how a file's text and extension become its
 * keyword list. Names are tested first: split_camel cuts at case changes, KeywordTokens collects
 * lower-cased tokens without repeats, and name_keywords also adds the pieces between underscores.
 * File tests then run extract_keywords, whose steps share one list, so a token keeps the place of
 * the step that found it first. The remaining tests cover the limits of ten tokens per name and
 * eighty per file, very long inputs, and agreement between name_keywords and the same rule built
 * from KeywordTokens.
 */
#include "corvane/mapsmith/extraction/keywords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/common/text/text.hpp"
#include "extract_cases.hpp"
#include "support/regex_extraction.hpp"

using corvane::mapsmith::name_keywords;
using corvane::mapsmith::split_camel;
using corvane::mapsmith::extract_keywords;
using corvane::mapsmith::KeywordTokens;
using Words = std::vector<std::string>;

namespace {

// The two results differ on purpose: split keeps repeats and outer underscores, while keywords
// drops both. For "fooFooFoo" split holds foo three times and keywords holds foofoofoo and one
// foo.
struct NameCase {
  std::string name;
  Words split;
  Words keywords;
};

TEST(IdentifierKeywords, SplitAndKeywordsOfNames) {
  // Words under three characters vanish from both lists: "ABCdEFGhi" cuts into AB, Cd, EF and Ghi,
  // and only ghi is left. Underscores do not end a camel word, so "get_userName" splits into
  // get_user and name; its keywords are the whole name, those two words, and then the underscore
  // pieces get and username.
  const std::vector<NameCase> cases = {
      {"getUserName", {"get", "user", "name"}, {"getusername", "get", "user", "name"}},
      {"parseJSONResponse", {"parse", "json", "response"}, {"parsejsonresponse", "parse", "json", "response"}},
      {"ABCdEFGhi", {"ghi"}, {"abcdefghi", "ghi"}},
      {"MAX_FILE_BYTES", {"max_file_bytes"}, {"max_file_bytes", "max", "file", "bytes"}},
      {"__init__", {"__init__"}, {"init"}},
      {"get_userName", {"get_user", "name"}, {"get_username", "get_user", "name", "get", "username"}},
      {"fooFooFoo", {"foo", "foo", "foo"}, {"foofoofoo", "foo"}},
      {"v2Api", {"api"}, {"v2api", "api"}},
      {"id", {}, {}},
      {"", {}, {}},
      {"___", {"___"}, {}},
      {"Abc", {"abc"}, {"abc"}},
      {"abc", {"abc"}, {"abc"}},
      {"a1b2c3", {"a1b2c3"}, {"a1b2c3"}},
      {"XMLParser", {"xml", "parser"}, {"xmlparser", "xml", "parser"}},
      // Non-ASCII letters are lower-cased by the full Unicode mapping; camel
      // boundaries stay ASCII-only, so "ÉtatCivil" splits only before "Civil".
      {"ÉtatCivil", {"état", "civil"}, {"étatcivil", "état", "civil"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_camel(c.name), c.split) << c.name;
    EXPECT_EQ(name_keywords(c.name), c.keywords) << c.name;
  }
}

TEST(IdentifierKeywords, KeepsTheFirstTenTokensWholeNameFirst) {
  // Eleven camel words plus the whole name make twelve candidates. The whole name takes one of the
  // ten places, so alpha to india fill the other nine and Juliet and Kilo are dropped.
  const Words got = name_keywords("alphaBravoCharlieDeltaEchoFoxtrotGolfHotelIndiaJulietKilo");
  // An assertion that ends the test, because front and back are undefined on an empty vector.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.front(), "alphabravocharliedeltaechofoxtrotgolfhotelindiajulietkilo");
  EXPECT_EQ(got.back(), "india");
}

// The length is taken after lower-casing. Two dotted capital I's are two code points before the
// mapping and four after it, so that name passes the minimum of three.
TEST(IdentifierKeywords, LengthCountsCodePoints) {
  // Two letters of two bytes each are still too short; three are enough.
  EXPECT_EQ(name_keywords("éé"), Words{});
  EXPECT_EQ(name_keywords("ééé"), Words{"ééé"});
  // Full mapping: a capital I with dot above lower-cases to "i" and a combining dot.
  EXPECT_EQ(name_keywords("İİ"), (Words{"i̇i̇"}));
}

TEST(KeywordTokens, AddNameThenWordsNeverRepeat) {
  KeywordTokens kw;
  // Gives loaduser, load and user. Of the three adds that follow, USER and __load__ reduce to
  // tokens already held, and _x_ is too short once its underscores are stripped.
  kw.add_name("loadUser");
  kw.add("USER");
  kw.add("_x_");
  kw.add("__load__");
  EXPECT_EQ(kw.tokens(), (Words{"loaduser", "load", "user"}));

  // Lower-case names: one word each, unless a space or a non-ASCII capital
  // splits them.
  KeywordTokens lower;
  // add_name leaves underscores alone, so this stays one token; only name_keywords goes on to add
  // the pieces between them.
  lower.add_name("ext4_read_inode");
  lower.add_name("open file");
  lower.add_name("étatCivil");
  EXPECT_EQ(lower.tokens(), (Words{"ext4_read_inode", "open file", "open", "file", "étatcivil", "état", "civil"}));
}

// The limit can fall inside a single name: alphaBeta would give three tokens, but beta finds the
// list full. The larger count passed to take does not bring back what was refused.
TEST(KeywordTokens, ALimitIgnoresLaterTokens) {
  KeywordTokens kw(2);
  kw.add_name("alphaBeta");
  EXPECT_TRUE(kw.full());
  kw.add("gamma");
  EXPECT_EQ(kw.take(80), (Words{"alphabeta", "alpha"}));
}

// The extension selects which declaration rules run, so the same content can give different words:
// "class Foo {}" yields foo as .kt and nothing as .kts.
struct FileCase {
  std::string label;
  std::string ext;
  std::string content;
  Words keywords;
};

TEST(FileKeywords, StepsByExample) {
  // Each text is small enough to show one rule, often beside a near miss. An indented Python def
  // or one with a leading underscore adds nothing, a docstring counts only at the very start of
  // the text, and a block comment gives words only from its opening line. For URLs, the query and
  // the file suffix are cut, so "/api/orders/latest.json?limit=10" gives api, orders and latest; a
  // lower-case scheme is removed but the host stays.
  const std::vector<FileCase> cases = {
      {"empty text", ".ts", "", {}},
      {"route parameter loses its colon", ".js", "app.get('/users/:id', h)", {"get", "users"}},
      {"braced parameter", ".js", "router.post('/api/orders/{orderId}/items')",
       {"post", "api", "orders", "orderid", "items"}},
      {"decorator route in any file", ".md", "@app.get('/users/{user_id}/profile')",
       {"get", "users", "user_id", "profile"}},
      {"handlefunc", ".go", "r.HandleFunc('/health', h)", {"handlefunc", "health"}},
      {"short segments only", ".js", "app.get('/a/b')", {"get"}},
      {"router prefix not anchored", ".js", "header.get('Content-Type')", {"get", "content-type"}},
      {"no router prefix", ".js", "cfg.get('Content-Type')", {}},
      {"exports", ".ts", "export default async function getUserProfile() {}\nexport { fooBar as baz, Qux }\n",
       {"getuserprofile", "get", "user", "profile", "foobar", "foo", "bar", "baz", "qux"}},
      {"python private", ".py", "def _hidden():\n    pass\n", {}},
      {"python async", ".py", "async def load_user_data():\n    pass\n", {"load_user_data", "load", "user", "data"}},
      {"python method", ".py", "class A:\n    def load_things(self):\n        pass\n", {}},
      {"python class", ".py", "class HTTPServer:\n    pass\n", {"httpserver", "http", "server"}},
      {"go receiver", ".go", "func (s *Server) HandleRequest() {}\n", {"handlerequest", "handle", "request"}},
      {"go unexported", ".go", "func render() {}\n", {}},
      {"kotlin class", ".kt", "class Foo {}", {"foo"}},
      {"kts has no declarations", ".kts", "class Foo {}", {}},
      {"extension must be lower case", ".KT", "class Foo {}", {}},
      {"xaml", ".xaml",
       "<Window x:Class=\"MyApp.Views.MainWindow\">\n  <Grid x:Name=\"RootGrid\">\n    <StackPanel>\n"
       "    </StackPanel>\n  </Grid>\n</Window>\n",
       {"mainwindow", "main", "window", "rootgrid", "root", "grid", "stackpanel"}},
      {"c indented if", ".c", "    if (ready) {", {}},
      {"c function", ".c", "int parse_header(char *s) {", {"parse_header"}},
      // The first head runs on to the end of the text and hides the second.
      {"c head swallows", ".c", "int alpha(void) {\n}\nint beta(void) {\n}", {"alpha"}},
      {"c types", ".hpp", "struct PacketHeader;\nnamespace net_io {\n", {"packetheader", "packet", "header", "net_io"}},
      {"docstring", ".py", "\"\"\"Handles user login and account tokens.\"\"\"\n",
       {"handles", "user", "login", "account", "tokens"}},
      {"docstring after shebang", ".py", "#!/usr/bin/env python3\n\"\"\"Handles user login and account tokens.\"\"\"\n",
       {}},
      {"block comment", ".js", "/** Payment gateway client */", {"payment", "gateway", "client"}},
      {"block comment words on later lines", ".js", "/**\n * Payment gateway client\n */", {}},
      {"fetch relative", ".js", "fetch('/api/orders/latest.json?limit=10')", {"api", "orders", "latest"}},
      {"fetch absolute", ".js", "fetch('https://localhost/orders/latest.json?limit=10')",
       {"localhost", "orders", "latest"}},
      {"axios template", ".ts", "axios.get(`/api/user-settings/${id}`)", {"api", "user-settings", "$id"}},
      {"port kept", ".js", "fetch('http://localhost:3000/api/items')", {"localhost:3000", "api", "items"}},
      {"scheme removal is case-sensitive", ".py", "requests.get('HTTPS://localhost/reports')",
       {"https:", "localhost", "reports"}},
      {"repeat keeps first position", ".js", "app.get('/users')\nfetch('/orders/users')", {"get", "users", "orders"}},
  };
  // The label identifies the failing row, as several rows share an extension or much of their
  // text.
  for (const auto& c : cases) EXPECT_EQ(extract_keywords(c.content, c.ext), c.keywords) << c.label;
}

TEST(FileKeywords, JavaAndCSharpDeclarations) {
  const std::string java =
      "public class OrderService {\n"
      "    private static List<Order> findOrders(String q) {\n"
      "        format(q);\n"
      "    }\n"
      "}\n";
  // The call format(q) adds nothing, since only declarations count. The generic return type does
  // not hide findOrders.
  EXPECT_EQ(extract_keywords(java, ".java"),
            (Words{"orderservice", "order", "service", "findorders", "find", "orders"}));
  const std::string cs =
      "public sealed partial class UserRepo {\n"
      "    public async Task<User?> LoadUser(int id) {}\n"
      "}\n";
  // The nullable generic return type must not hide LoadUser. Its word user is missing after load
  // because UserRepo already supplied it.
  EXPECT_EQ(extract_keywords(cs, ".cs"), (Words{"userrepo", "user", "repo", "loaduser", "load"}));
}

TEST(FileKeywords, OtherLanguageDeclarations) {
  EXPECT_EQ(extract_keywords("public final class AppDelegate {}\n  static func loadView() {}\n", ".swift"),
            (Words{"appdelegate", "app", "delegate", "loadview", "load", "view"}));
  // Rust function names are not cut at underscores here, unlike Python's, so parse_args stays
  // whole. For an impl, the type after "for" is taken and the trait Display is not.
  EXPECT_EQ(extract_keywords("pub(crate) fn parse_args() {}\nimpl Display for Token {}\n", ".rs"),
            (Words{"parse_args", "token"}));
  // The method name is read up to the dot, so "def self.charge" gives self and not charge.
  EXPECT_EQ(extract_keywords("module Billing\n  def self.charge\n  class Invoice\n", ".rb"),
            (Words{"billing", "self", "invoice"}));
  EXPECT_EQ(extract_keywords("<?php\ntrait Loggable {}\nfunction sendMail() {}\n", ".php"),
            (Words{"loggable", "sendmail", "send", "mail"}));
}

TEST(FileKeywords, CutToEightyOnlyAtTheEnd) {
  // 100 routes fill the list past 80 before the doc comment and the HTTP-call
  // steps run; their tokens still count for de-duplication but fall to the cut.
  std::string text = "/** Payment gateway client */\n";
  // The verb get is stored once, so the list is get followed by route0 to route99, 101 tokens in
  // all. The cut to 80 therefore ends at route78, not route79.
  for (int i = 0; i < 100; ++i) text += "app.get('/route" + std::to_string(i) + "')\n";
  // route5 is a repeat, and extra is new but lands beyond the cut.
  text += "fetch('/route5/extra')\n";
  const Words got = extract_keywords(text, ".js");
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(got[0], "get");
  EXPECT_EQ(got[1], "route0");
  EXPECT_EQ(got[79], "route78");

  // A single step that finds more than 80 tokens runs to its end as well.
  std::string calls;
  // A fetch call adds no verb token, so here the last place kept is seg79, one number higher than
  // with routes.
  for (int i = 0; i < 90; ++i) calls += "fetch('/seg" + std::to_string(i) + "')\n";
  const Words from_calls = extract_keywords(calls, ".js");
  ASSERT_EQ(from_calls.size(), 80u);
  EXPECT_EQ(from_calls[79], "seg79");
}

TEST(FileKeywords, LongRunsOfSpacesAndModifiersFinish) {
  // Inputs that make a backtracking engine retry a long run at every
  // position: a 300000-character line of spaces and "*" after a C function
  // head, and Java files made of one long modifier run. Each must finish and
  // keep what was found before the run.
  std::string line;
  for (int i = 0; i < 150000; ++i) line += " *";
  EXPECT_EQ(extract_keywords("int keep_me(void) {\n" + line, ".c"), Words{"keep_me"});
  EXPECT_EQ(extract_keywords("public class KeepMe {}\n" + std::string(300000, ' '), ".java"),
            (Words{"keepme", "keep"}));
  std::string modifiers;
  // None of these 20000 repeats has a "(" after its name, so each is a method start that fails.
  // The only method is at the very end, and finding it shows that the search gets past the run.
  // Its second word, It, is too short to keep.
  for (int i = 0; i < 20000; ++i) modifiers += "public int a ";
  EXPECT_EQ(extract_keywords(modifiers + "void runIt(", ".java"), (Words{"runit", "run"}));
  EXPECT_EQ(extract_keywords(std::string(300000, ' '), ".cs"), Words{});
}

}  // namespace

// ASCII names take a direct path; it must admit the tokens the general rule
// admits, in the same order: the whole name, its camel-case words, then its
// pieces between underscores.
TEST(IdentifierKeywords, AsciiNamesGiveWhatTheGeneralRuleGives) {
  // The reference must use the same limit of ten as name_keywords, and add the pieces after the
  // camel words, or the order would differ. Adjacent underscores produce empty pieces, which add
  // no token.
  const auto general = [](std::string_view name) {
    KeywordTokens kw(10);
    kw.add_name(name);
    for (std::string_view piece : corvane::text::split(name, "_")) kw.add(piece);
    return kw.take(10);
  };
  // The last name has twelve pieces and no capitals, so the limit falls among the underscore
  // pieces: the whole name and then aaa to iii. The others mix acronyms, digits, blanks, control
  // characters and repeated words.
  const std::vector<std::string> tricky = {
      "getHTTPResponseCode", "HTTP", "HTTPs", "a_b_c", "_____x", "abc__ABC__abc", "ABC abc", "open\tfile\x1fnow",
      "x1Y2z3W", "__do_sys_open", "kmem_cache_alloc_node", "Foo::bar", "operator==", "AbcAbcABCabc", "v4L2_IOCTL",
      "aaa_bbb_ccc_ddd_eee_fff_ggg_hhh_iii_jjj_kkk_lll"};
  for (const std::string& name : tricky) EXPECT_EQ(name_keywords(name), general(name)) << name;
  // Many pieces are shorter than three characters, so joining them moves words across the minimum
  // length as well as across case and underscore boundaries.
  meshlore_test::RandomTexts names({"a", "B", "cd", "EF", "Gh", "iJ", "_", "__", "1", " ", "\t", "\x1c", ":", "xyz",
                                    "XYZ", "Xyz", "get", "Get", "GET"},
                                   12);
  for (int i = 0; i < 20000; ++i) {
    const std::string name = names.next();
    // Stops at the first mismatch instead of reporting thousands; the brackets make blanks at
    // either end of the name visible.
    ASSERT_EQ(name_keywords(name), general(name)) << "[" << name << "]";
  }
}
