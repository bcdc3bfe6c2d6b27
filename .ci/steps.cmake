# Runs the steps of a stage, each given as one argument after --: a command
# line, split into words as a shell splits them, and run with no shell, so
# that no form of it can hide its status. The first step that fails ends
# the run of them, and fails it.
#
# Usage: cmake -P .ci/steps.cmake -- STEP...
set(steps FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  set(step "${CMAKE_ARGV${i}}")
  if(NOT steps)
    if(step STREQUAL "--")
      set(steps TRUE)
    endif()
    continue()
  endif()
  separate_arguments(words UNIX_COMMAND "${step}")
  message("== step: ${step}")
  execute_process(COMMAND ${words} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the step failed, with ${status}: ${step}")
  endif()
endforeach()
