; Real-mode routines for the tests of runs entering each other directly:
; code rewritten after it ran, in the run that rewrites it, in a successor
; the run jumps into, through a second linear page that maps the same
; memory, and at one of three places a RET in another cache page returns
; to; and a loop that an interrupt stops. Loaded at 0:0100h with
; DS = ES = SS = 0; every routine ends at done, its result in AX.
        bits 16
        cpu 8086
        org 0x100

entries:
        dw same_run, successor, far_successor, alias_successor, interrupted, irq_handler
        dw steady, far_return
done:   hlt
        jmp done

alias   equ 0x2000              ; linear 5xxxh maps the physical page 3xxxh
irq_ax  equ 0x0F00              ; AX as the interrupt found it

; Each pass writes BL into the immediate of the ADD that follows in the same
; run, so AX = 1 + 2 + ... + 10 = 55.
same_run:
        xor ax, ax
        mov cx, 10
        mov bx, 1
.loop:  mov [.add+2], bl
.add:   add ax, byte 0
        inc bx
        loop .loop
        jmp done

; Sixteen passes jump into a successor that adds its immediate; every fourth
; pass writes BL into that immediate after the successor ran, so the adds
; are 1, 1, 1, 1, 4, 4, 4, 4, 8, ... and AX = 4 * (1 + 4 + 8 + 12) = 100.
; Between the writes the jump enters the successor directly. The passes:
; %1 the successor, %2 where it comes back to, %3 the write's distance from
; the successor's immediate (an alias).
%macro PASSES 3
        xor ax, ax
        mov cx, 16
        mov bx, 1
%%loop: jmp %1
%2:     test bl, 3
        jnz %%keep
        mov [%1+2+%3], bl
%%keep: inc bx
        loop %%loop
        jmp done
%endmacro

; The successor: adds its immediate, back to %1.
%macro SUCCESSOR 1
        add ax, byte 1
        jmp %1
%endmacro

successor:
        PASSES near_add, near_back, 0
near_add:
        SUCCESSOR near_back

; The same with the successor in another cache page (1 KB on).
far_successor:
        PASSES far_add, far_back, 0

; Sixteen passes through a successor in another cache page that adds its
; immediate (1): AX = 16, unless the memory under it changes.
steady:
        xor ax, ax
        mov cx, 16
.loop:  jmp steady_add
.back:  loop .loop
        jmp done

; Sixteen passes call a routine in another cache page three times; its RET
; comes back to three places, more than a run's end has links for, so the
; third return finds its place through the table of indirect targets. Every
; fourth pass the routine writes BL into the immediate of the ADD at the
; third place before it returns there: AX = 3 + 4 * (4 + 8 + 12) + 16 = 115.
far_return:
        xor ax, ax
        mov cx, 16
        mov bx, 1
.loop:  call far_writer
        add ax, byte 0
        call far_writer
        add ax, byte 0
        call far_writer
.add:   add ax, byte 1
        inc bx
        loop .loop
        jmp done

; Counts in AX with interrupts enabled, writing AL to port 80h each time,
; until the interrupt the test raises from that port enters irq_handler.
interrupted:
        sti
.loop:  inc ax
        out 0x80, al
        jmp .loop

irq_handler:
        mov [irq_ax], ax
        jmp done

        times 0x1000 - ($ - $$) db 0x90
far_add:
        SUCCESSOR far_back
        times 0x1080 - ($ - $$) db 0x90
steady_add:
        add ax, byte 1
        jmp steady.back
        times 0x1100 - ($ - $$) db 0x90
far_writer:
        test bl, 3
        jnz .keep
        mov [far_return.add+2], bl
.keep:  ret

; At 3000h, the 4 KB page the alias maps: the successor lies in the next
; cache page of that page, and the writes go through the alias.
        times 0x2F00 - ($ - $$) db 0x90
alias_successor:
        PASSES alias_add, alias_back, alias
        times 0x3300 - ($ - $$) db 0x90
alias_add:
        SUCCESSOR alias_back
