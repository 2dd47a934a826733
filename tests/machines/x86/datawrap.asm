; Data words at offset FFFFh of their segment (real mode, all models).  The 8086 wraps inside the
; segment: the high byte is at offset 0.  From the 286 on such a word faults (#GP, vector 13).
; 1000:FFFF = 34h, 1000:0000 = 12h: a word read gives 1234h; a word write of 5678h puts 78h at FFFFh
; and 56h at 0; STOSW and REP MOVSW store and load such a word as well; with SS = 1000h and SP = 1,
; PUSH writes FFFFh and 0 and POP reads them back.
; Expected output: "Y" on the 8086 (each as the chip does it), "G" from the 286 on (the
; read faults).
        cpu 8086
        bits 16
        org 0
start:  cli
        mov ax, 9000h
        mov ss, ax
        mov sp, 0FFF0h
        xor ax, ax
        mov ds, ax
        mov word [0Dh*4], gp
        mov word [0Dh*4+2], cs
        mov ax, 1000h
        mov ds, ax
        mov byte [0FFFFh], 34h
        mov byte [0], 12h
        mov ax, [0FFFFh]
        cmp ax, 1234h
        jne bad
        mov word [0FFFFh], 5678h
        cmp byte [0FFFFh], 78h
        jne bad
        cmp byte [0], 56h
        jne bad
        mov ax, 1000h
        mov es, ax
        mov di, 0FFFFh
        mov ax, 9ABCh
        stosw
        cmp di, 1
        jne bad
        cmp byte [0FFFFh], 0BCh
        jne bad
        cmp byte [0], 9Ah
        jne bad
        mov si, 0FFFFh
        mov di, 100h
        mov cx, 1
        rep movsw
        cmp word [100h], 9ABCh
        jne bad
        mov ax, 1000h
        mov ss, ax
        mov sp, 1
        mov ax, 0ABCDh
        push ax
        cmp sp, 0FFFFh
        jne bad
        cmp byte [0FFFFh], 0CDh
        jne bad
        cmp byte [0], 0ABh
        jne bad
        xor ax, ax
        pop ax
        cmp ax, 0ABCDh
        jne bad
        cmp sp, 1
        jne bad
        mov ax, 9000h
        mov ss, ax
        mov sp, 0FFF0h
        mov al, 'Y'
        out 0E9h, al
        jmp done
bad:    mov al, 'N'
        out 0E9h, al
done:   mov al, 10
        out 0E9h, al
        mov al, 0
        out 0F0h, al
        hlt
gp:     mov al, 'G'
        out 0E9h, al
        jmp done
        times 0FFF0h - ($ - $$) db 0
        jmp 0F000h:start
        times 10000h - ($ - $$) db 0
