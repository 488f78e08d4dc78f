#include <gtest/gtest.h>

#include "corvane/common/md5.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "extract_cases.hpp"
#include "support/regex_extraction.hpp"

using namespace corvane::mapsmith;
using meshlore_test::described;

namespace {

// Doc comments and a one-line block comment between declarations: records
// still carry the lines of the file as written.
const char* const kWorkedFile =
    "package a;\n"                        // 0
    "\n"                                  // 1
    "import b.C;\n"                       // 2
    "\n"                                  // 3
    "/**\n"                               // 4
    " * A foo.\n"                         // 5
    " * public class Hidden {}\n"         // 6
    " */\n"                               // 7
    "public class Foo {\n"                // 8
    "/* one line */\n"                    // 9
    "    public void run() {}\n"          // 10
    "\n"                                  // 11
    "    void tidy() {}\n"                // 12
    "    public static class Inner {}\n"  // 13
    "}\n";                                // 14

}  // namespace

TEST(ExtractJava, WorkedFileWithCommentsKeepsFileLines) {
  const auto recs = extract_symbols_java(kWorkedFile, "src/Foo.java");
  // The type pass runs first; a type match starts at the white space before
  // it, here the line feed that ends the import line.
  EXPECT_EQ(described(recs),
            (std::vector<std::string>{"Foo model high exported line 2", "Inner model high local line 13",
                                      "run use_case high exported line 10", "tidy use_case high exported line 11"}));
  ASSERT_EQ(recs.size(), 4u);
  const SymbolRecord& foo = recs[0];
  EXPECT_EQ(foo.id, "src/Foo.java::Foo");
  EXPECT_EQ(foo.line_end, 14);  // the window of 60 lines stops at the last line
  EXPECT_EQ(foo.body_hash,
            corvane::md5::hex8("import b.C;\n\n/**\n * A foo.\n * public class Hidden {}\n */\npublic class Foo {\n"
                               "/* one line */\n    public void run() {}\n\n    void tidy() {}\n"
                               "    public static class Inner {}\n}"));
}

TEST(ExtractJava, TypesMethodsAndTheirQuirks) {
  meshlore_test::expect_cases(
      extract_symbols_java,
      {
          // A type needs a modifier or white space before its keyword.
          {"class Foo {}", {}},
          {"public class Foo {}", {"Foo model high exported line 0"}},
          {"@Entity\npublic class Bar {\n}", {"Bar model high exported line 0"}},
          // A modifier other than an access word breaks the run, so the
          // window starts at "class" and holds no "public".
          {"public final class Baz {}", {"Baz model high local line 0"}},
          // Method names must begin with a lower-case letter.
          {"public Foo Create(", {}},
          {"public void _init(", {}},
          {"    public static final void z() {}\n    public final static void y() {}\n",
           {"z use_case high exported line 0"}},
          {"public Map<String, Integer> counts() {}", {"counts use_case high exported line 0"}},
          {"public abstract void run();", {}},
          {"public <T> T get() {}", {}},
          // The window is a substring test.
          {"private int publicKey() {}", {"publicKey use_case high exported line 0"}},
          {"    private int secret() {}", {"secret use_case high local line 0"}},
          // The look-ahead is a prefix test: a type named newValue is refused.
          {"public newValue make() {}", {}},
          // Line comments are searched, block comments are not.
          {"// public void old() {", {"old use_case high exported line 0"}},
          {"/* public class Old {} */", {}},
          {"/* open\npublic class Foo {}", {"Foo model high exported line 0"}},
          // A type before a method of the same name; the first overload wins.
          {"public class Foo {\n    public void foo() {}\n    public void Foo() {}\n    public void foo(int x) {}\n}",
           {"Foo model high exported line 0", "foo use_case high exported line 1"}},
          // A type right after the previous one's name, which ends in a modifier word.
          {" class Apublic class B", {"Apublic model high exported line 0", "B model high local line 0"}},
          {"public class A{}public class B", {"A model high exported line 0", "B model high exported line 0"}},
          // An indented control word in the type position of a method-like line.
          {"    else if (x) {\n    }\n", {"if use_case high exported line 0"}},
      });
}

TEST(ExtractJava, KotlinAndScalaWords) {
  meshlore_test::expect_cases(extract_symbols_java,
                              {
                                  {"    fun onCreate(x: Int) {\n    }\n", {"onCreate use_case high exported line 0"}},
                                  {"    private fun hide() {}", {"hide use_case high local line 0"}},
                                  {"    suspend fun load() {}\n    override fun toString(): String\n", {}},
                                  {"\nenum class Color { RED }\n", {"class model high local line 0"}},
                                  {" data class User(val id: Int)", {"User model high local line 0"}},
                                  {"public sealed class Shape", {"Shape model high exported line 0"}},
                                  {"object Main {\n  def apply(x: Int) = 1\n  case class P(a: Int)\n}\n",
                                   {"P model high local line 2", "apply use_case high exported line 1"}},
                                  {" trait Named\n @interface Marker {}", {"Marker model high local line 0"}},
                              });
}

// A type declaration is found from the start of the white space and modifier
// run before it; long runs that lead to no type must not cost their length
// once per character.
TEST(ExtractJava, LongRunsBeforeATypeStayLinear) {
  std::string text = std::string(50000, ' ') + "x\n";
  for (int i = 0; i < 10000; ++i) text += "public ";
  text += ";\n" + std::string(50000, '\n') + "public\tprivate  final class Tail {}\n";
  EXPECT_EQ(described(extract_symbols_java(text, "f")), std::vector<std::string>{"Tail model high local line 50002"});
}

TEST(ExtractJava, LineEndIsAFixedWindow) {
  const auto in_30 = extract_symbols_java(meshlore_test::lines_with(30, 5, "    void go() {"), "f");
  const auto in_100 = extract_symbols_java(meshlore_test::lines_with(100, 5, "    void go() {"), "f");
  ASSERT_EQ(in_30.size(), 1u);
  ASSERT_EQ(in_100.size(), 1u);
  EXPECT_EQ(in_30[0].line_end, 29);
  EXPECT_EQ(in_100[0].line_end, 65);
}

TEST(ExtractJava, DispatchCoversTheFamily) {
  for (const char* ext : {".java", ".kt", ".kts", ".scala"})
    EXPECT_EQ(described(extract_symbols_for_file("public class A {}", "f", ext)),
              std::vector<std::string>{"A model high exported line 0"})
        << ext;
}
