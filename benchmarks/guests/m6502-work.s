; The 6502 guest of the core benchmarks: forever a bitwise CRC-16 over 256
; bytes of itself, a copy of them through (zp),Y pointers, a 16-bit sum of
; the copy and a decimal counter, the work an instruction exerciser does
; between its checks. Loaded and started at $0400; it never ends in a trap.

        .setcpu "6502"

crc     = $10           ; two bytes, low first
src     = $12
dst     = $14
total   = $16
count   = $18

        .segment "CODE"
start:  ldx #$ff
        txs
        cld

main:   lda #$ff        ; CRC-16 (CCITT) of $0400-$04FF
        sta crc
        sta crc+1
        ldy #0
crcbyte:
        lda start,y
        eor crc+1
        sta crc+1
        ldx #8
crcbit: asl crc
        rol crc+1
        bcc crcnext
        lda crc+1
        eor #$10
        sta crc+1
        lda crc
        eor #$21
        sta crc
crcnext:
        dex
        bne crcbit
        iny
        bne crcbyte

        lda #<start     ; the block copied to $8000
        sta src
        lda #>start
        sta src+1
        lda #$00
        sta dst
        lda #$80
        sta dst+1
        ldy #0
copy:   lda (src),y
        sta (dst),y
        iny
        bne copy

        lda #0          ; its bytes summed
        sta total
        sta total+1
        ldx #0
sum:    clc
        lda $8000,x
        adc total
        sta total
        bcc nocarry
        inc total+1
nocarry:
        inx
        bne sum
        jsr count_round
        jmp main

count_round:            ; a decimal count of the rounds
        sed
        clc
        lda count
        adc #1
        sta count
        cld
        rts
