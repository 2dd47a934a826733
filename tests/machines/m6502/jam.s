; Runs into a JAM opcode, which locks a real 6502: the run must stop there
; with the core's fault on the console instead of spinning to the frame cap.

        .setcpu "6502"

        .segment "CODE"
start:  ldx #$ff
        txs
        lda #$01
jam:    .byte $02
        jmp start
