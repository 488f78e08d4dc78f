# Warning set for the project's own code; third-party sources are compiled without it.
function(meshlore_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  # g++ 12 reports -Wrestrict on std::string concatenation inlined at -O2
  # (a known false positive in libstdc++'s char_traits), so it is off there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
