; A ROM for the debug console's tests on the x86 test machine. After the
; reset it raises #GP 64 times 2000 times over (a word read at offset
; FFFFh), its handler counting each one and stepping over the read; every
; round checks that no fault went missing. The 8086, whose offsets wrap
; inside a word, has no #GP: it divides by zero instead (#DE, vector 0). Then it prints "faults delivered"
; (or "fault lost" at once) through INT 10h, the machine's teletype hook,
; and waits in a loop with interrupts off. At F000:0100h, where the console
; sets IP, stands a CALL of a routine that counts its calls in BX and prints
; "called".

        cpu     8086
        bits    16
        org     0

%include "teletype.inc"
GP_VECTOR       equ     0Dh
DE_VECTOR       equ     0
ZERO            equ     7Fh             ; a byte of 0 in vector 1Fh's entry
ROUNDS          equ     64
FAULTS          equ     2000

start:  cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7000h
        xor     bx, bx
        mov     word [GP_VECTOR * 4], fault_handler
        mov     word [GP_VECTOR * 4 + 2], 0F000h
        mov     word [DE_VECTOR * 4], fault_handler
        mov     word [DE_VECTOR * 4 + 2], 0F000h
        mov     byte [ZERO], 0
        xor     di, di
        mov     si, read_past_end
        call    si                      ; no #GP on the 8086: DI stays 0
        or      di, di
        jnz     .faults
        mov     si, divide_by_zero
.faults:
        mov     bp, ROUNDS
.round: mov     cx, FAULTS
        xor     di, di
.fault: call    si                      ; a fault, counted in DI
        loop    .fault
        cmp     di, FAULTS
        jne     .lost
        dec     bp
        jnz     .round
        mov     si, delivered
        jmp     .report
.lost:  mov     si, lost
.report:
        TELETYPE_CS_SI
spin:   jmp     spin

        times   100h - ($ - $$) db 90h
call_site:                              ; F000:0100h
        call    routine
        jmp     spin

routine:
        inc     bx
        mov     si, called
        TELETYPE_CS_SI
        ret

fault_handler:                          ; the return address is the faulting instruction's (3 bytes)
        push    bp
        mov     bp, sp
        add     word [bp + 2], 3
        pop     bp
        inc     di
        iret

read_past_end:
        mov     ax, [0FFFFh]            ; #GP(0) from the 286 on
        ret

divide_by_zero:
        div     byte [bx + ZERO]        ; #DE: BX is 0 until the console's CALL
        ret

called: db      "called", 13, 10, 0
delivered:
        db      "faults delivered", 13, 10, 0
lost:   db      "fault lost", 13, 10, 0

        times   0FFF0h - ($ - $$) db 0FFh
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0FFh
