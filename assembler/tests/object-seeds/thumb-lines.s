	.text
	.syntax unified
	.eabi_attribute	67, "2.09"
	.eabi_attribute	6, 10
	.eabi_attribute	7, 65
	.eabi_attribute	8, 1
	.eabi_attribute	9, 2
	.fpu	vfpv3-d16
	.eabi_attribute	34, 1
	.eabi_attribute	15, 1
	.eabi_attribute	16, 1
	.eabi_attribute	17, 2
	.eabi_attribute	20, 1
	.eabi_attribute	21, 0
	.eabi_attribute	23, 3
	.eabi_attribute	24, 1
	.eabi_attribute	25, 1
	.eabi_attribute	28, 1
	.eabi_attribute	38, 1
	.eabi_attribute	18, 4
	.eabi_attribute	26, 2
	.eabi_attribute	14, 0
	.file	"k1.c"
	.file	1 "/tmp/seedgen" "k1.c"
	.globl	f
	.p2align	2
	.type	f,%function
	.code	16
	.thumb_func
f:
.Lfunc_begin0:
	.loc	1 3 0
	.fnstart
	.cfi_sections .debug_frame
	.cfi_startproc
	.save	{r7, lr}
	push	{r7, lr}
	.cfi_def_cfa_offset 8
	.cfi_offset lr, -4
	.cfi_offset r7, -8
	mov	r2, r0
.Ltmp0:
	.loc	1 3 27 prologue_end
	cmp	r0, r1
	ble	.LBB0_2
.Ltmp1:
	.loc	1 3 41 is_stmt 0
	ldr	r0, .LCPI0_0
.LPC0_0:
	add	r0, pc
	.loc	1 3 54
	ldr	r1, .LCPI0_1
.Ltmp2:
.LPC0_1:
	add	r1, pc
	.loc	1 3 47
	and	r2, r2, #3
