	.file 1 "a.c"
	.text
	.loc 1 10 3
	nop
	.loc 1 2 1 prologue_end
	nop
	.loc 1 400 7 is_stmt 0
	.space 70000
	.loc 1 1 1
	bx lr
	.section .debug_str,"MS",%progbits,1
	.asciz "x"
	.include "part.s"
#part
	.comm c, 8, 4
	.lcomm l, 4
	.weak w
	.word w, c, l
	.set s, w + 4
	.symver s, s@V1
