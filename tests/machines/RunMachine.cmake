# Runs velmoran-headless with ARGS ("|"-separated) on the machines under
# ROOT and compares its standard output with EXPECT; a run's closing
# "Run: ..." line must be there and is left out of the comparison. The
# driver must exit with STATUS (0 when not given). With LABELS (an ld65
# label file), "@TRAP@" in EXPECT becomes the four hex digits of label TRAP.
# With CHECK_ERRORS, standard error must read ERRORS.

cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" args "${ARGS}")
if(LABELS)
  file(STRINGS ${LABELS} lines REGEX "\\.${TRAP}$")
  if(NOT lines MATCHES "^al 00([0-9A-F][0-9A-F][0-9A-F][0-9A-F]) ")
    message(FATAL_ERROR "label ${TRAP} not found in ${LABELS}")
  endif()
  string(REPLACE "@TRAP@" "${CMAKE_MATCH_1}" EXPECT "${EXPECT}")
endif()

execute_process(COMMAND ${PROGRAM} --root ${ROOT} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(printed "${out}")
if(args MATCHES "--until-stop|--frames")
  string(REGEX REPLACE "Run: [0-9]+ frames, [0-9]+ cycles, speed [0-9]+%\n" "" printed "${out}")
  if(printed STREQUAL out)
    message(FATAL_ERROR "no run summary\nstdout:\n${out}\nstderr:\n${err}")
  endif()
endif()
if(NOT STATUS)
  set(STATUS 0)
endif()
if(CHECK_ERRORS AND NOT err STREQUAL ERRORS)
  message(FATAL_ERROR "stderr:\n${err}\nexpected:\n${ERRORS}\nstdout:\n${out}")
endif()
if(NOT printed STREQUAL EXPECT OR NOT status EQUAL STATUS)
  message(FATAL_ERROR "stdout:\n${out}\nexpected:\n${EXPECT}\nexit status ${status}\nstderr:\n${err}")
endif()
