; A self-test for the 6502 test machine: a few instruction groups checked
; against known results, ending in the "success" trap (a JMP to itself) or,
; at the first wrong result, in the "failure" trap (a branch to itself).
; Assembled with BREAK_IT defined, one expectation is wrong on purpose, so
; the program must end in the failure trap.

        .setcpu "6502"

ptr     = $20

        .segment "CODE"
start:  ldx #$ff
        txs
        cld

        ; binary add with carry out
        clc
        lda #$f0
        adc #$20
        bcc failure
        cmp #$10
        bne failure

        ; decimal add
        sed
        clc
        lda #$19
        adc #$28
        cld
.ifdef BREAK_IT
        cmp #$48
.else
        cmp #$47
.endif
        bne failure

        ; subroutine and stack
        ldy #0
        jsr setY
        cpy #$42
        bne failure

        ; (zp),Y across a page
        lda #<table
        sta ptr
        lda #>table
        sta ptr + 1
        ldy #2
        lda (ptr),y
        cmp #$33
        bne failure

        ; shifts through the carry: $81 -> $02 with C, then $05
        lda #$81
        asl a
        bcc failure
        rol a
        cmp #$05
        bne failure

success:
        jmp success

; Every way here leaves Z clear, so the branch always loops to itself.
failure:
        bne failure
        jmp failure

setY:   ldy #$42
        rts

table:  .byte $11, $22, $33
