; Single-stepping with TF and IF set while IRQ 0 ticks every 1,193 clocks
; (real mode, every model), as a debugger traces a program: POPF sets TF
; over a loop of DEC CX / JNZ, the #DB handler counts the steps, and after
; the loop TF is cleared again. Prints "S" and the steps in hex (two per
; pass, and five more up to and with the POPF that clears TF), then " T"
; and "+" when ticks came, "0" when none did.
; On a processor both reach the program: the #DB handler's IRET sets IF
; again and holds nothing back, so a pending tick is taken before the next
; traced instruction. An IRET that held the tick back for one instruction
; would let that instruction's trap come first again, for ever.
        cpu     8086
        bits    16
        org     0

%include "timer.inc"
TICKS           equ     0500h
STEPS           equ     0502h
PASSES          equ     3000

start:  START_TICKS tick, 1193
        mov     word [1 * 4], step      ; #DB
        mov     word [1 * 4 + 2], 0F000h
        mov     word [STEPS], 0
        mov     cx, PASSES
        pushf
        pop     ax
        or      ax, 0300h               ; TF and IF
        push    ax
        popf
.pass:  dec     cx
        jnz     .pass
        pushf
        pop     ax
        and     ax, 0FCFFh
        push    ax
        popf
        mov     al, 'S'
        out     0E9h, al
        mov     ax, [STEPS]
        call    hex16
        mov     al, ' '
        out     0E9h, al
        mov     al, 'T'
        out     0E9h, al
        mov     al, '0'
        cmp     word [TICKS], 0
        je      .none
        mov     al, '+'
.none:  out     0E9h, al
        END_TEST

%include "hex16.inc"

step:   inc     word [STEPS]
        iret

tick:   COUNT_TICK
        iret

        ROM_END
