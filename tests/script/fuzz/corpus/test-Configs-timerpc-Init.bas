' A machine that counts timer interrupts: an i8080 that waits in HALT, a PIC
' in 8080 mode whose line 0 calls 2000h, and counter 0 of an 8253 raising
' line 0 every 10,000 clocks of 1 MHz, a hundred times per emulated second.
' The interrupt routine ends the interrupt at the PIC and reports itself on
' port 90h, whose handler counts (and, in model 1, stops the machine after
' 25 of them).
USE INTERNAL "CPU_I8080"
USE INTERNAL "PIC8259" AS PIC
USE INTERNAL "TIMER8253CHANNEL" AS C0
USE INTERNAL "TIMER8253CHANNEL" AS C1
USE INTERNAL "TIMER8253CHANNEL" AS C2
USE INTERNAL "TIMER8253" AS T

PUBLIC DIM Ticks AS DWORD

PROCEDURE CountTick(Value AS BYTE)
    Ticks = Ticks + 1
    ' Model 1 stops itself after a quarter of a second.
    IF pc.ModelNumber = 1 AND Ticks = 25 THEN WarningMsg("stopped after 25 interrupts", "timerpc")
END PROCEDURE

mem.Size = 64 * KB
' 0000: EI / HALT / JMP 0000
mem.Byte(0) = 0xFB
mem.Byte(1) = 0x76
mem.Byte(2) = 0xC3
mem.Byte(3) = 0x00
mem.Byte(4) = 0x00
' 2000: MVI A,20h / OUT 20h (end of interrupt) / OUT 90h / EI / RET
mem.Byte(0x2000) = 0x3E
mem.Byte(0x2001) = 0x20
mem.Byte(0x2002) = 0xD3
mem.Byte(0x2003) = 0x20
mem.Byte(0x2004) = 0xD3
mem.Byte(0x2005) = 0x90
mem.Byte(0x2006) = 0xFB
mem.Byte(0x2007) = 0xC9

pc.SetIRQ = PIC.SetIRQ
pc.GetIRQ = PIC.GetIRQ
pc.WritePort(0x20) = PIC.Port0
pc.WritePort(0x21) = PIC.Port1
pc.WritePort(0x90) = CountTick
pc.NewFreqEvent(1000) = T.IRQEvent

' ICW1 16h: single, call interval 4, no ICW4; ICW2 20h: calls at 2000h.
PIC.Port0 = 0x16
PIC.Port1 = 0x20

T.SetChannels(C0.Object, C1.Object, C2.Object)
C0.Freq = 1000000
C0.Input = TRUE
C0.Output = TRUE
C0.IRQIndex = 0
' Counter 0, low byte then high byte, mode 2 (rate generator), count 10000.
T.Mode = 0x34
C0.Data = 0x10
C0.Data = 0x27
