/*
 * Turns the structured summaries stored for a project into text for the packed context. Loading
 * gives one mapping from file id to summary and falls back to an empty mapping on failure;
 * rendering works on a single summary and throws when its contents have a shape it refuses. Both
 * renderings first check that the summary is a mapping, then read its optional sections through
 * pointer lookups, where absent and empty values count alike. In the long form each section helper
 * appends finished lines to one shared vector, so the order of the calls is the order of the text.
 * The short form reuses the sentence and signature helpers.
 */
#include <limits>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json_parse.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/satchel/satchel.hpp"
#include "corvane/kx/retrieve.hpp"
#include "corvane/kx/values.hpp"
#include "corvane/satchel/values.hpp"

namespace corvane::satchel {

namespace {

// Passed as the limit to first_texts where a list is shown whole.
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// The file's purpose as one sentence ending in ".", or "".
std::string description_sentence(const ordered_json& summary) {
  // The empty test comes before the type test, so null, false or 0 gives "" while a value such as
  // 5 throws. Text of blanks passes both tests and is stripped to nothing, hence the second
  // emptiness check: "Parses files " gives "Parses files." and "  " gives "".
  const ordered_json* d = member(summary, "description");
  if (is_empty(d)) return "";
  if (!d->is_string()) throw std::runtime_error("summary description is not text");
  std::string s(text::strip(d->get_ref<const std::string&>()));
  if (!s.empty() && s.back() != '.') s.push_back('.');
  return s;
}

// "params" joined when a list, used as written otherwise.
std::string params_text(const ordered_json& fn) {
  // A list must hold texts, or first_texts throws. A value that is not a list, such as a
  // ready-made "path, mode", goes through as_text and may have another type.
  const ordered_json* p = member(fn, "params");
  if (is_empty(p)) return "";
  if (p->is_array()) return join(first_texts(*p, kAll), ", ");
  return kx::as_text(*p);
}

// "name(params) -> returns", the signature both renderings show.
std::string signature(const std::string& name, const ordered_json& fn) {
  // Name "load", params ["path", "mode"] and returns "dict" give "load(path, mode) -> dict"; with
  // both members empty the result is "load()".
  std::string sig = name + "(" + params_text(fn) + ")";
  const ordered_json* r = member(fn, "returns");
  if (!is_empty(r)) sig += " -> " + kx::as_text(*r);
  return sig;
}

// Without this check a malformed entry would pass unnoticed: member() gives nullptr for a value
// that is not an object, so the entry would print as a function without parameters or calls.
const ordered_json& function_entry(const ordered_json& fn) {
  if (!fn.is_object()) throw std::runtime_error("function entry is not a mapping");
  return fn;
}

// Internal then external calls: two lists concatenate, two texts join end to end.
std::vector<std::string> calls_of(const ordered_json& fn) {
  // At most six calls are kept. Four internal and five external ones give the four and then the
  // first two external. Two texts are split into characters after joining, so "ab" and "cd" give
  // a, b, c, d. A text paired with a list or with an empty member throws, because an empty member
  // is read as a list.
  const ordered_json* in = member(fn, "calls_internal");
  const ordered_json* ex = member(fn, "calls_external");
  // Must stay alive as long as a and b, which may refer to it.
  const ordered_json empty_list = ordered_json::array();
  const ordered_json& a = is_empty(in) ? empty_list : *in;
  const ordered_json& b = is_empty(ex) ? empty_list : *ex;
  if (a.is_string() && b.is_string()) return first_texts(ordered_json(a.get<std::string>() + b.get<std::string>()), 6);
  if (!a.is_array() || !b.is_array()) throw std::runtime_error("calls are not both lists");
  std::vector<std::string> out = first_texts(a, 6);
  if (out.size() < 6) {
    for (auto& s : first_texts(b, 6 - out.size())) out.push_back(std::move(s));
  }
  return out;
}

// Expects an object, since it reads keys; expand_summary checks that before calling. The heading
// is written before any entry is looked at.
void render_functions(const ordered_json& functions, std::vector<std::string>& lines) {
  lines.emplace_back("Functions:");
  std::size_t taken = 0;
  // The count rises for skipped entries too, so eight entries are examined, not eight printed: one
  // unnamed function among the first eight leaves seven.
  for (auto it = functions.begin(); it != functions.end() && taken < 8; ++it, ++taken) {
    if (it.key().empty()) continue;
    const ordered_json& fn = function_entry(it.value());
    // Any non-empty value marks the function as async, including a text.
    lines.push_back((is_empty(member(fn, "async")) ? "  " : "  async ") + signature(it.key(), fn));
    std::vector<std::string> parts;
    const std::vector<std::string> calls = calls_of(fn);
    if (!calls.empty()) parts.push_back("calls: " + join(calls, ", "));
    const ordered_json* decorators = member(fn, "decorators");
    if (!is_empty(decorators)) parts.push_back("decorators: " + join(first_texts(*decorators, 3), ", "));
    if (!parts.empty()) lines.push_back("    " + join(parts, " | "));
  }
}

// Builds labels such as "Store(Base) [get, put]" from the first five classes. A "methods" value
// that is not a list is passed over, while an entry that is not a mapping throws.
void render_classes(const ordered_json& classes, std::vector<std::string>& lines) {
  std::vector<std::string> labels;
  std::size_t taken = 0;
  for (auto it = classes.begin(); it != classes.end() && taken < 5; ++it, ++taken) {
    const ordered_json& cls = it.value();
    if (!cls.is_object()) throw std::runtime_error("class entry is not a mapping");
    const ordered_json* b = member(cls, "bases");
    std::string bases;
    if (!is_empty(b)) bases = b->is_array() ? join(first_texts(*b, kAll), ", ") : kx::as_text(*b);
    std::string label = bases.empty() ? it.key() : it.key() + "(" + bases + ")";
    const ordered_json* methods = member(cls, "methods");
    if (methods && methods->is_array() && !methods->empty())
      label += " [" + join(first_texts(*methods, 4), ", ") + "]";
    labels.push_back(std::move(label));
  }
  lines.push_back("Classes: " + join(labels, ", "));
}

// The caller has ruled out empty values, so anything but a list or text is refused here. A text is
// split into a list of its characters first, which lets one loop serve both forms.
void render_variables(const ordered_json& vars, std::vector<std::string>& lines) {
  if (!vars.is_array() && !vars.is_string()) throw std::runtime_error("variables are not a list");
  const ordered_json elements = vars.is_string() ? ordered_json(first_texts(vars, kAll)) : vars;
  std::vector<std::string> parts;
  std::size_t taken = 0;
  for (auto it = elements.begin(); it != elements.end() && taken < 6; ++it, ++taken) {
    // An element that is neither text nor object adds nothing but still uses up one of the six
    // places, as does an object without a name.
    const ordered_json& v = *it;
    if (v.is_string()) {
      parts.push_back(v.get<std::string>());
    } else if (v.is_object()) {
      const ordered_json* name = member(v, "name");
      if (is_empty(name)) continue;
      const ordered_json* users = member(v, "used_by");
      parts.push_back(is_empty(users) ? kx::as_text(*name)
                                      : kx::as_text(*name) + " (used by: " + join(first_texts(*users, 3), ", ") + ")");
    }
  }
  if (!parts.empty()) lines.push_back("Vars: " + join(parts, ", "));
}

// An edge that is not an object is skipped rather than refused, because member() gives nullptr for
// it. No line is written when no edge has both ends.
void render_call_graph(const ordered_json& edges, std::vector<std::string>& lines) {
  std::vector<std::string> parts;
  std::size_t taken = 0;
  for (auto it = edges.begin(); it != edges.end() && taken < 6; ++it, ++taken) {
    const ordered_json* from = member(*it, "from");
    const ordered_json* to = member(*it, "to");
    if (is_empty(from) || is_empty(to)) continue;
    parts.push_back(kx::as_text(*from) + "->" + kx::as_text(*to));
  }
  if (!parts.empty()) lines.push_back("Call graph: " + join(parts, ", "));
}

// Module "os" with names ["path", "sep"] gives "os(path, sep)"; without names the module stands
// alone.
void render_imports(const ordered_json& imports, std::vector<std::string>& lines) {
  std::vector<std::string> parts;
  std::size_t taken = 0;
  for (auto it = imports.begin(); it != imports.end() && taken < 5; ++it, ++taken) {
    const ordered_json* module = member(*it, "module");
    if (is_empty(module)) continue;
    const ordered_json* names = member(*it, "names");
    parts.push_back(is_empty(names) ? kx::as_text(*module)
                                    : kx::as_text(*module) + "(" + join(first_texts(*names, 4), ", ") + ")");
  }
  if (!parts.empty()) lines.push_back("Imports: " + join(parts, ", "));
}

// Throws another exception type than the checks on entries, so a caller can tell a wrong argument
// from bad contents.
const ordered_json& summary_mapping(const ordered_json& summary) {
  if (!summary.is_object()) throw std::invalid_argument("summary must be a mapping");
  return summary;
}

}  // namespace

ordered_json load_summaries(const std::string& project_root) {
  const std::string path = paths::join(paths::join(project_root, ".meshlore"), "structured_summaries.json");
  if (!files::exists(path)) return ordered_json::object();
  auto bytes = files::read_text(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return ordered_json::object();
  std::string_view body = *bytes;
  // A leading byte order mark is cut from the view, not from the buffer; bytes has to outlive the
  // parse because body points into it.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  ordered_json doc = json::parse_ordered_or_discarded(body);
  if (doc.is_discarded() || !doc.is_object()) return ordered_json::object();
  return doc;
}

// The guards differ by section: functions, classes, call graph and imports of the wrong type are
// left out silently, but a non-empty "variables" value goes to its renderer, which throws for a
// number or a mapping.
std::string expand_summary(const ordered_json& summary_in) {
  const ordered_json& summary = summary_mapping(summary_in);
  if (summary.empty()) return "";
  std::vector<std::string> lines;
  if (std::string d = description_sentence(summary); !d.empty()) lines.push_back(std::move(d));
  if (const ordered_json* f = member(summary, "functions"); f && f->is_object() && !f->empty())
    render_functions(*f, lines);
  if (const ordered_json* c = member(summary, "classes"); c && c->is_object() && !c->empty())
    render_classes(*c, lines);
  if (const ordered_json* v = member(summary, "variables"); !is_empty(v)) render_variables(*v, lines);
  if (const ordered_json* g = member(summary, "internal_graph"); g && g->is_array() && !g->empty())
    render_call_graph(*g, lines);
  if (const ordered_json* i = member(summary, "imports"); i && i->is_array() && !i->empty())
    render_imports(*i, lines);
  return join(lines, "\n");
}

std::string condense_summary(const ordered_json& summary_in) {
  const ordered_json& summary = summary_mapping(summary_in);
  if (summary.empty()) return "";
  std::vector<std::string> parts;
  if (std::string d = description_sentence(summary); !d.empty()) parts.push_back(std::move(d));
  if (const ordered_json* f = member(summary, "functions"); f && f->is_object() && !f->empty()) {
    std::vector<std::string> sigs;
    std::size_t taken = 0;
    for (auto it = f->begin(); it != f->end() && taken < 5; ++it, ++taken) {
      if (it.key().empty()) continue;
      sigs.push_back(signature(it.key(), function_entry(it.value())));
    }
    if (!sigs.empty()) parts.push_back("Functions: " + join(sigs, ", "));
  }
  // The cut is made on the joined text, so a long description can push the functions out. The
  // string is built within the same expression, while the joined temporary still exists.
  return std::string(text::cp_prefix(join(parts, " | "), 300));
}

}  // namespace corvane::satchel
