/*
 * Checks which C# declarations extract_symbols_cs records and how far each record reaches. The
 * first test feeds short snippets and compares each record's name, type, confidence, visibility
 * and zero-based line. The second places one method in a short and a long text and compares the
 * line ranges.
 */
#include <gtest/gtest.h>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;

// An empty list means the snippet must yield no record. Types are recorded before methods, so a
// method Run is dropped once class Run holds the name. Visibility is a plain text test: the
// private publicHandler counts as exported because its name contains "public". The word after
// "record" is taken as the name, hence a model called "struct".
TEST(ExtractCs, TypesRecordsAndMethods) {
  meshlore_test::expect_cases(
      extract_symbols_cs,
      {
          {"public class Foo {}", {"Foo model high exported line 0"}},
          // A combined access matches from its second word.
          {"protected internal class Foo {}", {"Foo model high local line 0"}},
          {"public static partial class Program {}", {"Program model high exported line 0"}},
          {"internal sealed record Person(string Name);", {"Person model high local line 0"}},
          // The method pass also takes Person and drops it as already seen.
          {"public record Person(string Name);", {"Person model high exported line 0"}},
          {"public record struct Point(int X);", {"struct model high exported line 0"}},
          {"public readonly struct Vec {}", {}},
          {"public interface IRepo {}\npublic enum Kind { A }\n",
           {"IRepo model high exported line 0", "Kind model high exported line 1"}},
          {"public async Task<IActionResult> Get(int id) {}", {"Get use_case high exported line 0"}},
          {"public static int? Find(int[] a) {}", {"Find use_case high exported line 0"}},
          {"public override string ToString() {}", {"ToString use_case high exported line 0"}},
          {"public Dictionary<string, int> Map() {}", {}},
          {"private void publicHandler() {}", {"publicHandler use_case high exported line 0"}},
          {"internal static int Count() {}", {"Count use_case high local line 0"}},
          // Constructors, abstract methods and properties have no return type
          // or no parameter list where the pattern wants one.
          {"public Foo(int x) {}", {}},
          {"public abstract void Run();", {}},
          {"public string Name { get; set; }", {}},
          {"/// public void Doc()", {"Doc use_case high exported line 0"}},
          {"protected Foo while (x)", {}},
          {"public void Run() {}\npublic void Run(int x) {}\n", {"Run use_case high exported line 0"}},
          {"public class Run {}\npublic void Run() {}\n", {"Run model high exported line 0"}},
      });
}

// The end is the start plus 60 lines, capped at the last line: 10 + 60 = 70 fits in 500 lines, but
// 50 lines stop it at 49.
TEST(ExtractCs, DeclarationOnALaterLineAndItsWindow) {
  const auto in_50 = extract_symbols_cs(meshlore_test::lines_with(50, 10, "    public void Tick() {"), "src/A.cs");
  const auto in_500 = extract_symbols_cs(meshlore_test::lines_with(500, 10, "    public void Tick() {"), "src/A.cs");
  // Stops the test here if the count is off, since the checks below index element 0.
  ASSERT_EQ(in_50.size(), 1u);
  ASSERT_EQ(in_500.size(), 1u);
  EXPECT_EQ(in_50[0].id, "src/A.cs::Tick");
  EXPECT_EQ(in_50[0].line_start, 10);
  EXPECT_EQ(in_50[0].line_end, 49);
  EXPECT_EQ(in_500[0].line_end, 70);
}
