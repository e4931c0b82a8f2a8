 	.fpu fpa
	.arch_extension maverick
	.arch_extension iwmmxt2
	.arch_extension xscale
	ldc p14, c5, [r1, #-8]!
	stc2l p1, c0, [r2], {4}
	mcrr2 p9, 2, r3, r4, c5
	adfdz f1, f2, #0.5
	lfmfd f0, 3, [sp]!
	cfsh64 mvdx0, mvdx1, #-3
	cfmadd32 mvax1, mvfx2, mvfx3, mvfx4
	mra r0, r1, acc0
	wsrlw wr0, wr1, #0
	wldrw wcgr0, [r1]
	wldrd wr1, [r2, r3]
	tmcrr wr2, r0, r1
	add r0, pc, #:pc_g0_nc:(sym - 8)
	ldr r1, [r0, #:pc_g2:sym]
	ldc p1, c2, [r0, #:sb_g1:(sym - 12)]
	smulleqs r0, r1, r2, r3
	srsdb sp!, #19
	.arch armv8-a
	stlexd r4, r0, r1, [r2]
	.cpu cortex-m33
	.thumb
	tt r0, r1
	sg
	.object_arch armv7-m
