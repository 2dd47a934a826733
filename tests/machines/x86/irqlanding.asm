; A ROM for the x86 test machine that tells where timer interrupts land in a
; loop of a few instructions. The translator checks for interrupts between
; its blocks: with whole blocks every tick lands on the loop's first
; instruction, where its block begins; with one instruction a block ticks
; land on any of them. After TICKS ticks the ROM prints which it saw and
; ends with code 00.

        cpu     8086
        bits    16
        org     0

%include "timer.inc"
%include "teletype.inc"

TICKS           equ     64
SEEN            equ     0500h           ; ticks taken
ELSEWHERE       equ     0502h           ; of those, ticks not at the loop's head

start:  cli
        HOOK_TIMER timer_tick
        mov     word [SEEN], 0
        mov     word [ELSEWHERE], 0
        START_TIMER 1193                ; about 1 kHz
        sti
        jmp     head

; Instructions of different lengths and costs, so that one instruction a
; block stops the slices at every one of them in turn.
head:   inc     si
        add     di, 3
        mov     cx, si
        xor     cx, di
        nop
        cmp     word [SEEN], TICKS
        jb      head

        cli
        mov     si, at_heads
        cmp     word [ELSEWHERE], 0
        je      .print
        mov     si, anywhere
.print: TELETYPE_CS_SI
        mov     al, 0
        out     0F0h, al
.stay:  jmp     .stay

; Ticks after the last counted one (the loop's exit may take one) are not
; looked at.
timer_tick:
        cmp     word [SEEN], TICKS
        jae     .done
        push    bp
        mov     bp, sp
        cmp     word [bp + 2], head     ; the interrupted IP
        je      .counted
        inc     word [ELSEWHERE]
.counted:
        inc     word [SEEN]
        pop     bp
.done:  push    ax
        mov     al, 20h                 ; end of interrupt
        out     PIC_COMMAND, al
        pop     ax
        iret

at_heads:       db      "ticks at the loop's head only", 13, 10, 0
anywhere:       db      "ticks between any instructions", 13, 10, 0

        times   0FFF0h - ($ - $$) db 0FFh
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0FFh