.Ltmp3:
	.loc	1 3 41
	ldr.w	r0, [r0, r2, lsl #2]
	.loc	1 3 54
	ldr	r1, [r1]
	.loc	1 3 52
	add	r0, r1
.Ltmp4:
	.loc	1 3 77
	pop	{r7, pc}
.Ltmp5:
.LBB0_2:
	.loc	1 3 64
	mov	r0, r1
	mov	r1, r2
.Ltmp6:
	bl	f
.Ltmp7:
	.loc	1 3 72
	lsls	r0, r0, #1
	.loc	1 3 77
	pop	{r7, pc}
.Ltmp8:
	.p2align	2
	.loc	1 0 77
.LCPI0_0:
	.long	tab-(.LPC0_0+4)
.LCPI0_1:
	.long	g-(.LPC0_1+4)
.Lfunc_end0:
	.size	f, .Lfunc_end0-f
	.cfi_endproc
	.cantunwind
	.fnend
	.type	tab,%object
	.section	.rodata.cst16,"aM",%progbits,16
	.p2align	2
tab:
	.long	1
	.long	2
	.long	3
	.long	4
	.size	tab, 16
	.type	g,%object
	.bss
	.globl	g
	.p2align	2
g:
	.long	0
	.size	g, 4
	.section	.debug_loc,"",%progbits
.Ldebug_loc0:
	.long	.Lfunc_begin0-.Lfunc_begin0
	.long	.Ltmp0-.Lfunc_begin0
	.short	1
	.byte	80
	.long	.Ltmp0-.Lfunc_begin0
	.long	.Ltmp3-.Lfunc_begin0
	.short	1
	.byte	82
	.long	.Ltmp5-.Lfunc_begin0
	.long	.Ltmp7-.Lfunc_begin0
	.short	1
	.byte	82
	.long	0
	.long	0
.Ldebug_loc1:
	.long	.Lfunc_begin0-.Lfunc_begin0
	.long	.Ltmp2-.Lfunc_begin0
	.short	1
	.byte	81
	.long	.Ltmp2-.Lfunc_begin0
	.long	.Ltmp5-.Lfunc_begin0
	.short	4
	.byte	243
	.byte	1
	.byte	81
	.byte	159
	.long	.Ltmp5-.Lfunc_begin0
	.long	.Ltmp6-.Lfunc_begin0
	.short	1
	.byte	81
	.long	.Ltmp6-.Lfunc_begin0
	.long	.Ltmp8-.Lfunc_begin0
	.short	4
	.byte	243
	.byte	1
	.byte	81
	.byte	159
	.long	0
	.long	0
	.section	.debug_abbrev,"",%progbits
	.byte	1
	.byte	17
	.byte	1
	.byte	37
	.byte	14
	.byte	19
	.byte	5
	.byte	3
	.byte	14
	.byte	16
	.byte	23
	.byte	27
	.byte	14
	.byte	17
	.byte	1
	.byte	18
	.byte	6
	.byte	0
	.byte	0
	.byte	2
	.byte	52
	.byte	0
	.byte	3
	.byte	14
	.byte	73
	.byte	19
	.byte	63
	.byte	25
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	2
	.byte	24
	.byte	0
	.byte	0
	.byte	3
	.byte	36
	.byte	0
	.byte	3
	.byte	14
	.byte	62
	.byte	11
	.byte	11
	.byte	11
	.byte	0
	.byte	0
	.byte	4
	.byte	52
	.byte	0
	.byte	3
	.byte	14
	.byte	73
	.byte	19
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	2
	.byte	24
	.byte	0
	.byte	0
	.byte	5
	.byte	1
	.byte	1
	.byte	73
	.byte	19
	.byte	0
	.byte	0
	.byte	6
	.byte	33
	.byte	0
	.byte	73
	.byte	19
	.byte	55
	.byte	11
	.byte	0
	.byte	0
	.byte	7
	.byte	36
	.byte	0
	.byte	3
	.byte	14
	.byte	11
	.byte	11
	.byte	62
	.byte	11
	.byte	0
	.byte	0
	.byte	8
	.byte	46
	.byte	1
	.byte	17
	.byte	1
	.byte	18
	.byte	6
	.byte	64
	.byte	24
	.ascii	"\227B"
	.byte	25
	.byte	3
	.byte	14
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	39
	.byte	25
	.byte	73
	.byte	19
	.byte	63
	.byte	25
	.byte	0
	.byte	0
	.byte	9
	.byte	5
	.byte	0
	.byte	2
	.byte	23
	.byte	3
	.byte	14
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	73
	.byte	19
	.byte	0
	.byte	0
	.byte	0
	.section	.debug_info,"",%progbits
.Lcu_begin0:
	.long	.Ldebug_info_end0-.Ldebug_info_start0
.Ldebug_info_start0:
	.short	4
	.long	.debug_abbrev
	.byte	4
	.byte	1
	.long	.Linfo_string0
	.short	12
	.long	.Linfo_string1
	.long	.Lline_table_start0
	.long	.Linfo_string2
	.long	.Lfunc_begin0
	.long	.Lfunc_end0-.Lfunc_begin0
	.byte	2
	.long	.Linfo_string3
	.long	55
	.byte	1
	.byte	1
	.byte	5
	.byte	3
	.long	g
	.byte	3
	.long	.Linfo_string4
	.byte	5
	.byte	4
	.byte	4
	.long	.Linfo_string5
	.long	79
	.byte	1
	.byte	2
	.byte	5
	.byte	3
	.long	tab
	.byte	5
	.long	55
	.byte	6
	.long	91
	.byte	4
	.byte	0
	.byte	7
	.long	.Linfo_string6
	.byte	8
	.byte	7
	.byte	8
	.long	.Lfunc_begin0
	.long	.Lfunc_end0-.Lfunc_begin0
	.byte	1
	.byte	93
	.long	.Linfo_string7
	.byte	1
	.byte	3
	.long	55
	.byte	9
	.long	.Ldebug_loc0
	.long	.Linfo_string8
	.byte	1
	.byte	3
	.long	55
	.byte	9
	.long	.Ldebug_loc1
	.long	.Linfo_string9
	.byte	1
	.byte	3
	.long	55
	.byte	0
	.byte	0
.Ldebug_info_end0:
	.section	.debug_str,"MS",%progbits,1
.Linfo_string0:
	.asciz	"Debian clang version 14.0.6"
.Linfo_string1:
	.asciz	"k1.c"
.Linfo_string2:
	.asciz	"/tmp/seedgen"
.Linfo_string3:
	.asciz	"g"
.Linfo_string4:
	.asciz	"int"
.Linfo_string5:
	.asciz	"tab"
.Linfo_string6:
	.asciz	"__ARRAY_SIZE_TYPE__"
.Linfo_string7:
	.asciz	"f"
.Linfo_string8:
	.asciz	"x"
.Linfo_string9:
	.asciz	"y"
	.ident	"Debian clang version 14.0.6"
	.section	".note.GNU-stack","",%progbits
	.addrsig
	.eabi_attribute	30, 1
	.section	.debug_line,"",%progbits
.Lline_table_start0:
