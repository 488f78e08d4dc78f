// TypeScript and JavaScript declarations: what each pass finds, how it is
// typed, and where its block ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "mapsmith/symbol_describe.hpp"

using corvane::mapsmith::extract_symbols_ts;
using meshlore_test::describe;

namespace {

std::vector<std::string> describe_all(const std::string& source) {
  return describe(extract_symbols_ts(source, "web/app.ts"));
}

}  // namespace

TEST(ExtractTs, DeclarationsFoundAndTyped) {
  struct Case {
    std::string source;
    std::vector<std::string> records;
  } cases[] = {
      {"export function GET(req) {\n}\n", {"GET api_route high exported"}},
      {"export async function POST<T>(req) {}\n", {"POST api_route high exported"}},
      {"function GET() {\n}\n", {}},
      {"export default async function GET() {\n}\n", {}},
      // A verb dropped by the function pass leaves the name free for a later pass.
      {"function GET() {}\nexport const GET = (req) => {}\n", {"GET api_route high exported"}},
      {"export const GET = async (req) => {\n}\n", {"GET api_route high exported"}},
      {"export const useAuth = () => {\n}\n", {"useAuth hook high exported"}},
      {"export const Button = (props) => (\n  <b/>\n)\n", {"Button use_case medium exported"}},
      {"export let handler = async function () {}\n", {"handler use_case high exported"}},
      {"export const double = x => x * 2\n", {"double use_case high exported"}},
      {"export async function loadUser(id) {\n}\n", {"loadUser use_case high exported"}},
      {"export default function Page() {\n}\n", {"Page use_case medium exported"}},
      {"function formatDate(d) {\n}\n", {"formatDate utility medium local"}},
      {"function useLocal() {}\n", {"useLocal hook high local"}},
      {"function first<T>(items) {\n}\n", {"first utility medium local"}},
      {"export default class App extends Component {\n}\n", {"App model high exported"}},
      {"class Store {\n}\n", {"Store model high local"}},
      {"interface Box<T> {\n}\n", {"Box model high local"}},
      {"export type Id = string;\n", {"Id model high exported"}},
      {"const userSchema = z.object({\n})\n", {"userSchema model high exported"}},
      {"export const OrderSchema = z.object({})\n", {"OrderSchema model high exported"}},
      // Declaration split over lines where the pattern allows white space.
      {"export\nfunction\nsplit() {}\n", {"split use_case high exported"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_all(c.source), c.records) << c.source;
}

TEST(ExtractTs, DeclarationsMissed) {
  const char* missed[] = {
      "export const f = (a): number => a\n",      // return type before the arrow
      "export const f: Handler = () => {}\n",     // type annotation after the name
      "const local = () => {}\n",                 // not exported
      "function* gen() {}\n",                     // generator
      "interface Props extends Base {}\n",        // extends clause after the name
      "abstract class Shape {}\n",                // abstract class
      "declare class Env {}\n",                   // declared class
      "const userSchema = yup.object({})\n",      // schema not built with z
      "function $query() {}\n",                   // name starting with a dollar sign
      "  function indented() {}\n",               // any indentation
      "\texport class Tabbed {}\n",
  };
  for (const char* source : missed) EXPECT_EQ(describe_all(source), std::vector<std::string>{}) << source;
}

TEST(ExtractTs, FirstPassToClaimANameKeepsIt) {
  // Pass order: route handlers, functions, function constants, interfaces and
  // types, classes, schemas; a name once recorded is never recorded again.
  const std::string source =
      "class Thing {\n"
      "}\n"
      "interface Thing {\n"
      "}\n"
      "export const load = () => {}\n"
      "function load() {\n"
      "}\n"
      "export function GET() {\n"
      "}\n"
      "function GET() {}\n";
  const auto syms = extract_symbols_ts(source, "a.ts");
  ASSERT_EQ(syms.size(), 3u);
  EXPECT_EQ(describe(syms[0]), "GET api_route high exported");
  EXPECT_EQ(syms[0].line_start, 7);
  EXPECT_EQ(describe(syms[1]), "load utility medium local");
  EXPECT_EQ(syms[1].line_start, 5);
  EXPECT_EQ(describe(syms[2]), "Thing model high local");
  EXPECT_EQ(syms[2].line_start, 2);
}

TEST(ExtractTs, RecordFieldsAndBlockRanges) {
  const std::string source =
      "import x from 'y';\n"                      // 0
      "\n"                                        // 1
      "export function area(r) {\n"               // 2
      "  const s = \"{\";\n"                      // 3: a brace in a string counts
      "  return r * r;\n"                         // 4
      "}\n"                                       // 5
      "}\n"                                       // 6
      "export function parse(a: string): A;\n"    // 7: overload signature
      "export function parse(a: any) {\n"         // 8
      "  return a;\n"                             // 9
      "}\n"                                       // 10
      "export type Pair = [number, number];\n"    // 11: no brace on its line
      "class Holder {\n"                          // 12
      "}\n";                                      // 13
  const auto syms = extract_symbols_ts(source, "src/geo.ts");
  struct Want {
    const char* name;
    int64_t start, end;
  } want[] = {{"area", 2, 6}, {"parse", 7, 10}, {"Pair", 11, 13}, {"Holder", 12, 13}};
  ASSERT_EQ(syms.size(), std::size(want));
  for (std::size_t i = 0; i < syms.size(); ++i) {
    EXPECT_EQ(syms[i].name, want[i].name);
    EXPECT_EQ(syms[i].id, std::string("src/geo.ts::") + want[i].name);
    EXPECT_EQ(syms[i].line_start, want[i].start) << want[i].name;
    EXPECT_EQ(syms[i].line_end, want[i].end) << want[i].name;
  }
  // "export function area(r) {\n  const s = \"{\";\n  return r * r;\n}\n}"
  EXPECT_EQ(syms[0].body_hash, "83adb706");
}
