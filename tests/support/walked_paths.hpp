// Each scanner's walk as a plain list of paths, in walk order, for tests and
// benches that look at which files a walk takes.
#pragma once

#include <string>
#include <vector>

#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith_ast/walk.hpp"

namespace corvane::mapsmith {

inline std::vector<std::string> paths_of(ProjectFiles walked) {
  std::vector<std::string> paths;
  paths.reserve(walked.files.size());
  for (WalkedFile& f : walked.files) paths.push_back(std::move(f.path));
  return paths;
}

inline std::vector<std::string> walk_files(const std::string& root, const OwnFiles* own = nullptr) {
  return paths_of(walk_project(root, own));
}

}  // namespace corvane::mapsmith

namespace corvane::mapsmith_ast {

inline std::vector<std::string> walk_files(const std::string& root, const mapsmith::OwnFiles* own = nullptr) {
  return mapsmith::paths_of(mapsmith_ast::walk_project(root, own));
}

}  // namespace corvane::mapsmith_ast
