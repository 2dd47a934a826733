| A self-test for the 68000 test machine: instruction groups checked against
| known results, then the traps, user mode and its privilege handler, and
| timer interrupts across STOP and under the mask. It prints "PASS" on the
| console and ends in the "success" trap (a branch to itself) or, at the
| first wrong result, in the "failure" trap. Assembled with BREAK_IT defined,
| one expectation is wrong on purpose, so the program ends in the failure trap.

        .equ    CONSOLE, 0xFFC00        | the console byte register
        .equ    STACK, 0x80000
        .equ    USERSTACK, 0x70000
        .equ    DATA, 0x60000

        .text
        .org    0
        .long   STACK                   | the script loads SP and PC from here
        .long   start
        .org    0x08
        .long   failure, failure        | 2, 3
        .long   failure                 | 4 illegal
        .long   failure, failure, failure | 5, 6, 7
        .long   privilege               | 8
        .org    0x68
        .long   tick                    | 26: timer, level 2
        .org    0x80
        .long   trap0                   | 32: TRAP #0
        .org    0x100

start:
| --- Arithmetic and flags ---------------------------------------------------
        move.l  #0x7FFFFFFF, d0
        addq.l  #1, d0
        bvc     failure                 | overflow into the sign
        bpl     failure
        moveq   #-1, d1                 | 64-bit add: d1:d0 + 0:1 with ADDX
        moveq   #-1, d0
        moveq   #0, d2
        moveq   #1, d3
        add.l   d3, d0
        addx.l  d2, d1
        bne     failure                 | both halves wrapped to 0
        tst.l   d0
        bne     failure
        move.b  #0x19, d0               | decimal add
        move.b  #0x28, d1
        andi    #0, ccr
        abcd    d1, d0
.ifdef BREAK_IT
        cmpi.b  #0x48, d0
.else
        cmpi.b  #0x47, d0
.endif
        bne     failure
        move.l  #100000, d0             | 100000 / 7 = 14285 remainder 5
        divu    #7, d0
        cmpi.l  #0x000537CD, d0
        bne     failure
        move.w  #-300, d0
        muls    #300, d0
        cmpi.l  #-90000, d0
        bne     failure
        move.l  #0x80000001, d0
        lsl.l   #1, d0
        bcc     failure
        roxr.l  #1, d0                  | X comes back into the top
        cmpi.l  #0x80000001, d0
        bne     failure

| --- Addressing modes --------------------------------------------------------
        lea     DATA, a0
        move.l  #0x11223344, (a0)
        move.w  (a0)+, d0
        cmpi.w  #0x1122, d0
        bne     failure
        move.w  -(a0), d1
        cmp.w   d0, d1
        bne     failure
        move.b  3(a0), d0
        cmpi.b  #0x44, d0
        bne     failure
        moveq   #2, d1
        move.b  1(a0,d1.w), d0          | d8(An,Xn)
        cmpi.b  #0x44, d0
        bne     failure
        move.l  (DATA).l, d0
        cmpi.l  #0x11223344, d0
        bne     failure
        move.w  table(pc), d0           | d16(PC)
        cmpi.w  #0xBEEF, d0
        bne     failure
        bra.s   1f
near:   .word   0xBEEF, 0xCAFE
1:      moveq   #2, d1
        move.w  near(pc,d1.w), d0       | d8(PC,Xn)
        cmpi.w  #0xCAFE, d0
        bne     failure

| --- MOVEM -------------------------------------------------------------------
        moveq   #1, d0
        moveq   #2, d1
        lea     0x1234, a1
        movem.l d0-d1/a1, -(sp)
        moveq   #0, d0
        moveq   #0, d1
        suba.l  a1, a1
        movem.l (sp)+, d0-d1/a1
        cmpi.l  #2, d1
        bne     failure
        cmpa.l  #0x1234, a1
        bne     failure
        cmpa.l  #STACK, sp
        bne     failure

| --- Subroutines and frames ----------------------------------------------------
        moveq   #0, d4
        bsr     addTen
        lea     addTen, a2
        jsr     (a2)
        cmpi.l  #20, d4
        bne     failure
        movea.l #0x5555, a6
        bsr     framed
        cmpa.l  #0x5555, a6
        bne     failure

| --- Traps -------------------------------------------------------------------
        moveq   #0, d7
        trap    #0
        cmpi.l  #0x7AB, d7
        bne     failure

| --- User mode: MOVE to SR comes back through the privilege handler ---------
        lea     USERSTACK, a0
        move.l  a0, usp
        moveq   #0, d6
        move.w  #0x0000, sr             | into user mode
        move.w  #0x2700, sr             | privileged: the handler takes it
        btst    #5, d6                  | the handler set bit 5 ...
        beq     failure
        move.w  sr, d0                  | ... and came back in supervisor mode
        btst    #13, d0
        beq     failure

| --- Timer interrupts across STOP and under the mask -------------------------
        moveq   #0, d5                  | ticks counted by the handler
        move.w  #0x2000, sr
wait:   stop    #0x2000
        cmpi.w  #3, d5
        blo     wait
        move.w  #0x2700, sr             | masked: ticks wait
        move.w  d5, d3
        move.w  #3, d2
outer:  move.w  #0xFFFF, d1
inner:  dbra    d1, inner
        dbra    d2, outer
        cmp.w   d5, d3
        bne     failure
        move.w  #0x2100, sr             | level 2 gets through mask 1
        nop
        cmp.w   d5, d3
        beq     failure

| --- Done --------------------------------------------------------------------
        lea     passText(pc), a0
print:  move.b  (a0)+, d0
        beq     success
        move.b  d0, (CONSOLE).l
        bra.s   print

success: bra.s  success
failure: bra.s  failure

addTen: addi.l  #10, d4
        rts

framed: link    a6, #-8
        move.l  #0x1234, -4(a6)
        cmpi.l  #0x1234, -4(a6)
        bne     failure
        unlk    a6
        rts

trap0:  move.w  #0x7AB, d7
        rte

| The frame holds the MOVE to SR itself (4 bytes); skip it and return in
| supervisor mode.
privilege:
        bset    #5, d6
        addq.l  #4, 2(sp)
        ori.w   #0x2000, (sp)
        rte

tick:   addq.w  #1, d5
        rte

table:  .word   0xBEEF, 0xCAFE
passText:
        .ascii  "PASS\n"
        .byte   0
