# cmake -DPYTHON=... -P with_numpy.cmake -- COMMAND...: runs COMMAND, its
# output the test's, when PYTHON imports numpy, and fails when COMMAND does.
# Without numpy it stands in for the test as missing.cmake does: outside CI
# it prints "skipped: ..." (the test's SKIP_REGULAR_EXPRESSION), in CI,
# which installs numpy, it fails.
execute_process(COMMAND "${PYTHON}" -c "import numpy"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE reason)
if(NOT status EQUAL 0)
  # The traceback's last line, or the reason the interpreter did not run.
  string(STRIP "${reason}" reason)
  string(REGEX REPLACE ".*\n" "" reason "${reason}")
  if(reason STREQUAL "")
    set(reason "status ${status}")
  endif()
  set(what "numpy not found for ${PYTHON}: ${reason}")
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${what}")
  endif()
  message("skipped: ${what}")
  return()
endif()

set(command "")
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${command} ended with status ${status}")
endif()
