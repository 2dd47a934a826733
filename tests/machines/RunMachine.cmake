# Runs velmoran-headless with ARGS ("|"-separated) on the machines under
# ROOT and compares its standard output with EXPECT; a run's closing
# "Run: ..." line must be there and is left out of the comparison. The
# driver must exit with STATUS (0 when not given). With LABELS (an ld65
# label file, or an nm list), "@TRAP@" in EXPECT becomes the hex digits of
# label TRAP (four from ld65, six from nm).
# With CHECK_ERRORS, standard error must read ERRORS.

cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" args "${ARGS}")
if(LABELS)
  file(STRINGS ${LABELS} lines REGEX "[. ]${TRAP}$")
  if(lines MATCHES "^al 00([0-9A-F][0-9A-F][0-9A-F][0-9A-F]) ")
    set(address ${CMAKE_MATCH_1})
  elseif(lines MATCHES "^00([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]) ")
    # An nm list (the 68000 programs): six digits, upper case.
    string(TOUPPER ${CMAKE_MATCH_1} address)
  else()
    message(FATAL_ERROR "label ${TRAP} not found in ${LABELS}")
  endif()
  string(REPLACE "@TRAP@" "${address}" EXPECT "${EXPECT}")
endif()

execute_process(COMMAND ${PROGRAM} --root ${ROOT} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(printed "${out}")
if(args MATCHES "--until-stop|--frames")
  string(REGEX REPLACE "Run: [0-9]+ frames, [0-9]+ cycles, [0-9]+\\.[0-9] ms, speed [0-9]+%\n" "" printed "${out}")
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
