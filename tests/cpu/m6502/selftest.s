; A self-checking program for the 6502 core. Each check stores its number in
; `check` first; a wrong result jumps to the `fail` trap, and a run through
; every check ends in the `success` trap.
        .setcpu "6502X"

        .zeropage
check:  .res 1
ptr:    .res 2
tmp:    .res 1
irqs:   .res 1

        .code
reset:  ldx #$FF
        txs
        cld
        lda #0
        sta irqs

        ; 1: a counting loop
        lda #1
        sta check
        ldx #0
        txa
@count: clc
        adc #3
        inx
        cpx #10
        bne @count
        cmp #30
        bne fail1

        ; 2: a subroutine, the stack and status through it
        inc check
        lda #$55
        jsr double
        cmp #$AA
        bne fail1
        sec
        php
        clc
        plp
        bcc fail1

        ; 3: decimal addition with a carry between the digits
        inc check
        sed
        clc
        lda #$19
        adc #$28
        cld
        cmp #$47
        bne fail1

        ; 4: decimal subtraction borrowing through both digits
        inc check
        sed
        sec
        lda #$00
        sbc #$01
        cld
        bcs fail1
        cmp #$99
        bne fail1
        jmp check5

fail1:  jmp fail

check5: ; 5: (zp),Y and (zp,X)
        inc check
        lda #<table
        sta ptr
        lda #>table
        sta ptr+1
        ldy #2
        lda (ptr),y
        cmp #$30
        bne fail2
        ldx #ptr
        lda (0,x)
        cmp #$10
        bne fail2

        ; 6: the undocumented LAX, SAX, DCP and ISC
        inc check
        lax table+1
        cpx #$20
        bne fail2
        cmp #$20
        bne fail2
        lda #$F0
        ldx #$3C
        sax tmp
        lda tmp
        cmp #$30
        bne fail2
        lda #$2F
        dcp tmp
        bne fail2
        lda #$40
        sec
        isc tmp
        cmp #$10
        bne fail2

        ; 7: BRK enters through the IRQ vector and RTI comes back past its signature
        inc check
        cli
        brk
        .byte $EA
        lda irqs
        cmp #1
        bne fail2
        jmp check8

fail2:  jmp fail

check8: ; 8: JMP ($04FF) takes its high byte from $0400
        inc check
        lda #<done
        sta $04FF
        lda #>done
        sta $0400
        lda #$06                ; a chip that carried would go to $06xx, into the fail trap
        sta $0500
        lda #$4C
        sta $0600 + (done & $FF)
        lda #<fail
        sta $0601 + (done & $FF)
        lda #>fail
        sta $0602 + (done & $FF)
        .byte $6C, $FF, $04     ; jmp ($04FF), written out: ca65 warns of the page wrap

done:
success:
        jmp success
fail:   jmp fail

double: asl a
        rts

irq:    pha
        inc irqs
        pla
        rti

nmi:    rti

table:  .byte $10, $20, $30

        .segment "VECTORS"
        .word nmi, reset, irq
