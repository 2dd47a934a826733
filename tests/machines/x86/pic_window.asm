; An interrupt window opened at the 8259A instead of at IF (real mode, every
; model): IRQ 0 stays masked but for a short stretch, and before each
; stretch the loop waits, with the line masked, until the 8253's tick is
; latched in the IRR. Prints "T3" after three ticks, or "L" and the count
; after 1,000 stretches (with IF clear outside the stretch, the 400 bytes of
; code the core runs after an interrupt before it takes the next are a few
; bytes a stretch: about 200 stretches).
;   (default)    IF set: OUT 21h (unmask) / NOP / MOV AL,0FFh / OUT 21h (mask)
;   BACK_TO_BACK IF set: OUT 21h (unmask) / NOT AL / OUT 21h (mask)
;   IF_CLEAR     OUT 21h (unmask) / STI / NOP / CLI / MOV AL,0FFh / OUT 21h
; A processor samples its interrupt line at every instruction boundary: the
; request the first OUT unmasks is taken right after that OUT (with IF
; clear, after the NOP that STI shields). Looking only at the end of a
; translated run, after the mask is back, would never see it.
        cpu     8086
        bits    16
        org     0

%include "timer.inc"
TICKS           equ     0500h

start:  START_TICKS tick, 1193
        mov     al, 0FFh
        out     PIC_DATA, al
%ifndef IF_CLEAR
        sti
%endif
        mov     di, 1000
stretch:
        cmp     word [TICKS], 3
        jae     done
        mov     al, 0Ah                 ; OCW3: port 20h reads the IRR
        out     PIC_COMMAND, al
.latch: in      al, PIC_COMMAND
        test    al, 1
        jz      .latch
        mov     al, 0FEh
        out     PIC_DATA, al
%ifdef BACK_TO_BACK
        not     al
%elifdef IF_CLEAR
        sti
        nop
        cli
        mov     al, 0FFh
%else
        nop
        mov     al, 0FFh
%endif
        out     PIC_DATA, al
        dec     di
        jnz     stretch
        cli
        mov     al, 'L'
        out     0E9h, al
        jmp     count
done:   cli
        mov     al, 'T'
        out     0E9h, al
count:  mov     ax, [TICKS]
        add     al, '0'
        out     0E9h, al
        END_TEST

tick:   COUNT_TICK
        iret

        ROM_END
