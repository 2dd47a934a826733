# Runs velmoran-headless with ARGS ("|"-separated) on the machines under ROOT
# twice, with x86 block chaining off and on, each run within TIMEOUT
# seconds. Both must exit with status 0 and print the same (the closing
# "Run: ..." line left out); with END, the output must end in that line.
# With EXPECT, both must print exactly that. Without it (guest programs
# found by fuzzing) the right output is whatever the unchained run prints.

cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" args "${ARGS}")
if(NOT TIMEOUT)
  set(TIMEOUT 60)
endif()

foreach(chain 0 1)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VELMORAN_X86_CHAIN=${chain} ${PROGRAM} --root ${ROOT} ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${TIMEOUT})
  string(REGEX REPLACE "Run: [0-9]+ frames, [0-9]+ cycles, [0-9]+\\.[0-9] ms, speed [0-9]+%\n" "" printed "${out}")
  if(printed STREQUAL out)
    message(FATAL_ERROR "chaining ${chain}: no run summary (exit status ${status})\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "chaining ${chain}: exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  set(printed_${chain} "${printed}")
endforeach()
if(EXPECT AND NOT printed_0 STREQUAL EXPECT)
  message(FATAL_ERROR "the unchained run prints:\n${printed_0}\nexpected:\n${EXPECT}")
endif()
if(END AND NOT printed_0 MATCHES "${END}\n$")
  message(FATAL_ERROR "the unchained run does not end in \"${END}\":\n${printed_0}")
endif()
if(NOT printed_1 STREQUAL printed_0)
  message(FATAL_ERROR "chained output:\n${printed_1}\nunchained output:\n${printed_0}")
endif()
