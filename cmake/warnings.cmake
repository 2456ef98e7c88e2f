# Every target of ours links this so the warning set is stated once.
add_library(quillory_warnings INTERFACE)
target_compile_options(quillory_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  -Wno-missing-field-initializers)
if(QUILLORY_WERROR)
  target_compile_options(quillory_warnings INTERFACE -Werror)
endif()
