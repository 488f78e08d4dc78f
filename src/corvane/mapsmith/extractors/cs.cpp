/*
 * Gives an empty symbol list for any text, reading neither argument.
 */
#include "corvane/mapsmith/symbols.hpp"

namespace corvane::mapsmith {

std::vector<SymbolRecord> extract_symbols_cs(std::string_view, std::string_view) { return {}; }

}  // namespace corvane::mapsmith
