# Machine scripts with the mistakes authors make, each built by
# velmoran-headless from a machine folder of its own under WORK: the error
# must name the mistake (its text) at the culprit (line and position).

set(cases
  # A write handler with a parameter too many.
  "USE INTERNAL \"CPU_Z80\"\nPROCEDURE W(Port AS WORD, Value AS BYTE, Extra AS BYTE)\nEND PROCEDURE\npc.WritePort(1) = W\n|4|19|Too many parameters"
  # A key handler with a parameter too few.
  "USE INTERNAL \"CPU_Z80\"\nPROCEDURE K(Code AS BYTE)\nEND PROCEDURE\npc.HandleKey = K\n|4|16|Not enough parameters"
  # A second CPU, another core or the same one: 23, the name is refused.
  "USE INTERNAL \"CPU_Z80\"\nUSE INTERNAL \"CPU_I8080\"\n|2|14|Unknown name"
  "USE INTERNAL \"CPU_Z80\"\nUSE INTERNAL \"CPU_Z80\"\n|2|14|Unknown name"
  # A name nobody declared where an operand should stand: 6, at that name.
  "PRINT Nowhere\n|1|7|Error in expression"
  "PRINT 1 + Nowhere\n|1|11|Error in expression"
  "PRINT 2 * totl\n|1|11|Error in expression"
  "DIM X AS INTEGER\nX = (Nowhere)\n|2|6|Error in expression"
  # CASE IS: this dialect has no IS, so it is such a name.
  "DIM X AS INTEGER\nSELECT CASE X\nCASE IS > 5\nPRINT 1\nEND SELECT\n|3|6|Error in expression"
  # A routine declared inside another is not seen outside it.
  "FUNCTION Outer() AS INTEGER\nFUNCTION Inner() AS INTEGER\nEND FUNCTION\nEND FUNCTION\nPRINT Inner()\n|5|7|Error in expression"
  # A member that a script object lacks.
  "USE INTERNAL \"MEMORYSTREAM\" AS c\nPRINT c.nosuchmember\n|2|7|Error in expression"
  # A drive's member refusing its index names the script that called it
  # (the drive objects come from EmuLib). A fifth field is the bytes of a
  # disk image in the machine's hard disk 0.
  "DIM B AS BYTE\nB = emuDrives.HDD(0).Byte(100)\n|2|22|Incorrect index|ABCD")

set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 text)
  list(GET parts 1 line)
  list(GET parts 2 pos)
  list(GET parts 3 message)
  string(REPLACE "\\n" "\n" text "${text}")
  set(machine ${WORK}/Configs/mistake${index})
  set(drives "")
  list(LENGTH parts fields)
  if(fields GREATER 4)
    list(GET parts 4 image)
    file(WRITE ${machine}/disk.img "${image}")
    file(WRITE ${machine}/config "emuDrives.HDDCount = 1\n")
    set(drives --drive hdd:0=${machine}/disk.img)
  else()
    file(WRITE ${machine}/config "")
  endif()
  file(WRITE ${machine}/Init "${text}")
  execute_process(COMMAND ${PROGRAM} --root ${WORK} --machine mistake${index} ${drives}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(expected "Error in line ${line} pos ${pos} of script \"${machine}/Init\"\n(${message})\n")
  if(NOT status EQUAL 1 OR NOT err STREQUAL expected)
    message(FATAL_ERROR "${text}\nexit status ${status}\nstderr:\n${err}\nexpected:\n${expected}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
