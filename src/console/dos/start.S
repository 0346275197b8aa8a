// The start of the .COM: DOS loads it at offset 0x100 of one segment, with
// CS = DS = ES = SS and the stack at the segment's top.  Until the processor
// is known to be a 386 only 8086 instructions run, so that an older PC gets
// its one line and exit status 1 instead of a crash.  Then the BSS is
// cleared, the static constructors run and main's result goes to exit().

    .code16
    .section .startup, "ax"
    .globl _start
_start:
    jmp 1f
    // The most of the heap in use at once, at a fixed place (0x102) where
    // the tests read it back once the program has ended.
    .globl ahn_heap_peak
ahn_heap_peak:
    .word 0
1:
    // An 8086 or 80186 keeps FLAGS bits 12-15 set; a 286 in real mode keeps
    // them clear.  Only a 386 or later lets them be changed both ways.
    pushf
    pop %cx
    mov %cx, %ax
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xf000, %ax
    cmp $0xf000, %ax
    je no_386
    mov %cx, %ax
    or $0xf000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xf000, %ax
    jz no_386

    // The compiled code uses 32-bit registers for its pointers: their top
    // halves must be zero.
    cld
    movzwl %sp, %esp
    xor %ebp, %ebp

    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    mov %sp, ahn_stack_top

    mov $__init_array_start, %bx
1:  cmp $__init_array_end, %bx
    jae 2f
    calll *(%bx)
    add $4, %bx
    jmp 1b
2:  calll main
    pushl %eax
    calll exit

no_386:
    mov $0x40, %ah          // write to handle 2, the console even when
    mov $2, %bx             // standard output is redirected
    mov $no_386_text_end - no_386_text, %cx
    mov $no_386_text, %dx
    int $0x21
    mov $0x4c01, %ax
    int $0x21

no_386_text:
    .ascii "AHN needs a 386 or later.\r\n"
no_386_text_end:

// The Ctrl-Break handler (int 23h) while the program runs: returning with
// IRET tells DOS to carry on, so the break is ignored.
    .text
    .globl ahn_break_handler
ahn_break_handler:
    iret

    .bss
    .globl ahn_stack_top
    .p2align 1
ahn_stack_top:
    .skip 2
    .section .note.GNU-stack, "", @progbits
