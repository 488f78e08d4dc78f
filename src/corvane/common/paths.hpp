// Path text with the system's semantics: "/" separators, no empty or "."
// components, no trailing "/", ".." kept as written; the parent of a bare name
// is "."; resolving follows links and tolerates a missing tail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::paths {

// Normalised path text: repeated separators, "." components and a trailing
// separator dropped; "" and "." give ".".
std::string normalize(std::string_view p);
std::vector<std::string> components(std::string_view p);  // "/" stays as a first component
bool is_absolute(std::string_view p);
std::string join(std::string_view base, std::string_view name);
std::string parent(std::string_view p);
std::string name(std::string_view p);
// Extension from the last "." of the base name, dot included; empty when the
// name has no "." after its first character or ends with ".".
std::string suffix(std::string_view p);
// The working directory joined with `p` when `p` is relative.
std::string absolute(std::string_view p);
// Absolute, every link followed, "." and ".." removed; a missing tail is kept lexically.
std::string resolve(std::string_view p);
// Whether `path` equals `root` or lies below it, component by component.
bool is_within(std::string_view path, std::string_view root);
// `path` relative to `root` when within it ("." when equal); otherwise one ".."
// for each further component of `root`, then the rest of `path`.
std::string relative(std::string_view path, std::string_view root);

}  // namespace corvane::paths
