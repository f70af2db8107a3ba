# A run in which one rank fails: every rank must end, non-zero, with the
# failing rank's one line on standard output.
#   cmake -DRUN="mpirun;...;program;args" -DLINE=<regex> -P expect_failure.cmake
execute_process(COMMAND ${RUN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(STRIP "${out}" out)
if(status EQUAL 0)
  message(FATAL_ERROR "the run ended with status 0:\n${out}\n${err}")
endif()
if(NOT out MATCHES "^${LINE}$")
  message(FATAL_ERROR "standard output is not the one line '${LINE}' (status ${status}):\n${out}\n${err}")
endif()
