 	.syntax unified
	.fpu crypto-neon-fp-armv8
	vqrdmulh.s16 d0, d1, d2[3]
	vmla.f32 q0, q1, d3[1]
	vorr.i16 d0, #0x1200
	vceq.i32 q0, q1, #0
	vtbx.8 d0, {d1-d3}, d4
	vld2.16 {d1[1], d3[1]}, [r0:32], r2
	vcvt.f32.s32 q0, q1, #10
	vcvt.s16.f32 s2, s2, #3
	vrinta.f64 d0, d1
	vseleq.f32 s0, s1, s2
	aese.8 q0, q1
	x .dn d1.f32
	vadd x, x, x
	vadd q0.f32, q1.f32, q2.f32
	fldmiax r0, {d0-d3}
	fmsrr {s2, s3}, r0, r1
	.thumb
	crc32cw r0, r1, r2
	vmvn.i32 q8, #0x7f
