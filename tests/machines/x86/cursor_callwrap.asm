; A CALL whose push drops its own run (the push lands on the CALL's bytes) and whose target lies
; about 2 GB away (flat 32-bit protected mode, paging off; 386+).
; The drop sets the loop's cursor to "look up" (7FFFFFFFh); CPU86_NearCall then adds the branch
; distance to it (MoveTo, paging off) and the loop adds the run's length: the sum wraps back into
; the page, so the loop runs the code at a wrong entry of the current page instead of looking up
; CS:EIP.
; 30000h: CALL rel32 -> 80030101h (beyond RAM: reads FFh FFh = #UD).  30100h: prints 'W', JMP EBP.
; Step 1 runs 30100h once (its run is kept).  Step 2 runs the CALL with a normal stack: #UD -> 'U'.
; Step 3 runs the kept CALL run with ESP = 30005h (the return address lands on the CALL's rel32):
; expected #UD again -> 'U'.  Expected output: "WUU".
%include "chaining_pm_head.inc"
main:   mov edi, 90000h                 ; IDT: every vector to 'other', 6 to 'ud'
        mov ecx, 32
.i:     mov eax, other
        mov [edi], ax
        mov word [edi+2], 08h
        mov word [edi+4], 8E00h
        shr eax, 16
        mov [edi+6], ax
        add edi, 8
        loop .i
        mov eax, ud
        mov [90000h + 6*8], ax
        shr eax, 16
        mov [90000h + 6*8 + 6], ax
        lidt [idtr]
        mov esi, blobC
        mov edi, 30000h
        mov ecx, blobC_end - blobC
        call copy
        mov esi, blobW
        mov edi, 30100h
        mov ecx, blobW_end - blobW
        call copy
        mov [8F000h], esp
        mov ebp, .k1
        mov eax, 30100h
        jmp eax
.k1:    mov ebp, .k2
        mov eax, 30000h
        jmp eax
.k2:    mov ebp, .k3
        mov esp, 30005h
        mov eax, 30000h
        jmp eax
.k3:    mov esp, [8F000h]
        jmp finish
ud:     mov al, 'U'
        out 0E9h, al
        mov esp, [8F000h]
        jmp ebp
other:  mov al, 'X'
        out 0E9h, al
        mov al, 0EEh
        out 0F0h, al
        hlt
idtr:   dw 32*8 - 1
        dd 90000h
blobC:  db 0E8h
        dd 800000FCh                    ; 30005h + 800000FCh = 80030101h
blobC_end:
blobW:  mov al, 'W'
        out 0E9h, al
        jmp ebp
blobW_end:
%include "chaining_pm_tail.inc"
