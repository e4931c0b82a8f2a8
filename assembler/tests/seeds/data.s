.data
x: .byte 1, 2, x - .
.if 1
.quad 5
.else
.err
.endif
