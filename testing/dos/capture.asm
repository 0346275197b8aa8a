; The DOS end of the DOSBox tests: runs AHN.COM under a hook of int 16h
; that, whenever the program reads a key with none waiting, writes what the
; screen shows to SCREENS.BIN and then types the next group of the script's
; keys into the BIOS's keyboard buffer, where the BIOS itself hands them
; out.  Once the program has ended it writes the final screen, its exit
; status, the interrupt vectors it left changed and its heap figure.
;
; SCRIPT.BIN: set-up steps, each a byte and an argument byte, up to a 0:
;   1 m   set video mode m           2 0   load the 8x8 font (50 rows on VGA)
;   3 p   show display page p        4 a   paint the cell under the cursor in
;   5 0   fill the page with 'x'           attribute a
;   6 b   set DOS's BREAK checks (1 on)  7 0   hide the cursor
; then key groups, each a count n (1-15) and n BIOS key words, up to a 0.
; A group is typed all at once (type-ahead).  Past the script every read
; gets Escape.
;
; SCREENS.BIN: records of 8,064 bytes, a 64-byte header (see RECORD_*)
; and 50 rows of 80 cells, each glyph then attribute, read with the stride
; of the columns in the BIOS data area from the active page's start.

        cpu 386
        org 0x100

RECORD_SIZE     equ 64 + 8000
KEY_WAIT        equ 1
FINAL           equ 2

start:
        mov sp, stack_top
        ; Keep 64 KB less what the stack needs past the image; DOS gives the
        ; rest to the program.
        mov bx, (image_end - start + 0x100 + 15) / 16 + 64
        mov ah, 0x4A
        int 0x21
        jc fail

        call read_script
        call run_setup

        ; The vectors as they were, the hook in place.
        mov ax, 0x3516
        int 0x21
        mov [old16], bx
        mov [old16 + 2], es
        push ds
        pop es
        mov dx, hook16
        mov ax, 0x2516
        int 0x21
        call save_vectors

        ; Truncate the capture file.
        mov ah, 0x3C
        xor cx, cx
        mov dx, screens_name
        int 0x21
        jc fail
        mov bx, ax
        mov ah, 0x3E
        int 0x21

        ; The cursor and the Ctrl-Break vector before the run.
        mov ah, 0x0F
        int 0x10
        mov ah, 0x03
        int 0x10
        mov [start_shape], cx
        push es
        xor ax, ax
        mov es, ax
        mov eax, [es:0x23 * 4]
        mov [start_break], eax
        pop es
        mov ax, 0x3300
        int 0x21
        mov [start_check], dl

        ; Run the program.
        mov [saved_sp], sp
        mov word [exec_block], 0          ; the environment is ours
        mov word [exec_block + 2], empty_tail
        mov [exec_block + 4], cs
        mov word [exec_block + 6], 0x5C
        mov [exec_block + 8], cs
        mov word [exec_block + 10], 0x6C
        mov [exec_block + 12], cs
        mov bx, exec_block
        mov dx, program_name
        mov ax, 0x4B00
        int 0x21
        cli
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, [saved_sp]
        sti
        jc fail
        mov ah, 0x4D
        int 0x21
        mov [exit_status], ax

        call compare_vectors
        ; The program's heap figure at its offset 0x102, in its memory that
        ; DOS has freed but not overwritten.
        mov ax, [child_psp]
        or ax, ax
        jz .no_psp
        push es
        mov es, ax
        mov ax, [es:0x102]
        pop es
        mov [heap_peak], ax
.no_psp:
        mov byte [kind], FINAL
        call capture

        push ds
        lds dx, [old16]
        mov ax, 0x2516
        int 0x21
        pop ds
        mov ax, 0x4C00
        int 0x21

fail:
        mov ah, 0x09
        mov dx, fail_text
        int 0x21
        mov ax, 0x4C02
        int 0x21

; --- the script ------------------------------------------------------------

read_script:
        mov ax, 0x3D00
        mov dx, script_name
        int 0x21
        jc fail
        mov bx, ax
        mov ah, 0x3F
        mov cx, script_end - script
        mov dx, script
        int 0x21
        jc fail
        mov ah, 0x3E
        int 0x21
        ret

run_setup:
        mov si, script
.next:
        lodsw
        or al, al
        jz .done
        cmp al, 1
        jne .not_mode
        xor ah, ah
        mov al, [si - 1]
        int 0x10
        jmp .next
.not_mode:
        cmp al, 2
        jne .not_font
        mov ax, 0x1112
        xor bl, bl
        int 0x10
        jmp .next
.not_font:
        cmp al, 3
        jne .not_page
        mov al, ah
        mov ah, 0x05
        int 0x10
        jmp .next
.not_page:
        cmp al, 4
        jne .not_paint
        mov bl, ah
        mov ah, 0x0F
        int 0x10                        ; BH: the active page
        mov ax, 0x0920
        mov cx, 1
        int 0x10
        jmp .next
.not_paint:
        cmp al, 5
        jne .not_fill
        call fill_page
        jmp .next
.not_fill:
        cmp al, 6
        jne .not_break
        mov dl, ah
        mov ax, 0x3301
        int 0x21
        jmp .next
.not_break:
        cmp al, 7
        jne .next
        mov ah, 0x01
        mov cx, 0x2000
        int 0x10
        jmp .next
.done:
        dec si                          ; the groups start after the 0 byte
        mov [next_group], si
        ret

fill_page:
        call locate_screen
        push es
        mov es, [screen_segment]
        mov di, [page_start]
        mov cx, 80 * 50
        mov ax, 0x0778
        rep stosw
        pop es
        ret

; --- the hook ---------------------------------------------------------------

hook16:
        cmp ah, 0x00
        je .read
        cmp ah, 0x10
        je .read
        jmp far [cs:old16]
.read:
        push ds
        push es
        pushad
        mov ax, cs
        mov ds, ax
        mov es, ax
        ; Keys still in the buffer: the program has not waited yet.
        push es
        mov ax, 0x40
        mov es, ax
        mov ax, [es:0x1A]
        cmp ax, [es:0x1C]
        pop es
        jne .chain
        mov ah, 0x62
        int 0x21
        mov [child_psp], bx
        mov byte [kind], KEY_WAIT
        call capture
        call type_group
.chain:
        popad
        pop es
        pop ds
        jmp far [cs:old16]

; Puts the next group's key words into the BIOS's keyboard buffer, or
; Escape once the script is done.
type_group:
        mov si, [next_group]
        xor cx, cx
        mov cl, [si]
        or cl, cl
        jz .escape
        inc si
.key:
        lodsw
        call put_key
        loop .key
        mov [next_group], si
        ret
.escape:
        inc word [overruns]
        mov ax, 0x011B
        call put_key
        ret

put_key:
        push es
        push bx
        push dx
        mov dx, 0x40
        mov es, dx
        mov bx, [es:0x1C]
        mov [es:bx], ax
        add bx, 2
        cmp bx, [es:0x82]
        jb .in_buffer
        mov bx, [es:0x80]
.in_buffer:
        mov [es:0x1C], bx
        pop dx
        pop bx
        pop es
        ret

; --- a record ---------------------------------------------------------------

locate_screen:
        push es
        mov ax, 0x40
        mov es, ax
        mov word [screen_segment], 0xB800
        cmp byte [es:0x49], 7
        jne .colour
        mov word [screen_segment], 0xB000
.colour:
        mov ax, [es:0x4E]
        mov [page_start], ax
        mov ax, [es:0x4A]
        mov [columns], ax
        pop es
        ret

capture:
        call locate_screen
        call read_clock
        mov ax, 0x3300
        int 0x21
        mov [break_check], dl
        push es
        push ds
        pop es
        mov ah, 0x0F
        int 0x10
        mov [mode], al
        mov [active_page], bh
        mov ah, 0x03
        int 0x10
        mov [cursor_shape], cx
        mov [cursor_at], dx
        push es
        xor ax, ax
        mov es, ax
        mov eax, [es:0x23 * 4]
        mov [break_vector], eax
        mov ax, 0x40
        mov es, ax
        mov al, [es:0x84]
        mov [bda_rows], al
        pop es
        ; The cells: 50 rows of 80 from the page's start, row by row with
        ; the BIOS's stride.
        push ds
        mov ax, [screen_segment]
        mov si, [page_start]
        mov dx, [columns]
        shl dx, 1
        mov di, cells
        mov ds, ax
        mov bx, 50
.row:
        push si
        mov cx, 80
        rep movsw
        pop si
        add si, dx
        dec bx
        jnz .row
        pop ds

        ; Append the record.
        mov ax, 0x3D01
        mov dx, screens_name
        int 0x21
        jc .done
        mov bx, ax
        mov ax, 0x4202
        xor cx, cx
        xor dx, dx
        int 0x21
        mov ah, 0x40
        mov cx, RECORD_SIZE
        mov dx, record
        int 0x21
        mov ah, 0x3E
        int 0x21
.done:
        pop es
        ret

; The BIOS tick count and channel 0's status and count, latched together
; with interrupts off, and whether a tick's interrupt is waiting.
read_clock:
        push es
        mov ax, 0x40
        mov es, ax
        cli
        mov al, 0xC2
        out 0x43, al
        in al, 0x40
        mov [pit_status], al
        in al, 0x40
        mov ah, al
        in al, 0x40
        xchg al, ah
        mov [pit_count], ax
        mov eax, [es:0x6C]
        mov [ticks], eax
        mov al, 0x0A
        out 0x20, al
        in al, 0x20
        and al, 1
        mov [tick_pending], al
        sti
        pop es
        ret

; --- interrupt vectors --------------------------------------------------------

save_vectors:
        push ds
        push es
        xor si, si
        mov di, vectors
        mov ds, si
        mov cx, 512
        rep movsw
        pop es
        pop ds
        ret

; The vectors that differ from before the run, up to eight of them.
compare_vectors:
        push es
        xor ax, ax
        mov es, ax
        xor bx, bx
.vector:
        mov eax, [es:bx]
        cmp eax, [vectors + bx]
        je .same
        mov di, [changed_count]
        cmp di, 8
        jae .counted
        mov ax, bx
        shr ax, 2
        mov [changed + di], al
.counted:
        inc word [changed_count]
.same:
        add bx, 4
        cmp bx, 1024
        jb .vector
        pop es
        ret

; --- data ---------------------------------------------------------------------

script_name     db "SCRIPT.BIN", 0
screens_name    db "SCREENS.BIN", 0
program_name    db "AHN.COM", 0
empty_tail      db 0, 13
fail_text       db "capture: cannot run the test", 13, 10, "$"

old16           dd 0
saved_sp        dw 0
child_psp       dw 0
next_group      dw 0
screen_segment  dw 0
page_start      dw 0
exec_block      times 14 db 0

        align 4
record:
kind            db 0            ; 0
mode            db 0            ; 1
active_page     db 0            ; 2
bda_rows        db 0            ; 3: rows less one
columns         dw 0            ; 4
cursor_shape    dw 0            ; 6
cursor_at       dw 0            ; 8: row, column
exit_status     dw 0            ; 10: AL the code, AH how it ended
break_vector    dd 0            ; 12
ticks           dd 0            ; 16
pit_count       dw 0            ; 20
pit_status      db 0            ; 22
tick_pending    db 0            ; 23
heap_peak       dw 0            ; 24
overruns        dw 0            ; 26: Escapes given past the script
changed_count   dw 0            ; 28
changed         times 8 db 0    ; 30
start_shape     dw 0            ; 38: the cursor before the run
start_break     dd 0            ; 40: int 23h before the run
start_check     db 0            ; 44: DOS's BREAK setting before the run
break_check     db 0            ; 45: and at this record
                times 64 - ($ - record) db 0
cells           times 8000 db 0

script          times 2048 db 0
script_end:
vectors         times 1024 db 0
                times 1024 db 0
stack_top:
image_end:
