' The CP/M test machine apart from its CPU, shared by the Z80 and the i8080
' configurations: 64 KB of RAM, the program in the first program-file drive
' at 0100h, and a BDOS that serves console output (functions 2 and 9) through
' private ports. A jump to 0000h ends the run. Each configuration's Init
' imports its CPU and then uses this module.

' Where the machine's own code lives, above the program area.
CONST TPA AS DWORD = 0x0100
CONST BdosEntry AS DWORD = 0xFE00
CONST WarmBoot AS DWORD = 0xFF03
CONST ColdBoot AS DWORD = 0xFF10

' The ports the machine's code writes to reach this script.
CONST PortFunction AS DWORD = 0xF0
CONST PortE AS DWORD = 0xF1
CONST PortD AS DWORD = 0xF2
CONST PortWarmBoot AS DWORD = 0xF3

PUBLIC CONST EndLine AS STRING = "CP/M program ended (jump to 0000h)"

DIM ImageSize AS INT64
DIM RegE AS BYTE
DIM RegD AS BYTE
' Whether the console's current line holds program output.
DIM MidLine AS BOOLEAN

mem.Size = 64 * KB
' Only the port's low byte counts: the Z80 puts A on the high byte.
pc.PortIndexMask = 0xFF

FUNCTION Lo(Value AS DWORD) AS BYTE
    Result = Value AND 0xFF
END FUNCTION

FUNCTION Hi(Value AS DWORD) AS BYTE
    Result = shr(Value, 8) AND 0xFF
END FUNCTION

' Page zero: 0000h jumps to the cold boot first, which points it at the warm
' boot; 0005h jumps to the BDOS, and its address is also the top of the
' program area that programs read at 0006h.
mem.Bytes(0) = Array(0xC3, Lo(ColdBoot), Hi(ColdBoot))
mem.Bytes(5) = Array(0xC3, Lo(BdosEntry), Hi(BdosEntry))

' BDOS: hands E, D and then C (the function) to the ports and returns.
' Every instruction is one the i8080 has.
mem.Bytes(BdosEntry) = Array(0x7B, 0xD3, PortE, 0x7A, 0xD3, PortD, 0x79, 0xD3, PortFunction, 0xC9)

' Warm boot: reports the end, then halts for good.
mem.Bytes(WarmBoot) = Array(0xD3, PortWarmBoot, 0x76, 0xC3, Lo(WarmBoot + 2), Hi(WarmBoot + 2))

' Cold boot: the stack below the BDOS with 0000h on it, so that a program's
' final RET ends it too; 0000h now leads to the warm boot; then the program.
mem.Bytes(ColdBoot) = Array(0x31, Lo(BdosEntry), Hi(BdosEntry), 0x21, Lo(WarmBoot), Hi(WarmBoot), _
    0x22, 0x01, 0x00, 0x21, 0x00, 0x00, 0xE5, 0xC3, Lo(TPA), Hi(TPA))

IF emuDrives.PROGRAM(0).Ready THEN
    ImageSize = emuDrives.PROGRAM(0).Size
    IF ImageSize > BdosEntry - TPA THEN ImageSize = BdosEntry - TPA
    mem.Pos = TPA
    mem.Copy(emuDrives.PROGRAM(0).Object, ImageSize, 0)
ELSE
    PRINT "CP/M: no program in the program-file drive"
END IF

PROCEDURE SetE(Value AS BYTE)
    RegE = Value
END PROCEDURE

PROCEDURE SetD(Value AS BYTE)
    RegD = Value
END PROCEDURE

PROCEDURE PutChar(Code AS BYTE)
    ' The console ends lines on line feeds and drops carriage returns.
    PRINT Chr(Code);
    IF Code = 10 THEN
        MidLine = FALSE
    ELSEIF Code <> 13 THEN
        MidLine = TRUE
    END IF
END PROCEDURE

' The run ends here: the console line, then the message box's silent stop,
' the way a script ends a run.
PROCEDURE EndProgram(Value AS BYTE)
    IF MidLine THEN PRINT
    MidLine = FALSE
    PRINT EndLine
    WarningMsg(EndLine, "CP/M", TRUE)
END PROCEDURE

PROCEDURE Bdos(Func AS BYTE)
    DIM Address AS DWORD
    DIM Code AS BYTE
    SELECT CASE Func
    CASE 0
        EndProgram(0)
    CASE 2
        PutChar(RegE)
    CASE 9
        ' A string runs to "$"; one that never ends stops at the top of memory.
        Address = RegD * 256 + RegE
        DO WHILE Address < 0x10000
            Code = mem.Byte(Address)
            IF Code = 36 THEN EXIT DO
            PutChar(Code)
            Address = Address + 1
        LOOP
    END SELECT
END PROCEDURE

pc.WritePort(PortE) = SetE
pc.WritePort(PortD) = SetD
pc.WritePort(PortFunction) = Bdos
pc.WritePort(PortWarmBoot) = EndProgram
