| Three instructions for the tracer's explanations on the 68000 test
| machine. The program counts down for a while; the console pauses it there,
| moves PC to "block" and steps to each instruction, asking what it would do.

        .text
        .org    0
        .long   0x80000
        .long   start
        .org    0x100

start:  move.l  #1000000, d1
wait:   subq.l  #1, d1
        bne.s   wait
here:   bra.s   here

        .org    0x200
block:  lea     digits+1, a1
        lea     digits+2, a0
        move.l  #0x12345678, d0
        abcd    -(a1), -(a0)
        divu    #0, d0
        bra.w   here

digits: .byte   0x19, 0x28
