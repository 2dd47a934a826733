; An instruction of 258 bytes (256 DS: prefixes and MOV AL,'A'), which the 8086 runs like any other,
; followed by code that is rewritten between two calls.  A run's length is a byte: a run that kept
; this instruction would cover the wrong bytes, and the rewrite would go unseen.
; 2000:0000  256 x 3Eh, B0 'A'        (one instruction, 258 bytes)
; 2000:0102  E6 E9 / B0 'B' / E6 E9 / CB
; Round 1 prints "AB"; then the byte 'B' at 2000:0105 becomes 'C'; round 2 prints "AC".
; Expected output: "ABAC" then the end code 00.
        cpu 8086
        bits 16
        org 0
start:  cli
        mov ax, 9000h
        mov ss, ax
        mov sp, 0FFF0h
        push cs
        pop ds
        cld
        mov ax, 2000h
        mov es, ax
        xor di, di
        mov si, blob
        mov cx, blob_end - blob
        rep movsb
        call 2000h:0000h
        mov byte [es:0105h], 'C'
        call 2000h:0000h
        mov al, 10
        out 0E9h, al
        mov al, 0
        out 0F0h, al
        hlt
blob:   times 256 db 3Eh
        mov al, 'A'
        out 0E9h, al
        mov al, 'B'
        out 0E9h, al
        retf
blob_end:
        times 0FFF0h - ($ - $$) db 0
        jmp 0F000h:start
        times 10000h - ($ - $$) db 0
