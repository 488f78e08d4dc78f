/*
 * Gives the summary renderers a tolerant member lookup and a strict reader of list elements, which
 * throws on a wrong type.
 */
#include "corvane/satchel/values.hpp"

#include <stdexcept>

#include "corvane/common/text/text.hpp"

namespace corvane::satchel {

const ordered_json* member(const ordered_json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::vector<std::string> first_texts(const ordered_json& v, std::size_t n) {
  std::vector<std::string> out;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::size_t i = 0;
    // next_cp moves i past one code point, so a piece may span several bytes.
    while (i < s.size() && out.size() < n) {
      const std::size_t at = i;
      text::next_cp(s, i);
      out.push_back(s.substr(at, i - at));
    }
    return out;
  }
  if (!v.is_array()) throw std::runtime_error(std::string("expected a list, found ") + v.type_name());
  for (const auto& e : v) {
    // The count is tested before the type, so elements after the nth go unchecked: ["a", 5] with n
    // = 1 gives "a".
    if (out.size() >= n) break;
    if (!e.is_string()) throw std::runtime_error(std::string("expected text in a list, found ") + e.type_name());
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, const char* sep) { return text::join(parts, sep); }

}  // namespace corvane::satchel
