; Real-mode routines for the stack, call and adjust rows: PUSH/POP in their
; forms, nested CALL/RET with RET n, PUSHF/POPF, the BCD adjustments, and on
; the 286 and later PUSHA/POPA, PUSH imm, IMUL imm and ENTER/LEAVE. Loaded
; at 0:0100h with DS = ES = SS = 0 and SP = 8000h; the results sit at 0800h.
        bits 16
        cpu 386
        org 0x100

start:
        ; FLAGS bits 12-14 cannot be cleared on the 8086: the model test.
        pushf
        pop ax
        and ax, 0x0FFF
        push ax
        popf
        pushf
        pop ax
        and ax, 0x7000
        mov [model], ax

        ; PUSH and POP of registers, PUSH SP, PUSH CS, POP to memory.
        mov ax, 0x1111
        mov bx, 0x2222
        push ax
        push bx
        pop cx
        pop dx
        mov [popped], cx
        mov [popped+2], dx
        mov bp, sp
        push sp
        pop ax
        sub ax, bp
        mov [pushsp], ax
        push cs
        pop word [pushcs]
        mov ax, 0x4455
        push ax
        mov si, popmem
        pop word [si]

        ; Nested calls: 6 + 5 + ... + 1 by recursion, then RET 4 dropping
        ; two arguments.
        mov ax, 6
        call fact
        mov [factres], ax
        mov ax, 30
        push ax
        mov ax, 12
        push ax
        call add2
        mov [add2res], ax

        ; POPF restores the carry PUSHF saved.
        stc
        pushf
        clc
        popf
        sbb ax, ax
        mov [carry], ax

        ; BCD: 38 + 45 = 83, 83 - 45 = 38; 9 + 8 = 17; 3 - 5 borrows; 63 and back.
        mov al, 0x38
        add al, 0x45
        daa
        mov [bcd], al
        sub al, 0x45
        das
        mov [bcd+1], al
        mov ax, 0x0009
        add al, 8
        aaa
        mov [bcd+2], ax
        mov ax, 0x0103
        sub al, 5
        aas
        mov [bcd+4], ax
        mov al, 63
        aam
        mov [bcd+6], ax
        aad
        mov [bcd+8], ax

        mov ax, [model]
        test ax, ax
        jnz done

        ; 286 and later.
        mov ax, 1
        mov cx, 2
        mov dx, 3
        mov bx, 4
        mov bp, 6
        mov si, 7
        mov di, 8
        pusha
        xor ax, ax
        mov cx, ax
        mov dx, ax
        mov bx, ax
        mov bp, ax
        mov si, ax
        mov di, ax
        popa
        mov [regs], ax
        mov [regs+2], cx
        mov [regs+4], dx
        mov [regs+6], bx
        mov [regs+8], bp
        mov [regs+10], si
        mov [regs+12], di

        push word 0x1234
        push byte -2
        pop ax
        pop bx
        mov [pushimm], ax
        mov [pushimm+2], bx
        imul cx, bx, 3
        imul dx, bx, -1000
        mov [imuls], cx
        mov [imuls+2], dx

        mov bp, 0x7000
        call framed
        mov [framebp], bp

done:   mov [endsp], sp
        hlt

fact:   cmp ax, strict word 1
        jbe .one
        push ax
        dec ax
        call fact
        pop cx
        add ax, cx
.one:   ret

add2:   push bp
        mov bp, sp
        mov ax, [bp+4]
        add ax, [bp+6]
        pop bp
        ret 4

; ENTER 4,0 makes a frame with one local; ENTER 2,2 below it copies one
; frame pointer from the enclosing frame and pushes its own.
framed: enter 4, 0
        mov word [bp-2], 0xBEEF
        mov ax, bp
        sub ax, sp
        mov [frame0], ax
        call nested
        leave
        ret

nested: enter 2, 2
        mov ax, [bp-2]
        mov [frame2], ax
        mov ax, [bp-4]
        sub ax, bp
        mov [frame2+2], ax
        mov ax, bp
        sub ax, sp
        mov [frame2+4], ax
        leave
        ret

        times 0x800 - 0x100 - ($ - $$) db 0
model:   dw 0
popped:  dw 0, 0
pushsp:  dw 0xAAAA
pushcs:  dw 0xAAAA
popmem:  dw 0
factres: dw 0
add2res: dw 0
carry:   dw 0
bcd:     times 10 db 0
regs:    times 7 dw 0
pushimm: dw 0, 0
imuls:   dw 0, 0
frame0:  dw 0
frame2:  dw 0, 0, 0
framebp: dw 0
endsp:   dw 0
