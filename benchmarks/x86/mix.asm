; The x86 speed benchmark's guest program: real-mode 16-bit code for the 386
; with some 66h-prefixed 32-bit rows. Each section starts from its entry in
; the table below with its own registers, runs its loop [loops] times, and
; ends by storing its checksum at result and writing it to port E0h, whose
; handler ends the slice. Loaded at 0:0100h; its data and stack lie above
; the code, in the same 64 KB.
        bits 16
        cpu 386
        org 0x100

data    equ 0xA000              ; the memory rows' cells
frame   equ 0xA800              ; what [BP+d] reaches
moffs   equ 0xA900              ; the moffs rows' cells
result  equ 0xAA00              ; the checksum word
ctr     equ 0xAA02              ; the loop counter kept in memory
src     equ 0xB000              ; the strings' 4 KB source
dst     equ 0xC000              ; and destination
stacktop equ 0xFFF0

loops:  dw 100                  ; how often each section's loop runs
entries:
        dw sec_alu, sec_memory, sec_calls, sec_mixed, sec_cold, sec_groups, sec_strings
        dw sec_fpu

; Every section starts from the same registers, so its end state depends on
; the loop count alone.
%macro BEGIN 0
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, stacktop
        xor eax, eax
        xor ebx, ebx
        xor ecx, ecx
        xor edx, edx
        xor esi, esi
        xor edi, edi
        xor ebp, ebp
        cld
        mov ax, [loops]
        mov [ctr], ax
        xor ax, ax
%endmacro

%macro ALU_ROWS 0
        add ax, bx
        adc dx, cx
        add ax, 0x3579
        adc al, 7
        sub bx, 0x1234
        and bx, 0x7FFF
        or cx, ax
        xor dx, bx
        cmp ax, dx
        jb %%below
        inc si
%%below:
        dec di
        imul cx, ax, 13
        lea bx, [bx+si+5]
        xor al, 0x5A
        sub ax, cx
        cmp al, 0x40
        jge %%ge
        inc cx
%%ge:
        add eax, ebx
        imul ecx, eax, 7
        xor edx, ecx
        and esi, 0x3F
%endmacro

%macro MEMORY_ROWS 0
        mov bx, data
        and si, 0x3E
        mov [bx+si+2], ax
        mov cx, [bx+si+6]
        add cx, ax
        mov bp, frame
        mov [bp+4], cx
        mov dx, [bp+8]
        mov [moffs], dx
        mov ax, [moffs+2]
        mov al, [moffs+1]
        push ax
        push dx
        pop cx
        pop di
        xchg ax, [bx+si+10]
        xchg dl, [bp+3]
        mov [bp+8], ax
        mov [moffs+2], cx
        mov [data+4], edx
        add si, 2
        inc ax
%endmacro

; A checksum of the working registers into AX, kept at result and written
; to the port that ends the run.
finish:
        add ax, bx
        add ax, cx
        add ax, dx
        add ax, si
        add ax, di
        add ax, bp
        ror eax, 16
        add ax, bx
        xor ax, cx
        add ax, dx
        rol eax, 16
        mov [result], ax
        out 0xE0, al
        hlt
        jmp finish

sec_alu:
        BEGIN
        mov bp, [loops]
.loop:
        ALU_ROWS
        dec bp
        jnz .loop
        jmp finish

sec_memory:
        BEGIN
.loop:
        MEMORY_ROWS
        dec word [ctr]
        jnz .loop
        jmp finish

; Four levels deep, a conditional branch at each.
level1:
        add ax, 3
        test al, 1
        jz .even
        inc bx
.even:
        call level2
        ret
level2:
        add bx, ax
        cmp bx, 0x8000
        jae .high
        inc cx
.high:
        call level3
        ret
level3:
        xor cx, bx
        test cl, 4
        jnz .set
        add dx, 5
.set:
        call level4
        ret
level4:
        xor dx, ax
        cmp dx, bx
        ja .above
        inc si
.above:
        ret

sec_calls:
        BEGIN
.loop:
        call level1
        call level1
        dec word [ctr]
        jnz .loop
        jmp finish

sec_mixed:
        BEGIN
.loop:
        ALU_ROWS
        call level1
        MEMORY_ROWS
        call level1
        dec word [ctr]
        jnz .loop
        jmp finish

sec_groups:
        BEGIN
        mov cx, 3
.loop:
        add ax, 3
        sub bx, 1
        xor dx, -1
        and si, 0x7F
        or di, 8
        cmp ax, 0x40
        shl ax, 1
        shr bx, 1
        rol dx, cl
        sar ax, cl
        rcl si, 1
        shl edi, cl
        inc word [data]
        neg word [data+2]
        inc byte [data+4]
        dec word [data+6]
        not word [data+8]
        add bx, [data]
        adc dx, [data+2]
        dec word [ctr]
        jnz .loop
        jmp finish

sec_strings:
        BEGIN
.loop:
        mov al, [ctr]           ; REP STOSB fills the source's first KB
        mov di, src
        mov cx, 1024
        rep stosb
        mov si, src             ; REP MOVSW copies 4 KB
        mov di, dst
        mov cx, 2048
        rep movsw
        mov si, dst             ; a LODSB/SCASB loop over 256 bytes
        mov di, src+1
        mov cx, 256
.scan:
        lodsb
        add dl, al
        scasb
        adc dh, 0
        loop .scan
        add bx, dx
        dec word [ctr]
        jnz .loop
        jmp finish

; The FPU on memory and register operands, with its status word read back
; into the integer checksum.
sec_fpu:
        BEGIN
        finit
        fldz                    ; the accumulator
.loop:
        fild word [ctr]
        fmul qword [fpu_half]
        faddp st1, st0
        fld st0
        fsqrt
        fistp word [data+0x40]
        add ax, [data+0x40]
        fcom qword [fpu_limit]
        fnstsw [data+0x42]
        add bx, [data+0x42]
        fld1
        fdivr st0, st1
        fstp dword [data+0x44]
        xor dx, [data+0x46]
        dec word [ctr]
        jnz .loop
        fistp dword [data+0x48]
        add cx, [data+0x48]
        jmp finish

        align 8
fpu_half:  dq 0.5
fpu_limit: dq 1000.0

; 32 KB of straight-line code, run once: the cost of code met for the first
; time.
sec_cold:
        BEGIN
        mov bx, data
        mov bp, frame
%rep 32768 / 17
        add ax, 0x1234
        mov [bx+si+4], ax
        xor dx, ax
        imul cx, dx, 5
        inc si
        mov di, [bp+6]
        adc dx, di
%endrep
        jmp finish
