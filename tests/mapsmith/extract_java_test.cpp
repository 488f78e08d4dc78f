#include <gtest/gtest.h>

#include "corvane/common/md5.hpp"
#include "corvane/mapsmith/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;
using meshlore_test::briefs;

namespace {

// Doc comments and a one-line block comment between declarations: records
// still carry the lines of the file as written.
const char* const kWorkedFile =
    "package a;\n"                          // 0
    "\n"                                    // 1
    "import b.C;\n"                         // 2
    "\n"                                    // 3
    "/**\n"                                 // 4
    " * A foo.\n"                           // 5
    " * public class Hidden {}\n"           // 6
    " */\n"                                 // 7
    "public class Foo {\n"                  // 8
    "/* one line */\n"                      // 9
    "    public void run() {}\n"            // 10
    "\n"                                    // 11
    "    void tidy() {}\n"                  // 12
    "    public static class Inner {}\n"    // 13
    "}\n";                                  // 14

}  // namespace

TEST(ExtractJava, WorkedFileWithCommentsKeepsFileLines) {
  const auto recs = extract_symbols_java(kWorkedFile, "src/Foo.java");
  // The type pass runs first; a type match starts at the white space before
  // it, here the line feed that ends the import line.
  EXPECT_EQ(briefs(recs), (std::vector<std::string>{"model Foo 2 exported", "model Inner 13", "use_case run 10 exported",
                                                    "use_case tidy 11 exported"}));
  ASSERT_EQ(recs.size(), 4u);
  const SymbolRecord& foo = recs[0];
  EXPECT_EQ(foo.id, "src/Foo.java::Foo");
  EXPECT_EQ(foo.confidence, "high");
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
          {"public class Foo {}", {"model Foo 0 exported"}},
          {"@Entity\npublic class Bar {\n}", {"model Bar 0 exported"}},
          // A modifier other than an access word breaks the run, so the
          // window starts at "class" and holds no "public".
          {"public final class Baz {}", {"model Baz 0"}},
          // Method names must begin with a lower-case letter.
          {"public Foo Create(", {}},
          {"public void _init(", {}},
          {"    public static final void z() {}\n    public final static void y() {}\n", {"use_case z 0 exported"}},
          {"public Map<String, Integer> counts() {}", {"use_case counts 0 exported"}},
          {"public abstract void run();", {}},
          {"public <T> T get() {}", {}},
          // The window is a substring test.
          {"private int publicKey() {}", {"use_case publicKey 0 exported"}},
          {"    private int secret() {}", {"use_case secret 0"}},
          // The look-ahead is a prefix test: a type named newValue is refused.
          {"public newValue make() {}", {}},
          // Line comments are searched, block comments are not.
          {"// public void old() {", {"use_case old 0 exported"}},
          {"/* public class Old {} */", {}},
          {"/* open\npublic class Foo {}", {"model Foo 0 exported"}},
          // A type before a method of the same name; the first overload wins.
          {"public class Foo {\n    public void foo() {}\n    public void Foo() {}\n    public void foo(int x) {}\n}",
           {"model Foo 0 exported", "use_case foo 1 exported"}},
          // A type right after the previous one's name, which ends in a modifier word.
          {" class Apublic class B", {"model Apublic 0 exported", "model B 0"}},
          {"public class A{}public class B", {"model A 0 exported", "model B 0 exported"}},
          // An indented control word in the type position of a method-like line.
          {"    else if (x) {\n    }\n", {"use_case if 0 exported"}},
      });
}

TEST(ExtractJava, KotlinAndScalaWords) {
  meshlore_test::expect_cases(
      extract_symbols_java,
      {
          {"    fun onCreate(x: Int) {\n    }\n", {"use_case onCreate 0 exported"}},
          {"    private fun hide() {}", {"use_case hide 0"}},
          {"    suspend fun load() {}\n    override fun toString(): String\n", {}},
          {"\nenum class Color { RED }\n", {"model class 0"}},
          {" data class User(val id: Int)", {"model User 0"}},
          {"public sealed class Shape", {"model Shape 0 exported"}},
          {"object Main {\n  def apply(x: Int) = 1\n  case class P(a: Int)\n}\n",
           {"model P 2", "use_case apply 1 exported"}},
          {" trait Named\n @interface Marker {}", {"model Marker 0"}},
      });
}

// A type declaration is found from the start of the white space and modifier
// run before it; long runs that lead to no type must not cost their length
// once per character.
TEST(ExtractJava, LongRunsBeforeATypeStayLinear) {
  std::string text = std::string(50000, ' ') + "x\n";
  for (int i = 0; i < 10000; ++i) text += "public ";
  text += ";\n" + std::string(50000, '\n') + "public\tprivate  final class Tail {}\n";
  EXPECT_EQ(briefs(extract_symbols_java(text, "f")), std::vector<std::string>{"model Tail 50002"});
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
    EXPECT_EQ(briefs(_extract_symbols_for_file("public class A {}", "f", ext)),
              std::vector<std::string>{"model A 0 exported"})
        << ext;
}
