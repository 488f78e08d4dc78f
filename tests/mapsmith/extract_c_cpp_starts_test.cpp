// The C and C++ extractor skips its reflection passes where no reflection
// macro is named, and its other passes skip whole runs of line starts (where no definition or declaration can
// begin). Each pass must find exactly what its pattern finds when it searches
// every place: the same records, names, lines, types and body hashes.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "extract_cases.hpp"

using namespace corvane;
using namespace corvane::mapsmith;

namespace {

std::vector<std::string> full_records(std::vector<SymbolRecord> records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    out.push_back(r.id + " " + r.symbol_type + " " + std::to_string(r.line_start) + ".." + std::to_string(r.line_end) +
                  " " + r.body_hash + (r.exported ? " exported" : " local"));
  return out;
}

// The passes as they run, and the same patterns searching every place.
struct PassPair {
  std::vector<extract::Pass> fast, plain;
  PassPair() {
    for (const extract::Pass& p : extract::c_cpp_passes()) {
      fast.push_back(p);
      extract::Pass q = p;
      q.next_start = nullptr;
      q.c_heads = false;
      plain.push_back(q);
    }
  }
};

const PassPair& passes() {
  static const PassPair kPairs;
  return kPairs;
}

void expect_same(const std::string& text) {
  // Each pass alone, so that a difference is not hidden by a name an earlier
  // pass recorded, then all of them together as the extractor runs them.
  for (std::size_t i = 0; i < passes().fast.size(); ++i) {
    ASSERT_EQ(full_records(extract::run_passes(text, "f", {.text = text}, {&passes().fast[i], 1}, {.span = 3})),
              full_records(extract::run_passes(text, "f", {.text = text}, {&passes().plain[i], 1}, {.span = 3})))
        << "pass " << i << ", text: [" << text << "]";
  }
  // The extractor also leaves out the reflection passes when no macro is named.
  ASSERT_EQ(full_records(extract_symbols_c_cpp(text, "f")),
            full_records(extract::run_passes(text, "f", {.text = text}, passes().plain, {.span = 50})))
      << "text: [" << text << "]";
}

}  // namespace

TEST(CCppStarts, TrickySnippetsMatchTheFullSearch) {
  const std::vector<std::string> cases = {
      "static int foo(void)\n{\n}\n",
      "static int\nfoo(int x)\n{\n",
      "int foo(void);\nint bar(void) {\n",
      "\tif (x) {\n\t\tif (y) {\n\t\t\twhile (z) {\n",  // a statement word is a match the pass refuses
      "int *foo(void) {\n",                             // the word before "(" follows "*", not white space
      "Foo::bar(int x) {\n",
      "std::vector<int> Foo::bar(int x) {\n",
      "int 9foo(void) {\n",
      " foo(void) {\n",   // white space only at the line start
      "  foo(void) {\n",  // two characters: a lead and the white space
      "int foo (void)\n\n{\n",
      "int foo(a, b)\nint a;\nint b;\n{\n",       // a ";" before the "{"
      "#define X 1\nstatic int\nfoo(void)\n{\n",  // a line that cannot begin one, then one that can
      "x(\n  static int bar(void) {\n",
      "{ int foo(void) {\n",
      "int foo(void)",
      "\n\n\nint\n\nfoo\n(\n)\n{",
      "/* see\n the notes */ int foo(void) {\n",
      "int caf\xC3\xA9(void) {\n",  // a name with a letter beyond ASCII
      "int\xC2\xA0"
      "foo(void) {\n",  // no-break space: white space to the pattern
      "int foo\xE2\x80\xA8(void) {\n",
      "x\xC3\xA9 int foo(void) {\n",
      "struct foo {\n",
      "\n\n   struct\n\n foo_API bar {\n",
      "enum class Color {\n",
      "  namespace detail {\n",
      "typedef struct foo foo_t;\nunion u;\nclassy x;\nenumerate(y);\n",
      "\xC2\xA0struct foo {\n",
      "UCLASS()\nclass GAME_API AThing : public AActor {\n",
      "UENUM(BlueprintType)\nenum class EKind : uint8 {\n",
      "  UFUNCTION(BlueprintCallable)\n  static void Fire(int x);\n",
      "UFUNCTION()\nvoid Tick(float dt) {\n",
      "UINTERFACE()\nclass UThing {\n",
      "USTRUCT()\nstruct FThing {\n",
      "UCLAS()\nclass GAME_API AThing {\n",
      "",
      "\n",
      "(",
      "{",
  };
  for (const std::string& text : cases) expect_same(text);
}

