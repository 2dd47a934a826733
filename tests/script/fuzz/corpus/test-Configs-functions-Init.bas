' The machine the function-set tests build: the test core in 64 KB, port 60
' reads 65, port 80 is a POST port that prints what is written to it, a key
' handler that counts presses and a periodic event at every sync point.
USE INTERNAL "CPU_TEST"
mem.Size = 64 * KB

PUBLIC DIM Presses AS INTEGER
PUBLIC DIM Ticks AS INTEGER

PUBLIC FUNCTION Port60() AS BYTE
Result = 65
END FUNCTION

PUBLIC PROCEDURE Post(Value AS BYTE)
PRINT "POST "; Hex(Value, 2)
END PROCEDURE

PUBLIC PROCEDURE Key(Code AS BYTE, Pressed AS BOOLEAN)
IF Pressed THEN Presses = Presses + 1
END PROCEDURE

PUBLIC FUNCTION Tick(Hz AS LONG, Param AS DWORD) AS BOOLEAN
Ticks = Ticks + 1
Result = TRUE
END FUNCTION

pc.ReadPort(0x60) = Port60
pc.WritePort(0x80) = Post
pc.HandleKey = Key
pc.NewFreqEvent(0) = Tick
