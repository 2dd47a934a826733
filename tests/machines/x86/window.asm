; Waits for three timer ticks behind an interrupt window (real mode, every
; model), then prints "T3". IRQ 0 comes every 1,193 clocks; the handler
; counts ticks at 0000:0500h.
;   STI / NOP / CLI in every pass, the usual way code lets pending
;   interrupts in from a section run with IF clear: a processor takes the
;   tick after the NOP, the one instruction STI holds it back for;
;   with SP_WRITES, IF set all along and SP written in every pass: the write
;   holds an interrupt back for the instruction after it alone.
; A translator that held a tick back for a whole block of code would never
; deliver it (the CLI in the same block closes the window, or the next pass
; writes SP again), and the loop would wait for ever.
        cpu     8086
        bits    16
        org     0

%include "timer.inc"
TICKS           equ     0500h

start:  cli
        HOOK_TIMER tick
        mov     word [TICKS], 0
        START_TIMER 1193
%ifdef SP_WRITES
        sti
idle:   mov     sp, 7000h
        cmp     word [TICKS], 3
        jb      idle
        cli
%else
idle:   sti
        nop
        cli
        cmp     word [TICKS], 3
        jb      idle
%endif
        mov     al, 'T'
        out     0E9h, al
        mov     ax, [TICKS]
        add     al, '0'
        out     0E9h, al
        mov     al, 10
        out     0E9h, al
        mov     al, 0                   ; the end code
        out     0F0h, al
        hlt

tick:   push    ax
        inc     word [TICKS]
        mov     al, 20h                 ; end of interrupt
        out     PIC_COMMAND, al
        pop     ax
        iret

        times   0FFF0h - ($ - $$) db 0F4h
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0F4h
