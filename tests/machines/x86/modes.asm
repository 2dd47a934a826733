; A ROM for the mode time counters on the x86 test machine (386 and later).
; After the reset it runs 1000 LOOPs in real mode, sets PE and runs 3000
; LOOPs in protected mode (CS keeps its real-mode cache, so nothing needs
; a descriptor), clears PE again, prints "modes done" through INT 10h and
; waits in real mode with interrupts off.

        cpu     386
        bits    16
        org     0

%include "teletype.inc"
REAL_LOOPS      equ     1000
PROTECTED_LOOPS equ     3000

start:  cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7000h
        mov     cx, REAL_LOOPS
.real:  loop    .real
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        mov     cx, PROTECTED_LOOPS
.prot:  loop    .prot
        mov     eax, cr0
        and     al, 0FEh
        mov     cr0, eax
        mov     si, done
        TELETYPE_CS_SI
spin:   jmp     spin

done:   db      "modes done", 13, 10, 0

        times   0FFF0h - ($ - $$) db 0FFh
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0FFh
