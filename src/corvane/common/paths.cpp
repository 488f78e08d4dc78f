/*
 * Path text is split at "/" into a list of components, and from_components puts such a list back
 * together, so "a//b/." and "a/b" come out alike. Most functions work on these lists; joining a
 * plain name and finding the last component skip the split, since they can read the text directly.
 * Only absolute and resolve ask the system anything: the rest is work on text that follows no
 * links.
 */
#include "corvane/common/paths.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace corvane::paths {

namespace fs = std::filesystem;

std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  // The root is a component of its own, so "/a//b/" gives "/", "a", "b" and can't be mistaken for
  // the relative "a/b".
  if (!p.empty() && p[0] == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view part = p.substr(i, j - i);
    if (!part.empty() && part != ".") out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

static std::string from_components(const std::vector<std::string>& parts) {
  if (parts.empty()) return ".";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "/") {
      out = "/";
      continue;
    }
    // The root already ends in a separator and gets no second one: "/", "a", "b" grows as "/",
    // "/a", "/a/b".
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += parts[i];
  }
  return out;
}

std::string normalize(std::string_view p) { return from_components(components(p)); }

bool is_absolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

namespace {

// Whether `p` is already in normal form, so normalising would give it back.
bool is_normal(std::string_view p) {
  // These two are normal, yet the loop would refuse them: "/" leaves an empty part and "." is a
  // dropped one.
  if (p == "/" || p == ".") return true;
  if (p.empty()) return false;
  std::size_t i = is_absolute(p) ? 1 : 0;
  while (true) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view part = p.substr(i, j - i);
    if (part.empty() || part == ".") return false;
    if (j == p.size()) return true;
    i = j + 1;
  }
}

// The last component as components() would give it, without splitting the
// whole path: "" for "/", "." and "".
std::string_view last_component(std::string_view p) {
  // Works backwards, passing over separators and "." parts: "a/b/./" drops "/", then ".", then
  // "/", and gives "b". The view points into the text of `p`.
  std::size_t end = p.size();
  while (end > 0) {
    while (end > 0 && p[end - 1] == '/') --end;
    if (end == 0) break;
    const std::size_t slash = p.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = p.substr(begin, end - begin);
    if (part != ".") return part;
    end = begin;
  }
  return {};
}

}  // namespace

std::string join(std::string_view base, std::string_view n) {
  // A walk joins a folder already in normal form with one plain name, many
  // times over: that needs no splitting.
  if (!n.empty() && n != "." && n.find('/') == std::string_view::npos && is_normal(base)) {
    // "." stands for no components, so it must not appear before the name.
    if (base == ".") return std::string(n);
    std::string out;
    out.reserve(base.size() + 1 + n.size());
    out.append(base);
    if (base != "/") out.push_back('/');
    out.append(n);
    return out;
  }
  // An absolute `n` replaces the base altogether.
  if (is_absolute(n)) return normalize(n);
  const std::string b = normalize(base);
  const std::string tail = normalize(n);
  if (b == ".") return tail;
  if (tail == ".") return b;
  return b == "/" ? "/" + tail : b + "/" + tail;
}

std::string parent(std::string_view p) {
  auto parts = components(p);
  if (parts.empty()) return ".";
  if (parts.size() == 1) return parts[0] == "/" ? "/" : ".";
  parts.pop_back();
  return from_components(parts);
}

std::string name(std::string_view p) { return std::string(last_component(p)); }

std::string suffix(std::string_view p) {
  const std::string_view n = last_component(p);
  const std::size_t dot = n.rfind('.');
  // "a.tar.gz" gives ".gz", while ".profile" and "a." give nothing.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == n.size()) return "";
  return std::string(n.substr(dot));
}

std::string absolute(std::string_view p) {
  if (is_absolute(p)) return normalize(p);
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // Without a readable working directory, a relative path is placed under "/".
  return join(ec ? "/" : cwd.string(), p);
}

std::string resolve(std::string_view p) {
  const std::string abs = absolute(p);
  std::error_code ec;
  const fs::path canon = fs::weakly_canonical(fs::path(abs), ec);
  // The fallback removes ".." by text alone, so "/a/link/.." becomes "/a" wherever the link leads.
  // Normalising again drops the trailing separator this can leave.
  if (ec) return normalize(fs::path(abs).lexically_normal().string());
  return normalize(canon.string());
}

bool is_within(std::string_view path, std::string_view root) {
  const auto a = components(path);
  const auto b = components(root);
  // Comparing whole components keeps "/ab" from counting as below "/a".
  if (b.size() > a.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::string relative(std::string_view path, std::string_view root) {
  const auto a = components(path);
  const auto b = components(root);
  // "/a/x" against "/a/b/c" shares two components, leaving two of the root to climb: "../../x".
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::vector<std::string> out;
  for (std::size_t i = common; i < b.size(); ++i) out.emplace_back("..");
  for (std::size_t i = common; i < a.size(); ++i) out.push_back(a[i]);
  return from_components(out);
}

}  // namespace corvane::paths
