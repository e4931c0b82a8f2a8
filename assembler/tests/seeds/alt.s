.altmacro
.macro m a
LOCAL l
l: .byte %a+1
.endm
m 3
