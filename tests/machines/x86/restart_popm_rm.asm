; POP m16 whose store passes the end of DS (real mode, the word at DS:FFFFh).  From the 286 on the
; store faults (#GP, vector 13) and the instruction must be restartable: the handler sees SP as it
; was before the POP and the POP's own IP.  The 8086 wraps the word inside the segment and goes on.
; Prints the SP before the POP, then from the 286 on the SP the handler saw (its SP + 6) and "P"
; when the pushed IP is the POP's; on the 8086 "W" and the SP after the POP.
; Expected: "6FFE 6FFE P" from the 286 on, "6FFE W 7000" on the 8086.
        cpu 8086
        bits 16
        org 0
start:  cli
        cld
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7000h
        mov word [13*4], gp
        mov [13*4+2], cs
        mov ax, 3000h
        mov ds, ax
        mov ax, 9988h
        push ax
        mov ax, sp
        call hex16
        mov al, ' '
        out 0E9h, al
pm:     pop word [0FFFFh]
        mov al, 'W'
        out 0E9h, al
        mov al, ' '
        out 0E9h, al
        mov ax, sp
        call hex16
        jmp finish
gp:     mov bp, sp
        lea ax, [bp+6]
        call hex16
        mov al, ' '
        out 0E9h, al
        mov al, 'P'
        cmp word [bp], pm
        je .o
        mov al, 'X'
.o:     out 0E9h, al
finish: mov al, 10
        out 0E9h, al
        mov al, 0
        out 0F0h, al
        hlt
        jmp finish
%include "hex16.inc"
        times 0FFF0h - ($ - $$) db 0F4h
        jmp 0F000h:start
        times 10000h - ($ - $$) db 0F4h
