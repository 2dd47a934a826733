| The ends of a run on the 68000 test machine, one per assembly: a BRA.W to
| itself (the default), a BEQ.W to itself whose condition holds (TAKEN), a
| busy loop that spends a third of its time on a BCS.W to itself that falls
| through and then ends in the BRA.W (FALLS), and a PC stuck outside RAM,
| where every exception leads back to the same address (OUTSIDE).

        .equ    STACK, 0x80000
        .equ    NOWHERE, 0x200000       | beyond the machine's 1 MB

        .text
        .org    0
        .long   STACK
        .long   start
.ifdef OUTSIDE
        .rept   62                      | vectors 2-63
        .long   NOWHERE
        .endr
.endif
        .org    0x100

start:
.ifdef OUTSIDE
        jmp     NOWHERE
.endif
.ifdef FALLS
        move.l  #1000000, d1            | about 1.1 s of the loop at 8 MHz
        andi    #0, ccr
spin:   bcs.w   spin                    | C clear: falls through
        subq.l  #1, d1                  | C stays clear down to 0
        bne.s   spin
.endif
.ifdef TAKEN
        moveq   #0, d0                  | Z set
success:
        beq.w   success
.else
success:
        bra.w   success
.endif
