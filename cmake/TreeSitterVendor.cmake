# The tree-sitter core and the grammars, from the pinned npm source tarballs
# that scripts/fetch-tree-sitter.sh fetches and checks, compiled into one
# static library `ts_vendor`. Third-party C: built without the project's
# warning set.
set(TS_VENDOR_DIR "${PROJECT_SOURCE_DIR}/third_party/tree-sitter" CACHE PATH "Unpacked tree-sitter sources")

# The pins live only in the script; with the verified tarballs present it is
# quick and offline, so it runs on every configure.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "TS_VENDOR_DIR=${TS_VENDOR_DIR}"
          bash "${PROJECT_SOURCE_DIR}/scripts/fetch-tree-sitter.sh"
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/fetch-tree-sitter.sh")

set(_ts_core "${TS_VENDOR_DIR}/tree-sitter/vendor/tree-sitter/lib")
# One unit per core file (faster in parallel than lib.c); wasm_store.c holds
# the no-wasm stubs the core links against, src/wasm/ is for wasm builds only.
file(GLOB _ts_core_srcs CONFIGURE_DEPENDS "${_ts_core}/src/*.c")
list(REMOVE_ITEM _ts_core_srcs "${_ts_core}/src/lib.c")

set(_ts_grammar_srcs)
foreach(_dir tree-sitter-typescript/typescript/src tree-sitter-typescript/tsx/src
             tree-sitter-javascript/src tree-sitter-python/src tree-sitter-go/src)
  set(_d "${TS_VENDOR_DIR}/${_dir}")
  set(_srcs "${_d}/parser.c")
  if(EXISTS "${_d}/scanner.c")
    list(APPEND _srcs "${_d}/scanner.c")
  endif()
  # Each grammar needs its own tree_sitter/parser.h, never a system one.
  set_source_files_properties(${_srcs} PROPERTIES INCLUDE_DIRECTORIES "${_d}")
  list(APPEND _ts_grammar_srcs ${_srcs})
endforeach()

# Every block tree-sitter allocates for a parse, the scanners' included, goes
# through the allocator the program installs with ts_set_allocator.
set(_ts_scanner_alloc "${PROJECT_SOURCE_DIR}/src/corvane/mapsmith_ast/tree_sitter_scanner_alloc.h")
set_property(SOURCE ${_ts_grammar_srcs} APPEND PROPERTY COMPILE_DEFINITIONS TREE_SITTER_REUSE_ALLOCATOR)
set_property(SOURCE ${_ts_grammar_srcs} APPEND PROPERTY COMPILE_OPTIONS -include "${_ts_scanner_alloc}")
set_property(SOURCE ${_ts_grammar_srcs} APPEND PROPERTY OBJECT_DEPENDS "${_ts_scanner_alloc}")

add_library(ts_vendor STATIC ${_ts_core_srcs} ${_ts_grammar_srcs})
set_target_properties(ts_vendor PROPERTIES
  C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
# Strict C11 hides be16toh/le16toh/fdopen, which the core uses.
target_compile_definitions(ts_vendor PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(ts_vendor PRIVATE -w)
target_include_directories(ts_vendor PRIVATE "${_ts_core}/src")
target_include_directories(ts_vendor SYSTEM BEFORE PUBLIC "${_ts_core}/include")
