# A test run one function at a time runs every function it has: the
# functions it lists (-functions) are the ones registered with CTest.
execute_process(COMMAND ${TEST} -functions OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST} -functions failed (${rc})")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+\\(\\)" listed "${out}")
list(TRANSFORM listed REPLACE "\\(\\)" "")
list(SORT listed)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "functions of ${TEST}: ${listed}\nregistered: ${expected}")
endif()
