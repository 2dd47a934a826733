; A ROM for the x86 test machine that counts timer ticks while it waits for
; them: the 8259A and the 8253 programmed for counter 0 on IRQ 0 every
; COUNT input clocks (1,193,182 Hz), the handler counting in the word at
; 0000:0500h. The wait is a HLT loop, or with BUSY a loop that only watches
; the count, as a program that polls would; both go on for ever.

        cpu     8086
        bits    16
        org     0

%include "timer.inc"
TICKS           equ     0500h

%ifndef COUNT
%define COUNT   0                       ; 65536 clocks: the PC's 18.2 Hz
%endif

start:  cli
        HOOK_TIMER timer_tick
        mov     word [TICKS], 0
        START_TIMER COUNT
        sti
again:  mov     bx, [TICKS]
%ifdef BUSY
.poll:  cmp     bx, [TICKS]
        je      .poll
%else
.halt:  hlt
        cmp     bx, [TICKS]
        je      .halt
%endif
        jmp     again

timer_tick:
        inc     word [TICKS]
        push    ax
        mov     al, 20h                 ; end of interrupt
        out     PIC_COMMAND, al
        pop     ax
        iret

        times   0FFF0h - ($ - $$) db 0FFh
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0FFh
