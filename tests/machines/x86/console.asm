; A ROM for the debug console's tests on the x86 test machine: after the
; reset it waits in a loop with interrupts off. At F000:0100h, where the
; console sets IP, stands a CALL of a routine that counts its calls in BX
; and prints "called" through INT 10h (the machine's teletype hook).

        cpu     8086
        bits    16
        org     0

VIDEO_VECTOR    equ     10h
TELETYPE        equ     0Eh

start:  cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7000h
        xor     bx, bx
spin:   jmp     spin

        times   100h - ($ - $$) db 90h
call_site:                              ; F000:0100h
        call    routine
        jmp     spin

routine:
        inc     bx
        mov     si, called
.next:  cs mov  al, [si]
        or      al, al
        jz      .done
        mov     ah, TELETYPE
        int     VIDEO_VECTOR
        inc     si
        jmp     .next
.done:  ret

called: db      "called", 13, 10, 0

        times   0FFF0h - ($ - $$) db 0FFh
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0FFh
