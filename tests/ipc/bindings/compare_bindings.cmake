# cmake -DGEN=… -DOUT=… -DCHECKED_IN=… -P compare_bindings.cmake
# Fails when the checked-in bindings differ from what the table generates.
execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen-bindings failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${CHECKED_IN} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CHECKED_IN} is stale: run `ninja -C build bindings` and commit it")
endif()
