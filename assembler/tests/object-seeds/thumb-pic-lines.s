	.text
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
	.file	"k2.c"
	.globl	sum
	.p2align	1
	.type	sum,%function
	.code	16
	.thumb_func
sum:
.Lfunc_begin0:
	.file	0 "/tmp/seedgen" "k2.c" md5 0x4b0f9795a91307fbe5325c31714e1e5b
	.loc	0 3 0
	.fnstart
	.cfi_sections .debug_frame
	.cfi_startproc
	.pad	#12
	sub	sp, #12
	.cfi_def_cfa_offset 12
	.save	{r4, lr}
	push	{r4, lr}
	.cfi_def_cfa_offset 20
	.cfi_offset lr, -16
	.cfi_offset r4, -20
	.pad	#36
	sub	sp, #36
	.cfi_def_cfa_offset 56
	add.w	r12, sp, #44
	stm.w	r12, {r1, r2, r3}
	add	r1, sp, #44
.Ltmp0:
	.loc	0 3 34 prologue_end
	str	r1, [sp, #32]
.Ltmp1:
	.loc	0 0 34 is_stmt 0
	movs	r4, #0
	.loc	0 3 61
	cbz	r0, .LBB0_2
.Ltmp2:
.LBB0_1:
	.loc	0 3 78
	ldr	r1, [sp, #32]
	adds	r2, r1, #4
	str	r2, [sp, #32]
	ldr	r1, [r1]
	.loc	0 3 75
	add	r4, r1
.Ltmp3:
	.loc	0 3 69
	subs	r0, #1
.Ltmp4:
	.loc	0 3 61
	bne	.LBB0_1
.Ltmp5:
.LBB0_2:
	.loc	0 0 61
	mov	r0, sp
	.loc	0 3 119
	bl	use
.Ltmp6:
	.loc	0 3 129
	mov	r0, r4
	add	sp, #36
	pop.w	{r4, lr}
	add	sp, #12
	bx	lr
.Ltmp7:
.Lfunc_end0:
	.size	sum, .Lfunc_end0-sum
	.cfi_endproc
	.cantunwind
	.fnend
	.globl	mix
	.p2align	1
	.type	mix,%function
	.code	16
	.thumb_func
mix:
.Lfunc_begin1:
	.loc	0 4 0 is_stmt 1
	.fnstart
	.cfi_startproc
	.loc	0 4 44 prologue_end
	vcvt.f64.f32	d2, s2
	vmov.f64	d1, #1.000000e+00
.Ltmp8:
	.loc	0 4 46 is_stmt 0
	vmla.f64	d1, d0, d2
	.loc	0 4 33
	vmov.f64	d0, d1
.Ltmp9:
	bx	lr
.Ltmp10:
.Lfunc_end1:
	.size	mix, .Lfunc_end1-mix
	.cfi_endproc
	.cantunwind
	.fnend
	.file	1 "k2.c"
	.file	2 "/usr/lib/llvm-14/lib/clang/14.0.6/include" "stdarg.h" md5 0x4de3cbd931b589d291e5c39387aecf82
	.section	.debug_loclists,"",%progbits
	.long	.Ldebug_list_header_end0-.Ldebug_list_header_start0
.Ldebug_list_header_start0:
	.short	5
	.byte	4
	.byte	0
	.long	4
.Lloclists_table_base0:
	.long	.Ldebug_loc0-.Lloclists_table_base0
	.long	.Ldebug_loc1-.Lloclists_table_base0
	.long	.Ldebug_loc2-.Lloclists_table_base0
	.long	.Ldebug_loc3-.Lloclists_table_base0
.Ldebug_loc0:
	.byte	4
	.uleb128 .Lfunc_begin0-.Lfunc_begin0
	.uleb128 .Ltmp1-.Lfunc_begin0
	.byte	1
	.byte	80
	.byte	4
	.uleb128 .Ltmp1-.Lfunc_begin0
	.uleb128 .Ltmp2-.Lfunc_begin0
	.byte	3
	.byte	112
	.byte	127
	.byte	159
	.byte	4
	.uleb128 .Ltmp2-.Lfunc_begin0
	.uleb128 .Ltmp4-.Lfunc_begin0
	.byte	1
	.byte	80
	.byte	0
.Ldebug_loc1:
	.byte	4
	.uleb128 .Ltmp1-.Lfunc_begin0
	.uleb128 .Ltmp2-.Lfunc_begin0
	.byte	3
	.byte	17
	.byte	0
	.byte	159
	.byte	4
	.uleb128 .Ltmp2-.Lfunc_begin0
	.uleb128 .Ltmp5-.Lfunc_begin0
	.byte	1
	.byte	84
	.byte	0
.Ldebug_loc2:
	.byte	4
	.uleb128 .Lfunc_begin1-.Lfunc_begin0
	.uleb128 .Ltmp9-.Lfunc_begin0
	.byte	3
	.byte	144
	.byte	128
	.byte	2
	.byte	4
	.uleb128 .Ltmp9-.Lfunc_begin0
	.uleb128 .Lfunc_end1-.Lfunc_begin0
	.byte	6
	.byte	163
	.byte	3
	.byte	144
	.byte	128
	.byte	2
	.byte	159
	.byte	0
.Ldebug_loc3:
	.byte	4
	.uleb128 .Lfunc_begin1-.Lfunc_begin0
	.uleb128 .Ltmp8-.Lfunc_begin0
	.byte	3
	.byte	144
	.byte	129
	.byte	2
	.byte	4
	.uleb128 .Ltmp8-.Lfunc_begin0
	.uleb128 .Lfunc_end1-.Lfunc_begin0
	.byte	6
	.byte	163
	.byte	3
	.byte	144
	.byte	129
	.byte	2
	.byte	159
	.byte	0
.Ldebug_list_header_end0:
	.section	.debug_abbrev,"",%progbits
	.byte	1
	.byte	17
	.byte	1
	.byte	37
	.byte	37
	.byte	19
	.byte	5
	.byte	3
	.byte	37
	.byte	114
	.byte	23
	.byte	16
	.byte	23
	.byte	27
	.byte	37
	.byte	17
	.byte	27
	.byte	18
	.byte	6
	.byte	115
	.byte	23
	.ascii	"\214\001"
	.byte	23
	.byte	0
	.byte	0
	.byte	2
	.byte	46
	.byte	1
	.byte	17
	.byte	27
	.byte	18
	.byte	6
	.byte	64
	.byte	24
	.byte	122
	.byte	25
	.byte	3
	.byte	37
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
	.byte	3
	.byte	5
	.byte	0
	.byte	2
	.byte	34
	.byte	3
	.byte	37
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	73
	.byte	19
	.byte	0
	.byte	0
	.byte	4
	.byte	52
	.byte	0
	.byte	2
	.byte	24
	.byte	3
	.byte	37
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	73
	.byte	19
	.byte	0
	.byte	0
	.byte	5
	.byte	52
	.byte	0
	.byte	2
	.byte	34
	.byte	3
	.byte	37
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	73
	.byte	19
	.byte	0
	.byte	0
	.byte	6
	.byte	24
	.byte	0
	.byte	0
	.byte	0
	.byte	7
	.byte	36
	.byte	0
	.byte	3
	.byte	37
	.byte	62
	.byte	11
	.byte	11
	.byte	11
	.byte	0
	.byte	0
	.byte	8
	.byte	22
	.byte	0
	.byte	73
	.byte	19
	.byte	3
	.byte	37
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	0
	.byte	0
	.byte	9
	.byte	22
	.byte	0
	.byte	73
	.byte	19
	.byte	3
	.byte	37
	.byte	0
	.byte	0
	.byte	10
	.byte	19
	.byte	1
	.byte	3
	.byte	37
	.byte	11
	.byte	11
	.byte	0
	.byte	0
	.byte	11
	.byte	13
	.byte	0
	.byte	3
	.byte	37
	.byte	73
	.byte	19
	.byte	58
	.byte	11
	.byte	59
	.byte	11
	.byte	56
	.byte	11
	.byte	0
	.byte	0
	.byte	12
	.byte	15
	.byte	0
	.byte	0
	.byte	0
	.byte	13
	.byte	1
	.byte	1
	.byte	73
	.byte	19
	.byte	0
	.byte	0
	.byte	14
	.byte	33
	.byte	0
	.byte	73
	.byte	19
	.byte	55
	.byte	11
	.byte	0
	.byte	0
	.byte	15
	.byte	36
	.byte	0
	.byte	3
	.byte	37
	.byte	11
	.byte	11
	.byte	62
	.byte	11
	.byte	0
	.byte	0
	.byte	0
	.section	.debug_info,"",%progbits
.Lcu_begin0:
	.long	.Ldebug_info_end0-.Ldebug_info_start0
.Ldebug_info_start0:
	.short	5
	.byte	1
	.byte	4
	.long	.debug_abbrev
	.byte	1
	.byte	0
	.short	12
	.byte	1
	.long	.Lstr_offsets_base0
	.long	.Lline_table_start0
	.byte	2
	.byte	0
	.long	.Lfunc_end1-.Lfunc_begin0
	.long	.Laddr_table_base0
	.long	.Lloclists_table_base0
	.byte	2
	.byte	0
	.long	.Lfunc_end0-.Lfunc_begin0
	.byte	1
	.byte	93
	.byte	3
	.byte	0
	.byte	3
	.long	130
	.byte	3
	.byte	0
	.byte	15
	.byte	0
	.byte	3
	.long	130
	.byte	4
	.byte	2
	.byte	145
	.byte	32
	.byte	7
	.byte	0
	.byte	3
	.long	138
	.byte	4
	.byte	2
	.byte	145
	.byte	0
	.byte	12
	.byte	0
	.byte	3
	.long	166
	.byte	5
	.byte	1
	.byte	16
	.byte	0
	.byte	3
	.long	130
	.byte	6
	.byte	0
	.byte	2
	.byte	1
	.long	.Lfunc_end1-.Lfunc_begin1
	.byte	1
	.byte	93
	.byte	5
	.byte	0
	.byte	4
	.long	134
	.byte	3
	.byte	2
	.byte	7
	.byte	0
	.byte	4
	.long	134
	.byte	3
	.byte	3
	.byte	17
	.byte	0
	.byte	4
	.long	186
	.byte	0
	.byte	7
	.byte	4
	.byte	5
	.byte	4
	.byte	7
	.byte	6
	.byte	4
	.byte	8
	.byte	8
	.long	146
	.byte	11
	.byte	2
	.byte	14
	.byte	9
	.long	152
	.byte	10
	.byte	10
	.byte	9
	.byte	4
	.byte	11
	.byte	8
	.long	165
	.byte	1
	.byte	3
	.byte	0
	.byte	0
	.byte	12
	.byte	13
	.long	178
	.byte	14
	.long	182
	.byte	32
	.byte	0
	.byte	7
	.byte	13
	.byte	8
	.byte	1
	.byte	15
	.byte	14
	.byte	8
	.byte	7
	.byte	7
	.byte	18
	.byte	4
	.byte	4
	.byte	0
.Ldebug_info_end0:
	.section	.debug_str_offsets,"",%progbits
	.long	80
	.short	5
	.short	0
.Lstr_offsets_base0:
	.section	.debug_str,"MS",%progbits,1
.Linfo_string0:
	.asciz	"Debian clang version 14.0.6"
.Linfo_string1:
	.asciz	"k2.c"
.Linfo_string2:
	.asciz	"/tmp/seedgen"
.Linfo_string3:
	.asciz	"sum"
.Linfo_string4:
	.asciz	"int"
.Linfo_string5:
	.asciz	"mix"
.Linfo_string6:
	.asciz	"double"
.Linfo_string7:
	.asciz	"a"
.Linfo_string8:
	.asciz	"__ap"
.Linfo_string9:
	.asciz	"__va_list"
.Linfo_string10:
	.asciz	"__builtin_va_list"
.Linfo_string11:
	.asciz	"va_list"
.Linfo_string12:
	.asciz	"buf"
.Linfo_string13:
	.asciz	"char"
.Linfo_string14:
	.asciz	"__ARRAY_SIZE_TYPE__"
.Linfo_string15:
	.asciz	"n"
.Linfo_string16:
	.asciz	"s"
.Linfo_string17:
	.asciz	"b"
.Linfo_string18:
	.asciz	"float"
	.section	.debug_str_offsets,"",%progbits
	.long	.Linfo_string0
	.long	.Linfo_string1
	.long	.Linfo_string2
	.long	.Linfo_string3
	.long	.Linfo_string4
	.long	.Linfo_string5
	.long	.Linfo_string6
	.long	.Linfo_string7
	.long	.Linfo_string8
	.long	.Linfo_string9
	.long	.Linfo_string10
	.long	.Linfo_string11
	.long	.Linfo_string12
	.long	.Linfo_string13
	.long	.Linfo_string14
	.long	.Linfo_string15
	.long	.Linfo_string16
	.long	.Linfo_string17
	.long	.Linfo_string18
	.section	.debug_addr,"",%progbits
	.long	.Ldebug_addr_end0-.Ldebug_addr_start0
.Ldebug_addr_start0:
	.short	5
	.byte	4
	.byte	0
.Laddr_table_base0:
	.long	.Lfunc_begin0
	.long	.Lfunc_begin1
.Ldebug_addr_end0:
	.ident	"Debian clang version 14.0.6"
	.section	".note.GNU-stack","",%progbits
	.addrsig
	.eabi_attribute	30, 1
	.section	.debug_line,"",%progbits
.Lline_table_start0:
