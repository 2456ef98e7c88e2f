# quillory_embed_export(<target> <folder> [DEPENDS <file or target>...])
# Embeds every file of the static front-end export <folder> into <target>:
# the embed-assets tool writes a source defining
# quillory::shell::embedded_front_end() into the build tree (never
# committed), and <target> links the context library that reads it. The
# tool's depfile names every file and folder it read, so a changed, added or
# removed file embeds again; DEPENDS names what produces the folder.
function(quillory_embed_export target folder)
  cmake_parse_arguments(E "" "" "DEPENDS" ${ARGN})
  get_filename_component(folder "${folder}" ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_front_end.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND embed-assets ${folder} ${output} ${output}.d
    DEPENDS embed-assets ${E_DEPENDS}
    DEPFILE ${output}.d
    COMMENT "Embedding the front end in ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # The streams are long string literals on purpose.
  set_source_files_properties(${output} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
  target_link_libraries(${target} PRIVATE quillory_shell_context)
endfunction()
