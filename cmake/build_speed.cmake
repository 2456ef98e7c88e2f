# What keeps the build quick on two cores: ccache when it is installed,
# and precompiled headers for the library (src/CMakeLists.txt) and the test
# programs (tests/CMakeLists.txt).

# ccache only when it is there and no launcher was chosen on the command
# line (an empty one turns it off). With precompiled headers it needs two
# sloppiness settings (the headers' macros and their time stamps), given
# through its environment because the Debian 12 ccache (4.7) takes no
# settings on its command line.
find_program(QUILLORY_CCACHE ccache)
if(QUILLORY_CCACHE)
  foreach(lang C CXX)
    if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
          ${QUILLORY_CCACHE})
    endif()
  endforeach()
endif()

# gcc must put the precompiled header's name into the preprocessed output
# for ccache to see it (and so keep the result in its cache). And gcc 12
# keeps no "#pragma GCC diagnostic" in a precompiled header, so the
# libstdc++ headers' own silencing of false -Warray-bounds and -Wstringop-*
# in std::string is lost: the test programs need these options to silence
# them again; the library's code shows none of them and keeps the warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUILLORY_PCH_PREPROCESS -fpch-preprocess)
  set(QUILLORY_PCH_OPTIONS ${QUILLORY_PCH_PREPROCESS} -Wno-array-bounds -Wno-stringop-overflow
      -Wno-stringop-overread)
endif()

# quillory_split_json_sources(<target> <object target> PCH <header>...)
# Moves the files of <target> that read nlohmann/json.hpp into an object
# library of the same flags whose precompiled header (the PCH list) has it,
# and links those objects into <target>. A precompiled json.hpp is not free:
# its literal operators make every file that uses the header instantiate
# the whole JSON parser again, seconds of each compile, which the files that
# never read JSON are spared this way. A file is found by its own include of
# the header or of one of ours that includes it; one that is missed only
# builds slower.
function(quillory_split_json_sources target objects)
  cmake_parse_arguments(S "" "" "PCH" ${ARGN})
  set(json_headers nlohmann/json.hpp pipeline/write/section_prep.hpp export/secret_scrub.hpp
      export/website_publish.hpp export/website_fields.hpp)
  list(TRANSFORM json_headers REPLACE "\\." "\\\\." OUTPUT_VARIABLE escaped)
  list(JOIN escaped "|" alternatives)
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  set(moved "")
  foreach(source IN LISTS sources)
    get_source_file_property(generated ${source} TARGET_DIRECTORY ${target} GENERATED)
    get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(source MATCHES "\\.cpp$" AND NOT generated AND NOT skip AND EXISTS ${source})
      file(STRINGS ${source} includes REGEX "^#include [<\"](${alternatives})[>\"]")
      if(includes)
        list(APPEND moved ${source})
        continue()
      endif()
    endif()
    list(APPEND kept ${source})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  add_library(${objects} OBJECT ${moved})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${objects} PROPERTY ${property} ${value})
    endif()
  endforeach()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  target_link_libraries(${objects} PRIVATE ${libraries})
  get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    add_dependencies(${objects} ${dependencies})
  endif()
  target_precompile_headers(${objects} PRIVATE ${S_PCH})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
endfunction()
