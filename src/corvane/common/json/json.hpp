// JSON text output in the system's two layouts, byte for byte:
//  - indented: two spaces per level, one member or element per line, ": "
//    after keys, "[]" and "{}" for empty containers, no final line feed;
//  - one-line: ", " between members and elements, ": " after keys.
// Strings are escaped to pure ASCII: \" \\ \b \f \n \r \t, every other
// character outside space..tilde as lower-case \uXXXX (surrogate pairs above
// U+FFFF); "/" is not escaped.
//
// JsonWriter streams straight from records into a string; `dump` writes any
// nlohmann::ordered_json value through the same writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane::json {

using nlohmann::ordered_json;

// Appends `s` as a quoted, escaped JSON string.
void append_string(std::string& out, std::string_view s);
std::string quote(std::string_view s);

// Python-repr formatting of a double ("1.0", "0.1", "1e+16", "1e-07").
std::string format_double(double d);

class JsonWriter {
 public:
  // indent > 0: indented layout; indent == 0: one-line layout.
  JsonWriter(std::string& out, int indent);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(int64_t n);
  void value(int n) { value(static_cast<int64_t>(n)); }
  void value(std::size_t n) { value(static_cast<int64_t>(n)); }
  void value(bool b);
  void value(double d);
  void null();
  void value(const ordered_json& j);
  // A list of strings, the commonest array of the graph.
  void value(const std::vector<std::string>& list);
  // Counts `n` values that were put into the open container as text written
  // apart (in this layout, at this depth), so that what follows them is laid
  // out as after `n` values of its own.
  void spliced(std::size_t n);

 private:
  void before_value();
  void newline_indent();

  std::string& out_;
  int indent_;
  struct Level {
    bool is_object;
    std::size_t count;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
};

std::string dump(const ordered_json& j, int indent);
inline std::string dump_indented(const ordered_json& j) { return dump(j, 2); }
inline std::string dump_line(const ordered_json& j) { return dump(j, 0); }

}  // namespace corvane::json
