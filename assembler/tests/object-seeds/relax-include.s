	.syntax unified
	.thumb
	.text
	.include "part.s"
	.global start
	.type start, %function
start:
	.fnstart
	.save {r4, lr}
	push {r4, lr}
	cbz r0, 1f
	ldr r1, =0x12345678
	ldr r2, =table
	b far
1:	adr r3, table
	bl helper
	.pad #8
	sub sp, #8
	.cfi_startproc
	.cfi_def_cfa_offset 8
	.cfi_endproc
	pop {r4, pc}
	.personalityindex 1
	.fnend
	.ltorg
	.space 300
far:	beq start
	.balign 16
	.p2align 3,,4
table:	.word start, far - start, helper(GOT), table(GOTOFF)
	.2byte 0x1234
	.uleb128 far - start
	.sleb128 -300
	.size start, . - start
#part
	.macro mk n
	.word \n, \n * 2
	.endm
	.section .rodata,"a",%progbits
	mk 7
	.thumb_func
helper:	bx lr
	.data
	.ascii "abc"
	.asciz "de"
	.section .text.cold,"ax",%progbits
	.arm
	mov r0, #0x10000
	movw r0, #:lower16:table
	movt r0, #:upper16:table
	ldr r0, [pc, #-8]
	.cfi_sections .debug_frame
