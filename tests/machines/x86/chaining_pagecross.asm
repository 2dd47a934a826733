; Chaining vs a run that ends at a 4 KB page end under paging (386+).
; Linear 400000h -> physical 20000h (P), linear 401000h -> physical 30000h (Q).
; P+FF8h holds 8 NOPs: the next instruction is at linear 401000h = Q, which prints 'B' and returns.
; Physical 21000h (= P + 1000h, identity-mapped at linear 21000h) prints 'A'; it is run once first.
; Expected: "ABBBBB".
%include "chaining_pm_head.inc"
main:   mov esi, blobA
        mov edi, 21000h
        mov ecx, blobA_end - blobA
        call copy
        mov esi, blobB
        mov edi, 30000h
        mov ecx, blobB_end - blobB
        call copy
        mov edi, 20FF8h
        mov al, 90h
        mov ecx, 8
        rep stosb
        call mkpaging
        mov dword [82000h], 20000h | 7
        mov dword [82004h], 30000h | 7
        call pagingon
        mov eax, 21000h
        call eax
        mov ebx, 5
.l:     mov eax, 400FF8h
        call eax
        dec ebx
        jnz .l
        jmp finish
blobA:  mov al, 'A'
        out 0E9h, al
        ret
blobA_end:
blobB:  mov al, 'B'
        out 0E9h, al
        ret
blobB_end:
%include "chaining_pm_tail.inc"
