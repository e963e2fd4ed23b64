// Start-up code of nvservice-dos as a .COM program, the interrupt handlers it
// installs and the one DOS call that keeps no register. The compiled code is
// 32-bit code in 16-bit mode: it calls with 4-byte return addresses and
// addresses the stack through ESP.
    .code16

    .section .text.start, "ax"
    .globl _start
_start:
    cld
    // The memory is fixed here: code, data and the stack that the linker
    // script places after them; the rest goes back to DOS for the child that
    // runs MODE. ES is the PSP, the start of the block.
    movw $__stack_top, %sp
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $__memory_paragraphs, %bx
    movb $0x4A, %ah
    int $0x21
    movw $0xB800, %ax
    movw %ax, %fs
    calll dosTakeOverVectors
    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    pushw %si
    calll *(%si)
    popw %si
    addw $4, %si
    jmp 1b
2:  calll dosSplitCommandLine
    pushl $dosArguments
    pushl %eax
    calll main
    movzbl %al, %eax
    pushl %eax
    calll dosTerminate

    .text
    // INT 1Bh, from the BIOS keyboard handler: only noted here, the key read
    // and the screen output end the program.
    .globl dosBreakHandler
dosBreakHandler:
    movb $1, %cs:dosBreakFlag
    iret

    // INT 23h: DOS saw Ctrl-C; the break handler has noted it already.
    .globl dosControlCHandler
dosControlCHandler:
    iret

    // INT 24h: a critical disk or device error fails the call, so that the
    // program tells the user instead of DOS asking "Abort, Retry, Fail?".
    .globl dosCriticalErrorHandler
dosCriticalErrorHandler:
    movb $3, %al
    iret

    // INT 00h: division by zero, which the program never does on purpose.
    .globl dosDivideHandler
dosDivideHandler:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $__stack_top, %sp
    movzwl %sp, %esp
    calll dosDivideError

    // uint32_t dosExecRaw(const char* path, const ExecBlock* block)
    .globl dosExecRaw
dosExecRaw:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movw 8(%ebp), %dx
    movw 12(%ebp), %bx
    movw %ds, %ax
    movw %ax, %es
    movw %sp, %cs:savedSp
    movw %ss, %cs:savedSs
    movw $0x4B00, %ax
    int $0x21
    cli
    movw %cs:savedSs, %ss
    movw %cs:savedSp, %sp
    sti
    movzwl %sp, %esp
    popw %es
    popw %ds
    movl $0, %edx
    jnc 3f
    movzwl %ax, %edx
    orl $0x10000, %edx
3:  movl %edx, %eax
    movw $0xB800, %dx
    movw %dx, %fs
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .data
savedSp:
    .word 0
savedSs:
    .word 0
