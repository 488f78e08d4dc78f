// TypeScript and JavaScript: top-level route handlers, functions, exported
// function constants, interfaces and type aliases, classes and zod schemas.
#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

namespace {

enum class TsKind {
  Route,           // always an exported "api_route"
  Function,        // classified by name; a route verb here is left to the route pass
  FunctionConst,   // classified by name as exported; route verbs are kept
  Model,           // a type-like declaration
};

struct TsPass {
  const re::Regex& pattern;
  int name_group;
  int export_group;  // 0: exported whatever the source says
  TsKind kind;
};

}  // namespace

std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path) {
  static const re::Regex kRoute(
      R"re(^export\s+(?:async\s+)?function\s+(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\s*[\(<])re", re::M);
  static const re::Regex kFunction(R"re(^(export\s+)?(default\s+)?(async\s+)?function\s+([A-Za-z_]\w*)\s*[\(<])re",
                                   re::M);
  static const re::Regex kInterfaceOrType(R"re(^(export\s+)?(?:interface|type)\s+([A-Za-z_]\w*)\s*[={<])re", re::M);
  static const re::Regex kClass(R"re(^(export\s+)?(?:default\s+)?class\s+([A-Za-z_]\w*))re", re::M);
  static const re::Regex kSchema(R"re(^(?:export\s+)?const\s+([A-Za-z_]\w*[Ss]chema)\s*=\s*z\.)re", re::M);
  // Run in this order: the first pass to claim a name keeps it.
  static const TsPass kTsPasses[] = {
      {kRoute, 1, 0, TsKind::Route},
      {kFunction, 4, 1, TsKind::Function},
      {decl::ts_function_const, 1, 0, TsKind::FunctionConst},
      {kInterfaceOrType, 2, 1, TsKind::Model},
      {kClass, 2, 1, TsKind::Model},
      {kSchema, 1, 0, TsKind::Model},
  };

  SymbolCollector syms(content, file_path);
  for (const TsPass& pass : kTsPasses) {
    decl::for_each_match(pass.pattern, content, [&](const re::Match& m) {
      const std::string_view name = m.group(pass.name_group);
      const bool exported = pass.export_group == 0 || m.matched(pass.export_group);
      const int64_t line_no = syms.line_of(m.start());
      switch (pass.kind) {
        case TsKind::Route:
          syms.add_brace({.symbol_type = "api_route", .name = name,
                          .line_start = line_no, .confidence = "high", .exported = exported});
          break;
        case TsKind::Function:
        case TsKind::FunctionConst: {
          const auto [sym_type, confidence] = classify_ts(name, exported);
          if (pass.kind == TsKind::Function && sym_type == "api_route") break;
          syms.add_brace({.symbol_type = sym_type, .name = name,
                          .line_start = line_no, .confidence = confidence, .exported = exported});
          break;
        }
        case TsKind::Model:
          syms.add_brace({.symbol_type = "model", .name = name,
                          .line_start = line_no, .confidence = "high", .exported = exported});
          break;
      }
      return true;
    });
  }
  return syms.take();
}

}  // namespace corvane::mapsmith
