// A project shape that punishes a walk by paths: folders c0 .. c<n-1> side
// by side below `root`, each with one small file f.py and two links, x and y,
// to the next folder, so that the last folder has 2^(n-1) paths.
#pragma once

#include <filesystem>
#include <string>

#include "support/fixture.hpp"

namespace meshlore_test {

inline void link_chain(const TempDir& t, const std::string& root, int n) {
  for (int i = 0; i < n; ++i) t.write(root + "/c" + std::to_string(i) + "/f.py", "x = 1\n");
  for (int i = 0; i + 1 < n; ++i)
    for (const char* link : {"x", "y"})
      std::filesystem::create_directory_symlink(t / (root + "/c" + std::to_string(i + 1)),
                                                t / (root + "/c" + std::to_string(i) + "/" + link));
}

}  // namespace meshlore_test
