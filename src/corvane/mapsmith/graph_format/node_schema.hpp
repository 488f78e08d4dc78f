// The fields of a graph node, once. The node record, the previous-graph
// record, the graph document's node layout (generic and fast), the database's
// node table with its binds and selects, and the previous-graph keys are all
// spelled out from this table, so a new field is one line here.
//
// Each row: X(name, type, group).
//   name   the member, the JSON key and the database column
//   type   Text (a string), Int (a 64-bit integer), Bool, Texts (a list of strings)
//   group  Common (every node), File (file nodes only), Symbol (symbol nodes only)
// The order is the JSON key order and the column order: the common fields,
// then a file node's, then a symbol node's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define MESHLORE_NODE_FIELDS(X) \
  X(id, Text, Common)           \
  X(kind, Text, Common)         \
  X(path, Text, Common)         \
  X(ext, Text, Common)          \
  X(size, Int, Common)          \
  X(keywords, Texts, Common)    \
  X(content, Text, File)        \
  X(summary, Text, File)        \
  X(file_hash, Text, File)      \
  X(symbol_type, Text, Symbol)  \
  X(name, Text, Symbol)         \
  X(line_start, Int, Symbol)    \
  X(line_end, Int, Symbol)      \
  X(body_hash, Text, Symbol)    \
  X(confidence, Text, Symbol)   \
  X(exported, Bool, Symbol)

// The rows of one group, for expansions that take only some of them.
#define MESHLORE_NODE_ONLY_Common_Common(X, name, type) X(name, type)
#define MESHLORE_NODE_ONLY_Common_File(X, name, type)
#define MESHLORE_NODE_ONLY_Common_Symbol(X, name, type)
#define MESHLORE_NODE_ONLY_File_Common(X, name, type)
#define MESHLORE_NODE_ONLY_File_File(X, name, type) X(name, type)
#define MESHLORE_NODE_ONLY_File_Symbol(X, name, type)
#define MESHLORE_NODE_ONLY_Symbol_Common(X, name, type)
#define MESHLORE_NODE_ONLY_Symbol_File(X, name, type)
#define MESHLORE_NODE_ONLY_Symbol_Symbol(X, name, type) X(name, type)

// X(name, type) for each row of `group`, in table order.
#define MESHLORE_NODE_GROUP_ROW_Common(X, name, type, group) MESHLORE_NODE_ONLY_Common_##group(X, name, type)
#define MESHLORE_NODE_GROUP_ROW_File(X, name, type, group) MESHLORE_NODE_ONLY_File_##group(X, name, type)
#define MESHLORE_NODE_GROUP_ROW_Symbol(X, name, type, group) MESHLORE_NODE_ONLY_Symbol_##group(X, name, type)
#define MESHLORE_NODE_COMMON_ROW(name, type, group) \
  MESHLORE_NODE_GROUP_ROW_Common(MESHLORE_NODE_EACH_X, name, type, group)
#define MESHLORE_NODE_FILE_ROW(name, type, group) MESHLORE_NODE_GROUP_ROW_File(MESHLORE_NODE_EACH_X, name, type, group)
#define MESHLORE_NODE_SYMBOL_ROW(name, type, group) \
  MESHLORE_NODE_GROUP_ROW_Symbol(MESHLORE_NODE_EACH_X, name, type, group)
// Usage: #define MESHLORE_NODE_EACH_X(name, type) ..., then one of these, then #undef.
#define MESHLORE_NODE_COMMON_FIELDS MESHLORE_NODE_FIELDS(MESHLORE_NODE_COMMON_ROW)
#define MESHLORE_NODE_FILE_FIELDS MESHLORE_NODE_FIELDS(MESHLORE_NODE_FILE_ROW)
#define MESHLORE_NODE_SYMBOL_FIELDS MESHLORE_NODE_FIELDS(MESHLORE_NODE_SYMBOL_ROW)
// The fields one node holds: the common ones, then those of its kind.
#define MESHLORE_NODE_FIELDS_OF_KIND(is_file) \
  MESHLORE_NODE_COMMON_FIELDS                 \
  if (is_file) {                              \
    MESHLORE_NODE_FILE_FIELDS                 \
  } else {                                    \
    MESHLORE_NODE_SYMBOL_FIELDS               \
  }

namespace corvane::mapsmith::node_schema {

// The C++ type of each field type: held in a record, and viewed.
using Text = std::string;
using Int = int64_t;
using Bool = bool;
using Texts = std::vector<std::string>;
template <typename T>
struct ViewOf {
  using type = T;
};
template <>
struct ViewOf<std::string> {
  using type = std::string_view;
};
template <>
struct ViewOf<std::vector<std::string>> {
  using type = const std::vector<std::string>*;  // none: an empty list
};
template <typename T>
using View = typename ViewOf<T>::type;

// A field's value viewed where it lies, as a NodeRow holds it.
inline std::string_view view_of(const std::string& s) { return s; }
inline int64_t view_of(int64_t n) { return n; }
inline bool view_of(bool b) { return b; }
inline const std::vector<std::string>* view_of(const std::vector<std::string>& list) { return &list; }

// A record's field set from a viewed value, keeping the string's storage.
inline void assign_view(std::string& to, std::string_view v) { to.assign(v); }
inline void assign_view(int64_t& to, int64_t v) { to = v; }
inline void assign_view(bool& to, bool v) { to = v; }

// Every field by its place in the table: the column of the database's node
// table (counting from 0) and the key's place in a node's mapping.
enum class Field : std::size_t {
#define MESHLORE_FIELD_ENUM(name, type, group) name,
  MESHLORE_NODE_FIELDS(MESHLORE_FIELD_ENUM)
#undef MESHLORE_FIELD_ENUM
      count
};
inline constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::count);

// The database type of each field type.
inline constexpr std::string_view sql_type(std::string_view type) {
  return type == "Int" || type == "Bool" ? "INTEGER" : "TEXT";
}

struct FieldInfo {
  std::string_view name;
  std::string_view type;
  std::string_view group;
};
inline constexpr FieldInfo kFields[] = {
#define MESHLORE_FIELD_INFO(name, type, group) {#name, #type, #group},
    MESHLORE_NODE_FIELDS(MESHLORE_FIELD_INFO)
#undef MESHLORE_FIELD_INFO
};

}  // namespace corvane::mapsmith::node_schema
