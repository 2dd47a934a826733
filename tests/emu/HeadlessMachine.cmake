# Runs velmoran-headless on the test machines under ROOT and checks what it
# prints and its exit status: the fixture machine builds and answers console
# commands; the broken one fails with its Init error on standard error.

function(expect_run expected_status expected_out expected_err)
  execute_process(COMMAND ${PROGRAM} --root ${ROOT} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "exit status ${status}, expected ${expected_status}\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  if(NOT out STREQUAL expected_out)
    message(FATAL_ERROR "stdout:\n${out}\nexpected:\n${expected_out}")
  endif()
  if(NOT err STREQUAL expected_err)
    message(FATAL_ERROR "stderr:\n${err}\nexpected:\n${expected_err}")
  endif()
endfunction()

expect_run(0 "fixture chosen\nfixture built\nfixture console\n84\n" ""
  --machine fixture --console "PRINT Answer * 2")
expect_run(1 "fixture chosen\nfixture built\nfixture console\nError in command (Incorrect name)\n" ""
  --machine fixture --console "DIM DIM AS BYTE" --console "PRINT 1")
expect_run(1 "broken chosen\n"
  "Error in line 3 pos 5 of script \"${ROOT}/Configs/broken/Init\"\n(Name already used)\n"
  --machine broken)
