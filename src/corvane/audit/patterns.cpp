/*
 * Builds the regexes the checks share. Each accessor compiles its pattern on the first call and
 * then returns a reference to that same object, so callers may keep the reference for the whole
 * run.
 */
#include "corvane/audit/patterns.hpp"

#include "corvane/common/regex.hpp"

namespace corvane::audit {

const re::Regex& TEST_PAT() {
  static const re::Regex r(R"((?:\.test\.|\.spec\.|_test\.|test_|spec_|__tests__/|/tests?/))", re::I);
  return r;
}
// The adjacent literals join into one pattern, so the second must open with "|" and close the
// group the first began.
const re::Regex& DB_RE() {
  static const re::Regex r(
      R"((?:db\.|prisma\.|mongoose\.|sqlalchemy\.|session\.query|\.query\s*\(|\.execute\s*\()"
      R"(|\.find(?:One|All|Many)?\s*\(|\.save\s*\(|\.create\s*\(|cursor\.execute))",
      re::I);
  return r;
}
const re::Regex& ROUTE_RE() {
  static const re::Regex r(R"((?:routes?|controllers?|handlers?|views?|api))", re::I);
  return r;
}
const re::Regex& TODO_RE() {
  static const re::Regex r("(?:TODO|FIXME|HACK|XXX)\\s*(?:\\([^)]*\\))?[:\xEF\xBC\x9A]?\\s*(.{3,})", re::I);
  return r;
}
const re::Regex& EXTERNAL_RE() {
  static const re::Regex r(
      R"((?:fetch\s*\(|axios\.[a-z]+\s*\(|http(?:s)?\.request\s*\(|requests\.[a-z]+\s*\()"
      R"(|urllib\.request\.|grpc\.|\.rpc\s*\())",
      re::I);
  return r;
}
const re::Regex& ERR_RE() {
  static const re::Regex r(R"(\btry\b|\bcatch\b|\bexcept\b|\brescue\b)", re::I);
  return r;
}

}  // namespace corvane::audit
