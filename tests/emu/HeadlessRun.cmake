# Runs the test machines under ROOT with velmoran-headless's run options and
# checks what it prints: the timer machine counts 99 interrupts in 50 frames
# (the hundredth falls due at the run's last tick); its models 1 and 2 stop
# themselves, which --until-stop waits for; a machine that never stops is
# ended by the frame cap with a failure. Refused drive images and machines
# say why.

function(run_headless expected_status)
  execute_process(COMMAND ${PROGRAM} --root ${ROOT} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "${ARGN}: exit status ${status}, expected ${expected_status}\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match name text regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${name}:\n${text}\ndoes not match:\n${regex}")
  endif()
endfunction()

# One emulated second of an i8080 at 2.5 MHz; slices may overrun a little.
run_headless(0 --machine timerpc --frames 50 --console ShowTicks)
expect_match(stdout "${out}" "^Run: 50 frames, 250[0-9][0-9][0-9][0-9] cycles, 100[0-9]\\.[0-9] ms, speed [1-9][0-9]*%\ntimer interrupts 99\n$")
expect_match(stderr "${err}" "^$")

run_headless(0 --machine timerpc --model 1 --until-stop --console ShowTicks)
expect_match(stdout "${out}" "^Run: 12 frames, [0-9]+ cycles, [0-9]+\\.[0-9] ms, speed [1-9][0-9]*%\ntimer interrupts 25\n$")
expect_match(stderr "${err}" "^timerpc: stopped after 25 interrupts\n$")

# A run shorter than a frame: the emulated time it covered (the first
# interrupt falls due after 10 ms, the run ends with its slice) and a speed
# from that time, not from the frames it did not complete.
run_headless(0 --machine timerpc --model 2 --until-stop --console ShowTicks)
expect_match(stdout "${out}" "^Run: 0 frames, [0-9]+ cycles, 1[0-9]\\.[0-9] ms, speed [1-9][0-9]*%\ntimer interrupts 1\n$")

run_headless(1 --machine timerpc --until-stop --max-frames 20)
expect_match(stdout "${out}" "^Run: 20 frames, ")
expect_match(stderr "${err}" "did not stop within 20 frames")

# Synchronised to real time: a tenth of a second runs about five frames.
run_headless(0 --machine timerpc --seconds 0.1)
expect_match(stdout "${out}" "^Run: [0-9]+ frames, [0-9]+ cycles, [0-9]+\\.[0-9] ms, speed [0-9]+%\n$")

# A drive image reaches the drive before the start; a missing one fails.
run_headless(0 --machine fixture --drive program:0=${ROOT}/Configs/fixture/Init
  --console "PRINT emuDrives.PROGRAM(0).Size > 0")
expect_match(stdout "${out}" "TRUE\n$")
# Each refusal says what to mend: a drive the machine does not declare, a
# file that is missing, not a file or empty, a machine that is not there.
set(empty ${CMAKE_CURRENT_BINARY_DIR}/empty.img)
file(WRITE ${empty} "")
foreach(case
    "fdd:3=${ROOT}/Configs/fixture/Init|fdd:3 is not a drive of this machine, which declares 2 fdd drives"
    "program:0=${ROOT}/Configs/fixture/missing|cannot load \"[^\"]*/missing\" into program:0: no such file"
    "program:0=${ROOT}/Configs|cannot load \"[^\"]*/Configs\" into program:0: not a file"
    "program:0=${empty}|cannot load \"[^\"]*/empty.img\" into program:0: the file is empty")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 drive)
  list(GET parts 1 message)
  run_headless(1 --machine fixture --drive ${drive})
  expect_match(stderr "${err}" "^velmoran-headless: ${message}\n$")
endforeach()
run_headless(1 --machine nowhere)
expect_match(stderr "${err}" "^velmoran-headless: no machine nowhere under Configs ")
run_headless(2 --machine fixture --drive tape:0=x)