// Random texts built from the pieces the starts are decided on.
TEST(CCppStarts, RandomTextsMatchTheFullSearch) {
  meshlore_test::RandomTexts texts({" ",           "\t",
                                    "\n",          "\n",
                                    "int",         "foo",
                                    "_x1",         "9",
                                    "(",           ")",
                                    "{",           "}",
                                    ";",           "*",
                                    "&",           "::",
                                    "<",           ">",
                                    ",",           "=",
                                    "-",           "struct",
                                    "class",       "enum",
                                    "namespace",   "union",
                                    "if",          "while",
                                    "_API",        "static",
                                    "UCLASS(",     "UENUM(",
                                    "UFUNCTION(",  "USTRUCT(",
                                    "UINTERFACE(", "\xC3\xA9",
                                    "\xC2\xA0",    "\xE2\x80\xA8",
                                    "\x0b",        "\x0c",
                                    "\r",          "\x1f",
                                    "#",           "/*",
                                    "*/"},
                                   40);
  int with_records = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = texts.next();
    expect_same(text);
    if (HasFatalFailure()) return;
    if (!extract::run_passes(text, "f", {.text = text}, passes().fast, {.span = 3}).empty()) ++with_records;
  }
  EXPECT_GT(with_records, 100);  // the generator does reach the interesting cases
}

// The records of the extractor on a realistic file are those of the full
// search, and there are some: the skipping does not skip everything.
TEST(CCppStarts, RealisticFileMatchesTheFullSearch) {
  std::string text = "#include <linux/fs.h>\n\n";
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    text += "struct item" + n + " {\n\tint count;\n\tstruct list_head list;\n};\n\n";
    text += "static int\nitem" + n + "_open(struct inode *inode, struct file *file)\n{\n";
    text += "\tstruct item" + n + " *it = file->private_data;\n\tif (!it)\n\t\treturn -EINVAL;\n";
    text += "\tfor (int k = 0; k < 4; k++) {\n\t\tit->count++;\n\t}\n\treturn 0;\n}\n\n";
  }
  expect_same(text);
  EXPECT_GE(extract::run_passes(text, "f", {.text = text}, passes().fast, {.span = 3}).size(), 60u);
}

// The type-declaration lines are looked for 64 bytes at a time: put their
// line starts, their indentation and their keywords on both sides of every
// stretch boundary, next to lines that open with other letters.
TEST(CCppStarts, DeclarationsAtEveryOffsetMatchTheFullSearch) {
  for (std::size_t pad = 0; pad < 140; ++pad) {
    const std::string filler(pad, pad % 3 == 0 ? 'x' : ' ');
    expect_same(filler + "\n" + filler + "struct a {\nstatic int b;\n" + filler + "\n \n\tunion u;\nsize_t c;\nenum");
    expect_same("s\n" + filler + "\n\t\t  \n  namespace n {\ncode;\n\xC2\xA0" "class C;\n" + filler + "\nclass");
    if (HasFatalFailure()) return;
  }
}

// The reflected type and enum patterns take the blank run after the macro's
// ")" whole; they must find what "\s*\n\s*" there finds, matches and groups.
TEST(CCppStarts, ReflectedDeclarationsMatchTheSplitRunPatterns) {
  const re::Regex split_type(
      R"re(^(?:UCLASS|USTRUCT|UINTERFACE)\s*\([^)]*\)\s*\n\s*(?:class|struct)\s+(?:\w+_API\s+)?([A-Za-z_]\w*))re",
      re::M);
  const re::Regex split_enum(R"re(^UENUM\s*\([^)]*\)\s*\n\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))re",
                             re::M);
  const std::span<const extract::Pass> reflected = extract::c_cpp_passes().first(2);
  const auto spans = [](const re::Regex& r, const std::string& text) {
    std::string out;
    for (const re::Match& m : r.find_all(text))
      out += std::to_string(m.start()) + "-" + std::to_string(m.end()) + ":" + std::string(m.group(1)) + " ";
    return out;
  };
  meshlore_test::RandomTexts texts({" ", "\t", "\n", "\n", "\n\n", "\r", "\x0b", "\x0c", "\xC2\xA0", "\xE2\x80\xA8",
                                    "UCLASS(", "USTRUCT(", "UENUM(", ")", "x", "class", "struct", "enum", "GAME_API",
                                    "A", "_b"},
                                   24);
  for (int i = 0; i < 6000; ++i) {
    const std::string text = texts.next();
    ASSERT_EQ(spans(reflected[0].pattern, text), spans(split_type, text)) << text;
    ASSERT_EQ(spans(reflected[1].pattern, text), spans(split_enum, text)) << text;
  }
}
