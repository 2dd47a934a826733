; 32-bit routines run at CPL 0 under paging, through the real loop: they
; remap pages by writing the page table and show when the new mapping takes
; effect. Loaded at linear = physical 100h (page 0 identity-mapped); each
; routine starts at a multiple of 100h and ends on the HLT at its start +
; F0h. The test maps linear 400000h up and lays out what the pages hold; the
; results go to 3000h.
        bits 32
        cpu 486
        org 0x100

HIGH_TABLE equ 0x22000          ; page table of linear 400000h to 7FFFFFh
RESULTS equ 0x3000

; Pads to the routine's HLT at Start + F0h and jumps there.
%macro end_routine 1
        jmp %%halt
        times (%1 + 0xF0 - 0x100) - ($ - $$) nop
%%halt: hlt
        times (%1 + 0x100 - 0x100) - ($ - $$) nop
%endmacro

; 100h: INVLPG drops its operand's page and no other.
invlpg_one_page:
        mov eax, [0x400000]
        mov [RESULTS], eax
        mov eax, [0x402000]
        mov [RESULTS + 4], eax
        mov dword [HIGH_TABLE], 0x31003         ; 400000h -> 31000h
        mov dword [HIGH_TABLE + 8], 0x35003     ; 402000h -> 35000h
        invlpg [0x400000]
        mov eax, [0x400000]
        mov [RESULTS + 8], eax
        mov eax, [0x402000]
        mov [RESULTS + 12], eax
        end_routine 0x100

; 200h: a CR3 load of the same value makes the new mapping visible.
reload_cr3:
        mov eax, [0x400000]
        mov [RESULTS], eax
        mov dword [HIGH_TABLE], 0x31003         ; 400000h -> 31000h
        mov eax, [0x400000]
        mov [RESULTS + 4], eax
        mov eax, cr3
        mov cr3, eax
        mov eax, [0x400000]
        mov [RESULTS + 8], eax
        end_routine 0x200

; 300h: code at 401000h, remapped; INVLPG makes the new code run.
remap_code:
        call 0x401000
        mov [RESULTS], eax
        mov dword [HIGH_TABLE + 4], 0x33003     ; 401000h -> 33000h
        call 0x401000
        mov [RESULTS + 4], eax
        invlpg [0x401000]
        call 0x401000
        mov [RESULTS + 8], eax
        end_routine 0x300

; 400h: a call into a page that is not present, after code at physical 0
; was translated and kept: the fetch must fault, not run that code.
call_missing:
        call 0                                  ; MOV EAX, 5 / RET, put there by the test
        mov [RESULTS], eax
        call 0x403000                           ; not present
        mov [RESULTS + 4], eax
        end_routine 0x400
