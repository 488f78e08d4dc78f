#include "corvane/mapsmith_ast/summary.hpp"
namespace corvane::mapsmith_ast {
std::string _make_summary(std::string_view, std::string_view, std::string_view) { return {}; }
}
