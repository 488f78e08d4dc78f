# libFuzzer builds: clang only, with AddressSanitizer and UBSan, and every
# library instrumented for coverage so the fuzzer sees inside the system.
option(MESHLORE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(MESHLORE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MESHLORE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(NOT MESHLORE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
