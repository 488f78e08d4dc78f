#include <gtest/gtest.h>

#include "corvane/mapsmith/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;

TEST(ExtractCs, TypesRecordsAndMethods) {
  meshlore_test::expect_cases(
      extract_symbols_cs,
      {
          {"public class Foo {}", {"model Foo 0 exported"}},
          // A combined access matches from its second word.
          {"protected internal class Foo {}", {"model Foo 0"}},
          {"public static partial class Program {}", {"model Program 0 exported"}},
          {"internal sealed record Person(string Name);", {"model Person 0"}},
          // The method pass also takes Person and drops it as already seen.
          {"public record Person(string Name);", {"model Person 0 exported"}},
          {"public record struct Point(int X);", {"model struct 0 exported"}},
          {"public readonly struct Vec {}", {}},
          {"public interface IRepo {}\npublic enum Kind { A }\n", {"model IRepo 0 exported", "model Kind 1 exported"}},
          {"public async Task<IActionResult> Get(int id) {}", {"use_case Get 0 exported"}},
          {"public static int? Find(int[] a) {}", {"use_case Find 0 exported"}},
          {"public override string ToString() {}", {"use_case ToString 0 exported"}},
          {"public Dictionary<string, int> Map() {}", {}},
          {"private void publicHandler() {}", {"use_case publicHandler 0 exported"}},
          {"internal static int Count() {}", {"use_case Count 0"}},
          // Constructors, abstract methods and properties have no return type
          // or no parameter list where the pattern wants one.
          {"public Foo(int x) {}", {}},
          {"public abstract void Run();", {}},
          {"public string Name { get; set; }", {}},
          {"/// public void Doc()", {"use_case Doc 0 exported"}},
          {"protected Foo while (x)", {}},
          {"public void Run() {}\npublic void Run(int x) {}\n", {"use_case Run 0 exported"}},
          {"public class Run {}\npublic void Run() {}\n", {"model Run 0 exported"}},
      });
}

TEST(ExtractCs, DeclarationOnALaterLineAndItsWindow) {
  const auto in_50 = extract_symbols_cs(meshlore_test::lines_with(50, 10, "    public void Tick() {"), "src/A.cs");
  const auto in_500 = extract_symbols_cs(meshlore_test::lines_with(500, 10, "    public void Tick() {"), "src/A.cs");
  ASSERT_EQ(in_50.size(), 1u);
  ASSERT_EQ(in_500.size(), 1u);
  EXPECT_EQ(in_50[0].id, "src/A.cs::Tick");
  EXPECT_EQ(in_50[0].line_start, 10);
  EXPECT_EQ(in_50[0].line_end, 49);
  EXPECT_EQ(in_500[0].line_end, 70);
  EXPECT_EQ(in_500[0].confidence, "high");
}
