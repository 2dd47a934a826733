' Builds the 6502 test machine: a 6502 at 1 MHz with 64 KB of RAM, the image
' in the first ROM drive loaded at LoadAddress (a whole 64 KB image at 0) and
' started at StartAddress. Test programs end in a trap, a jump or branch to
' itself; a check 100 times a second finds it, prints "TRAP AT xxxx" and
' stops the machine.
PUBLIC USE INTERNAL "CPU_M6502"
Frequency = 1000000

PUBLIC CONST LoadAddress AS DWORD = 0x0400
PUBLIC CONST StartAddress AS DWORD = 0x0400
CONST TrapCheckRate AS INTEGER = 100

DIM ImageSize AS INT64
DIM ImageStart AS DWORD
' The PC at the last check; -1 before the first.
DIM LastPC AS INT64 = -1

mem.Size = 64 * KB

IF emuDrives.ROM(0).Ready THEN
    ImageSize = emuDrives.ROM(0).Size
    IF ImageSize < 65536 THEN ImageStart = LoadAddress
    IF ImageSize > 65536 - ImageStart THEN ImageSize = 65536 - ImageStart
    mem.Pos = ImageStart
    mem.Copy(emuDrives.ROM(0).Object, ImageSize, 0)
ELSE
    PRINT "6502: no image in the ROM drive"
END IF

' The reset vector leads to the start too, unless the image brings its own.
IF ImageStart + ImageSize < 0xFFFE THEN mem.Word(0xFFFC) = StartAddress
PC = StartAddress

' A JMP to its own address, or one of the eight branches with offset -2.
FUNCTION IsTrap(Address AS DWORD) AS BOOLEAN
    DIM Op AS BYTE
    DIM Target AS DWORD
    Op = mem.Byte(Address)
    IF Op = 0x4C THEN
        Target = mem.Byte((Address + 1) AND 0xFFFF) + mem.Byte((Address + 2) AND 0xFFFF) * 256
        Result = (Target = Address)
    ELSEIF (Op AND 0x1F) = 0x10 THEN
        Result = (mem.Byte((Address + 1) AND 0xFFFF) = 0xFE)
    ELSE
        Result = FALSE
    END IF
END FUNCTION

FUNCTION CheckTrap(Rate AS INTEGER, Param AS DWORD) AS BOOLEAN
    DIM Here AS DWORD
    Here = PC
    Result = TRUE
    IF Here = LastPC THEN
        IF IsTrap(Here) THEN
            PRINT "TRAP AT "; Hex(Here, 4)
            ' The message box's silent stop ends the run, the way a script
            ' stops a machine.
            WarningMsg("TRAP AT " + Hex(Here, 4), "6502", TRUE)
        END IF
    END IF
    LastPC = Here
END FUNCTION

pc.NewFreqEvent(TrapCheckRate) = CheckTrap
