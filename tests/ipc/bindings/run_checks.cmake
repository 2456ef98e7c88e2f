# cmake -DGEN=… -DSOURCE=… -DWORK=… -DTSC=… -DNODE=… -P run_checks.cmake
# Generates the bindings into WORK, type-checks them with the fixtures
# beside this script, and runs the node tests over the compiled output.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/js)
execute_process(COMMAND ${GEN} ${WORK}/bindings.ts RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen-bindings failed")
endif()
file(COPY ${SOURCE}/transport.ts ${SOURCE}/accept.ts ${SOURCE}/refuse.ts DESTINATION ${WORK})
file(COPY ${SOURCE}/bindings.test.js DESTINATION ${WORK}/js)
set(options --strict --target es2020 --module commonjs --lib es2020)

execute_process(COMMAND ${TSC} ${options} --noEmit bindings.ts transport.ts accept.ts
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the bindings and accept.ts do not type-check:\n${out}")
endif()

execute_process(COMMAND ${TSC} ${options} --noEmit bindings.ts transport.ts refuse.ts
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "refuse\\.ts\\([0-9]+,[0-9]+\\): error TS2322: Type .null. is not assignable to type[ \r\n]+.Stage." OR out MATCHES "bindings\\.ts\\(")
  message(FATAL_ERROR "refuse.ts should fail on its null stage alone:\n${out}")
endif()

execute_process(COMMAND ${TSC} ${options} --outDir js bindings.ts transport.ts
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the bindings do not compile:\n${out}")
endif()
execute_process(COMMAND ${NODE} --test js/bindings.test.js
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "node tests failed:\n${out}")
endif()
