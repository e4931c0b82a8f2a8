.macro m a, b=2
.byte \a, \b
.endm
m 1
.rept 2
.word 1 << 3 | 2
.endr
