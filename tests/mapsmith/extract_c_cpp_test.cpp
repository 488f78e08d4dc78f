#include <gtest/gtest.h>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;
using meshlore_test::described;

TEST(ExtractCCpp, ReflectionMacros) {
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          // A reflected type is recorded from its macro line.
          {"UCLASS(Spawnable)\nclass GAME_API AHero : public ABase\n{\n};\n", {"AHero model high exported line 0"}},
          {"USTRUCT(BlueprintType)\nstruct FStats\n{\n};\n", {"FStats model high exported line 0"}},
          // A ")" inside the macro's arguments leaves the class to the plain pass.
          {"UCLASS(meta=(Spawnable))\nclass UWidget : public UBase\n{\n};\n", {"UWidget model high exported line 1"}},
          {"USTRUCT() struct FPair { };", {}},
          {"UENUM(Kind)\nenum class EColor : uint8\n{\n};\n", {"EColor model high exported line 0"}},
          {"  UFUNCTION(Callable)\n  void Fire(int32 Count);\n", {"Fire use_case high exported line 0"}},
          {"  UFUNCTION(Callable, meta=(Label=\"Y\"))\n  void Hide();\n", {}},
          {"UFUNCTION()\nTMap<FKey, int32> GetMap() const;\n", {}},
          {"UFUNCTION()\nvirtual FText GetLabel() const override;\n", {"GetLabel use_case high exported line 0"}},
          {"UFUNCTION()\nstatic FORCEINLINE bool IsReady() { return true; }\n",
           {"IsReady use_case high exported line 0"}},
      });
}

TEST(ExtractCCpp, TypesAndNamespaces) {
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          // Forward declarations count; a later definition adds nothing.
          {"class Bar;\nstruct stat;\nclass Bar {\n};\n",
           {"Bar model high exported line 0", "stat model high exported line 1"}},
          {"  struct sockaddr_in addr;", {"sockaddr_in model high exported line 0"}},
          {"namespace game {\n}\nnamespace fs = std::filesystem;\n",
           {"game utility high exported line 0", "fs utility high exported line 2"}},
          {"enum Mode { A, B };", {"Mode model high exported line 0"}},
          {"union Value {\n};\nclass CORE_API Engine {\n};\n",
           {"Value model high exported line 0", "Engine model high exported line 2"}},
          {"typedef struct { int x; } Vec;\ntemplate <class T>\n  friend class X;\n", {}},
          {"/*\n   class Widget is documented here\n*/\n", {"Widget model high exported line 1"}},
      });
}

TEST(ExtractCCpp, FunctionDefinitions) {
  meshlore_test::expect_cases(
      extract_symbols_c_cpp,
      {
          {"int main(int argc, char** argv) {\n  return 0;\n}\n", {"main use_case high exported line 0"}},
          {"static inline int g(void)\n{\n}\n", {"g use_case high exported line 0"}},
          {"int proto(int a);\n", {}},
          {"void AHero::Fire(int32 Count) {\n}\nFoo::Foo() : a(0) {\n}\n", {}},
          {"char *dupstr(const char *s) {\n}\n", {}},
          {"char* dupstr(const char *s) {\n}\n", {"dupstr use_case high exported line 0"}},
          {"  if (a) {\n  }\n  while (x) {\n  }\n  switch (x) {\n  }\n  catch (const E& e) {\n  }\n", {}},
          {"  for (int i = 0; i < n; i++) {\n  }\n", {}},
          // No ";" between the macro's "(" and the next "{".
          {"  DECLARE_STATE()\n  int32 GetX() const { return X; }\n", {"DECLARE_STATE use_case high exported line 0"}},
          {"template <typename T>\nT maxOf(T a, T b) {\n  return a;\n}\n", {"maxOf use_case high exported line 0"}},
          {"public:\n  void inlineMethod() { }\n", {"inlineMethod use_case high exported line 0"}},
          // The head runs over blank lines: one is not enough for a column-0
          // macro call, two make it a "function" starting at the first.
          {"int a;\n\nCHECK_CASE(Parser, Empty) {\n}\n", {}},
          {"int a;\n\n\nCHECK_CASE(Parser, Empty) {\n}\n", {"CHECK_CASE use_case high exported line 1"}},
          {"int f(int a) {\n}\nint f(double a) {\n}\n", {"f use_case high exported line 0"}},
          // Types come before functions whatever the order in the file.
          {"void run() {\n}\nstruct run;\n", {"run model high exported line 2"}},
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
  meshlore_test::expect_cases(extract_symbols_c_cpp,
                              {
                                  {"int good(void) {\n}\n" + stars + "class After;\n",
                                   {"After model high exported line 6", "good use_case high exported line 0"}},
                                  // The reflected-function pass gives up on the run after its macro.
                                  {"UFUNCTION()\n" + stars + "f(x);\nclass After;\nint good(void) {\n}\n",
                                   {"After model high exported line 6", "good use_case high exported line 7"}},
                              });
}
