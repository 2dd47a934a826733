' The timer machine's console: what a run leaves to look at.
PUBLIC PROCEDURE ShowTicks
    PRINT "timer interrupts "; Ticks
END PROCEDURE
