// Declaration patterns that both the file keywords and the file summary run
// over a file's text.
#pragma once

#include <string_view>

#include "corvane/common/regex.hpp"

namespace corvane::mapsmith::decl {

// Unindented Python "def" (async too) in group 1, or "class" in group 2.
extern const re::Regex py_def_or_class;
// Ruby "def", "class" or "module" at a line start, in groups 1 to 3.
extern const re::Regex rb_def_class_module;
// The last dotted part of a XAML x:Class value.
extern const re::Regex xaml_class_last_part;
// A XAML x:Name value.
extern const re::Regex xaml_name;

// The first group that took part in the match: alternatives capture in
// separate groups and exactly one of them matched.
std::string_view participating_group(const re::Match& m);

// Words a C-family function-head pattern can end in without naming a function.
bool is_c_control_word(std::string_view name);

}  // namespace corvane::mapsmith::decl
