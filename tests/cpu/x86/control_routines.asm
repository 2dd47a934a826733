; Mode switches and flag probes for the core's control-register tests. Each
; routine starts at a fixed address (see the test) and ends on a HLT; the
; image is loaded at 0:0100h and started in real mode with DS = SS = 0.
        bits 16
        org 0x100

r_ac    equ 0x900
r_id    equ 0x904

%macro  place 1
        times (%1 - 0x100) - ($ - $$) db 0xCC
%endmacro

; 0100h: the classic processor check. A 386 cannot toggle AC; a 486 can;
; only the Pentium-class model toggles ID. EFLAGS are put back after each.
flag_toggles:
        pushfd
        pop eax
        mov ecx, eax
        xor eax, 0x40000
        push eax
        popfd
        pushfd
        pop eax
        xor eax, ecx
        mov [r_ac], eax
        push ecx
        popfd
        mov eax, ecx
        xor eax, 0x200000
        push eax
        popfd
        pushfd
        pop eax
        xor eax, ecx
        mov [r_id], eax
        push ecx
        popfd
        hlt

; 0200h: protected mode with paging in one write, and back in another. The
; page directory the test laid out at 10000h maps the first megabyte 1:1.
        place 0x200
pe_and_pg:
        mov eax, 0x10000
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000001
        mov cr0, eax
        and eax, 0x7FFFFFFE
        mov cr0, eax
        hlt

; 0280h: into protected mode and stay there.
        place 0x280
enter_protected:
        mov eax, cr0
        or al, 1
        mov cr0, eax
        hlt

; 0300h: LMSW sets PE from real mode; in protected mode a source without
; PE leaves it set. SMSW shows each step (BX, CX, DX).
        place 0x300
lmsw_steps:
        mov ax, 1
        lmsw ax
        smsw bx
        xor ax, ax
        lmsw ax
        smsw cx
        mov ax, 0x000E
        lmsw ax
        smsw dx
        hlt

; 0380h: a 4 GB data segment and a 32-bit stack loaded in protected mode,
; ES made unusable with selector 0, then back to real mode: DS keeps its
; limit, so a 32-bit offset reaches 20000h; SS becomes a 16-bit stack; ES
; is a real-mode segment again.
        place 0x380
unreal:
        mov eax, cr0
        or al, 1
        mov cr0, eax
        mov ax, 0x28
        mov ds, ax
        mov ax, 0x30
        mov ss, ax
        xor ax, ax
        mov es, ax
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        mov ebx, 0x20000
        mov dword [ebx], 0x12345678
        mov word [es:0x908], 0x600D
        hlt
