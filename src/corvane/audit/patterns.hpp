// The patterns every audit check shares.
#pragma once

namespace corvane::re {
class Regex;
}

namespace corvane::audit {

// The audit's patterns, compiled once, all case-insensitive.
const re::Regex& TEST_PAT();
const re::Regex& DB_RE();
const re::Regex& ROUTE_RE();
const re::Regex& TODO_RE();
const re::Regex& EXTERNAL_RE();
const re::Regex& ERR_RE();

}  // namespace corvane::audit
