.section .rodata,"aMS",%progbits,1
.asciz "a\tb"
.float 1.5e10, 0f-2
.uleb128 300
.cfi_startproc
.cfi_def_cfa_offset 8
.cfi_endproc
