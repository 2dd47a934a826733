; Real-mode routines for the string instructions' tests: REP MOVSB and MOVSW
; upwards and with DF set, overlapping moves both ways, REP STOSW, REPE
; CMPSB, REPNE SCASB and a LODSB loop, with only 8086 instructions. Loaded at
; 0:0100h with DS = ES = SS = 0 and SP = 8000h; the data sits at 0800h.
        bits 16
        org 0x100

start:
        cld
        mov si, src             ; bytes upwards
        mov di, dst1
        mov cx, 12
        rep movsb
        mov si, src             ; words upwards
        mov di, dst2
        mov cx, 6
        rep movsw
        std
        mov si, src+11          ; bytes downwards
        mov di, dst3+11
        mov cx, 12
        rep movsb
        mov si, src+10          ; words downwards
        mov di, dst4+10
        mov cx, 6
        rep movsw
        cld
        mov si, over            ; overlapping upwards: the first byte spreads
        mov di, over+1
        mov cx, 7
        rep movsb
        std
        mov si, shift+5         ; overlapping downwards: a block shifted up
        mov di, shift+7
        mov cx, 6
        rep movsb
        cld
        mov ax, 0xA55A
        mov di, fill
        mov cx, 5
        rep stosw
        mov si, cmpa
        mov di, cmpb
        mov cx, 8
        repe cmpsb
        mov [cmpcx], cx
        mov [cmpsi], si
        lahf
        mov [cmpflags], ah
        mov al, 'x'
        mov di, scan
        mov cx, 10
        repne scasb
        mov [scancx], cx
        mov [scandi], di
        lahf
        mov [scanflags], ah
        mov si, src             ; LODSB sum
        mov cx, 12
        xor bx, bx
        xor ah, ah
sum:    lodsb
        add bx, ax
        loop sum
        mov [lodsum], bx
done:   hlt

        times 0x800-0x100-($-$$) db 0
src:    db "Hello, world"       ; 800h
dst1:   times 12 db 0           ; 80Ch
dst2:   times 12 db 0           ; 818h
dst3:   times 12 db 0           ; 824h
dst4:   times 12 db 0           ; 830h
over:   db 1, 2, 3, 4, 5, 6, 7, 8             ; 83Ch
shift:  db 1, 2, 3, 4, 5, 6, 7, 8, 0, 0       ; 844h
fill:   times 12 db 0           ; 84Eh
cmpa:   db "abcdefgh"           ; 85Ah
cmpb:   db "abcXefgh"           ; 862h
scan:   db "abcdefxhij"         ; 86Ah
cmpcx:  dw 0                    ; 874h
cmpsi:  dw 0                    ; 876h
cmpflags: db 0                  ; 878h
scancx: dw 0                    ; 879h
scandi: dw 0                    ; 87Bh
scanflags: db 0                 ; 87Dh
lodsum: dw 0                    ; 87Eh
end:
