# file_as_cpp_literal(<file> <literal_var> <size_var>)
# Reads <file> and sets <literal_var> to a C++ string literal body in which
# every byte is a \x escape (32 bytes per source line), and <size_var> to the
# byte count. Used by the scripts that embed files byte for byte, so CR LF
# line ends and checksums reach the program unchanged.
function(file_as_cpp_literal file literal_var size_var)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f]))"
         "\\1@" escaped "${escaped}")
  string(REGEX REPLACE "(([^@]*@)([^@]*@)([^@]*@)([^@]*@))" "\\1\"\n    \"" escaped "${escaped}")
  string(REPLACE "@" "" escaped "${escaped}")
  set(${literal_var} "${escaped}" PARENT_SCOPE)
  set(${size_var} "${size}" PARENT_SCOPE)
endfunction()

# write_if_changed(<file> <content>): leaves the file (and its time stamp)
# alone when the content is the same, so nothing rebuilds needlessly.
function(write_if_changed file content)
  file(WRITE "${file}.tmp" "${content}")
  file(COPY_FILE "${file}.tmp" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.tmp")
endfunction()
