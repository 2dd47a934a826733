; A busy loop that spends most of its checks on a branch to itself that is
; never taken (Z is set when it runs): not a trap, so the program must run
; through to the "success" trap. A checker that took two equal samples on
; such a branch for a trap would stop at "spin".

        .setcpu "6502"

zeros   = $0300           ; a page of zeros (the machine clears memory)

        .segment "CODE"
start:  ldx #$ff
        txs
        cld
        ldy #0
        ldx #0
loop:   asl zeros,x     ; 7 cycles, Z set: a check lands after it half the time
spin:   bne spin        ; Z set: falls through
        dex
        bne loop
        dey
        bne loop

success:
        jmp success
