#include <gtest/gtest.h>

#include "corvane/mapsmith/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;
using meshlore_test::briefs;

TEST(ExtractCCpp, ReflectionMacros) {
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          // A reflected type is recorded from its macro line.
          {"UCLASS(Spawnable)\nclass GAME_API AHero : public ABase\n{\n};\n", {"model AHero 0 exported"}},
          {"USTRUCT(BlueprintType)\nstruct FStats\n{\n};\n", {"model FStats 0 exported"}},
          // A ")" inside the macro's arguments leaves the class to the plain pass.
          {"UCLASS(meta=(Spawnable))\nclass UWidget : public UBase\n{\n};\n", {"model UWidget 1 exported"}},
          {"USTRUCT() struct FPair { };", {}},
          {"UENUM(Kind)\nenum class EColor : uint8\n{\n};\n", {"model EColor 0 exported"}},
          {"  UFUNCTION(Callable)\n  void Fire(int32 Count);\n", {"use_case Fire 0 exported"}},
          {"  UFUNCTION(Callable, meta=(Label=\"Y\"))\n  void Hide();\n", {}},
          {"UFUNCTION()\nTMap<FKey, int32> GetMap() const;\n", {}},
          {"UFUNCTION()\nvirtual FText GetLabel() const override;\n", {"use_case GetLabel 0 exported"}},
          {"UFUNCTION()\nstatic FORCEINLINE bool IsReady() { return true; }\n", {"use_case IsReady 0 exported"}},
      });
}

TEST(ExtractCCpp, TypesAndNamespaces) {
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          // Forward declarations count; a later definition adds nothing.
          {"class Bar;\nstruct stat;\nclass Bar {\n};\n", {"model Bar 0 exported", "model stat 1 exported"}},
          {"  struct sockaddr_in addr;", {"model sockaddr_in 0 exported"}},
          {"namespace game {\n}\nnamespace fs = std::filesystem;\n",
           {"utility game 0 exported", "utility fs 2 exported"}},
          {"enum Mode { A, B };", {"model Mode 0 exported"}},
          {"union Value {\n};\nclass CORE_API Engine {\n};\n", {"model Value 0 exported", "model Engine 2 exported"}},
          {"typedef struct { int x; } Vec;\ntemplate <class T>\n  friend class X;\n", {}},
          {"/*\n   class Widget is documented here\n*/\n", {"model Widget 1 exported"}},
      });
}

TEST(ExtractCCpp, FunctionDefinitions) {
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          {"int main(int argc, char** argv) {\n  return 0;\n}\n", {"use_case main 0 exported"}},
          {"static inline int g(void)\n{\n}\n", {"use_case g 0 exported"}},
          {"int proto(int a);\n", {}},
          {"void AHero::Fire(int32 Count) {\n}\nFoo::Foo() : a(0) {\n}\n", {}},
          {"char *dupstr(const char *s) {\n}\n", {}},
          {"char* dupstr(const char *s) {\n}\n", {"use_case dupstr 0 exported"}},
          {"  if (a) {\n  }\n  while (x) {\n  }\n  switch (x) {\n  }\n  catch (const E& e) {\n  }\n", {}},
          {"  for (int i = 0; i < n; i++) {\n  }\n", {}},
          // No ";" between the macro's "(" and the next "{".
          {"  DECLARE_STATE()\n  int32 GetX() const { return X; }\n", {"use_case DECLARE_STATE 0 exported"}},
          {"template <typename T>\nT maxOf(T a, T b) {\n  return a;\n}\n", {"use_case maxOf 0 exported"}},
          {"public:\n  void inlineMethod() { }\n", {"use_case inlineMethod 0 exported"}},
          // The head runs over blank lines: one is not enough for a column-0
          // macro call, two make it a "function" starting at the first.
          {"int a;\n\nCHECK_CASE(Parser, Empty) {\n}\n", {}},
          {"int a;\n\n\nCHECK_CASE(Parser, Empty) {\n}\n", {"use_case CHECK_CASE 1 exported"}},
          {"int f(int a) {\n}\nint f(double a) {\n}\n", {"use_case f 0 exported"}},
          // Types come before functions whatever the order in the file.
          {"void run() {\n}\nstruct run;\n", {"model run 2 exported"}},
      });
}

TEST(ExtractCCpp, LineEndIsAFiftyLineWindow) {
  const auto last = extract_symbols_c_cpp("int x;\nvoid last() { }", "src/a.c");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].id, "src/a.c::last");
  EXPECT_EQ(last[0].line_start, 1);
  EXPECT_EQ(last[0].line_end, 1);
  const auto long_file = extract_symbols_c_cpp(meshlore_test::lines_with(100, 3, "struct Pt;"), "f");
  ASSERT_EQ(long_file.size(), 1u);
  EXPECT_EQ(long_file[0].line_end, 53);
}

// Long runs of white space and "*" make the function heads backtrack over
// every split of the run; a pass that reaches the engine's limit stops there,
// keeping what it found, and the other passes still run.
TEST(ExtractCCpp, PathologicalHeadEndsThePassInsteadOfHanging) {
  std::string stars;
  for (int i = 0; i < 4; ++i) stars += std::string(20000, ' ') + "*" + std::string(20000, ' ') + "*\n";
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          {"int good(void) {\n}\n" + stars + "class After;\n", {"model After 6 exported", "use_case good 0 exported"}},
          // The reflected-function pass gives up on the run after its macro.
          {"UFUNCTION()\n" + stars + "f(x);\nclass After;\nint good(void) {\n}\n",
           {"model After 6 exported", "use_case good 7 exported"}},
      });
}
