# Warning set for the project's own code; third-party sources are compiled without it.
function(meshlore_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()
