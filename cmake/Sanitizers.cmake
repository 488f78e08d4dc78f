# Sanitizer builds. MESHLORE_SANITIZE=ON (or `address`) builds with
# AddressSanitizer and UndefinedBehaviorSanitizer; `thread` builds with
# ThreadSanitizer, which cannot be combined with them.
set(MESHLORE_SANITIZE OFF CACHE STRING "Sanitizers to build with: OFF, ON (= address), address (with UBSan) or thread")
set_property(CACHE MESHLORE_SANITIZE PROPERTY STRINGS OFF ON address thread)

string(TOLOWER "${MESHLORE_SANITIZE}" _meshlore_sanitize)
if(_meshlore_sanitize STREQUAL "thread")
  if(MESHLORE_FUZZ)
    message(FATAL_ERROR "MESHLORE_FUZZ builds with AddressSanitizer; it cannot be combined with MESHLORE_SANITIZE=thread")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(_meshlore_sanitize STREQUAL "address" OR _meshlore_sanitize MATCHES "^(1|on|yes|y|true)$")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MESHLORE_SANITIZE)
  message(FATAL_ERROR "MESHLORE_SANITIZE=${MESHLORE_SANITIZE}: expected OFF, ON, address or thread")
endif()
