| The ends of a run on the 68000 test machine, one per assembly: a BRA.W to
| itself (the default), a BEQ.W to itself whose condition holds (TAKEN), a
| busy loop that spends a third of its time on a BCS.W to itself that falls
| through and then ends in the BRA.W (FALLS), and a PC stuck outside RAM,
| where every exception leads back to the same address (OUTSIDE). STRADDLE
| jumps to RAM's last word instead (the console page reads 0 there: ORI.B
| #imm, D0), whose immediate word lies past the end of RAM; the ORI runs, and
| the processor stays on the open-bus line-F word after it.

        .equ    STACK, 0x80000
        .equ    NOWHERE, 0x200000       | beyond the machine's 1 MB
.ifdef STRADDLE
        .equ    OUTSIDE, 1
        .equ    ENTRY, 0xFFFFE
        .equ    STUCK, 0x100002
.else
        .equ    ENTRY, NOWHERE
        .equ    STUCK, NOWHERE
.endif

        .text
        .org    0
        .long   STACK
        .long   start
.ifdef OUTSIDE
        .rept   62                      | vectors 2-63
        .long   STUCK
        .endr
.endif
        .org    0x100

start:
.ifdef OUTSIDE
        jmp     ENTRY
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
