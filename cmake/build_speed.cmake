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
