// The instruction table: one row per mnemonic spelling, read by the
// operand parser and the encoders.  Each row is a fact of the ARM
// architecture: operand codes, where a condition may be written, the base
// encodings for ARM and Thumb state and the features that enable them.
#include <cstring>

#include "arm-backend.h"

// Maps each mnemonic spelling to what is needed to assemble it, and finds that entry by name. A
// row of the table joins a spelling to its operand codes, base encodings, feature sets and two
// encoder functions, one for ARM state and one for Thumb; a null encoder means that state has no
// form of the instruction. The encoders are declared here without parameters or result, so they
// can only work through state kept outside the call. A chained hash index over the spellings is
// computed during compilation from the finished table, and arm_opcode_find walks one chain of it.
// Nothing has to be set up at run time before the first lookup.
void encode_arm_adr();
void encode_arm_b();
// The three barrier rows leave bits 0-3 clear for the option and differ only in bits 4-7: 4 for
// dsb, 5 for dmb, 6 for isb. The architecture has 0xf in bits 28-31 of these words, but the row
// stores 0x57ff050, so that nibble has to be supplied when encoding.
void encode_arm_barrier();
// The bfc value 0x7c0001f is the bfi value 0x7c00010 with 15 in bits 0-3. The architecture reads
// register 15 there as "no source", so bfc needs no source operand and bfi must not be given that
// register.
void encode_arm_bfc();
// The instruction stores the position of the highest bit written, not the width: lsb 8 and width 4
// give 8 + 4 - 1 = 11. The extracts handled by encode_arm_bfx store width minus one, which is 3
// for the same operands.
void encode_arm_bfi();
// Serves sbfx and ubfx, whose values 0x7a00050 and 0x7e00050 differ only in bit 22, the unsigned
// flag.
void encode_arm_bfx();
// The row value 0xb000000 is the b value 0xa000000 plus bit 24, the link bit. The low 24 bits are
// free in both for the word offset.
void encode_arm_bl();
// The row carries the register form, 0x12fff30. A blx to a label is a different word in the
// architecture, with 0xfa on top, so filling fields of this base cannot produce it.
void encode_arm_blx();
// Serves bx and bxj in ARM state. Together with blx they form a series in bits 4-7: 1 for bx, 2
// for bxj, 3 for blx, with the target register in bits 0-3.
void encode_arm_bx();
// Compares have no destination, and bit 20, which sets the flags, is already in the row: 0x1100000
// for tst. That is why tst and tsts share one value. The "p" spellings add 0xf000, which puts 15
// in the unused destination field, and have no Thumb form.
void encode_arm_compare();
// Bits 18-19 choose the action: cpsie 0x1080000 has 2 there (enable) and cpsid 0x10c0000 has 3
// (disable). The plain mode change, cps, has its own row and goes to encode_arm_cps_mode.
void encode_arm_cps();
// The operand size sits in bits 21-22, so b, h and w are 0x1000040, 0x1200040 and 0x1400040. The
// "c" spellings, which use the other polynomial, add bit 9: crc32cw is 0x1400240.
void encode_arm_crc();
// The operation number is in bits 21-24 and the flag-setting bit is bit 20. For example subs is (2
// << 21) | 0x100000 = 0x500000, and orr is 12 << 21 = 0x1800000. The rsc rows use this encoder too
// but have a null Thumb encoder.
void encode_arm_data_processing();
void encode_arm_extend();
// These values leave bits 16-19 clear for the register that is added. The plain extends have 15
// there: sxtah is 0x6b00070 and sxth is 0x6bf0070. Register 15 as the added operand would
// therefore turn one instruction into the other. The rotation goes to bits 10-11 in units of
// eight, so ror 16 is stored as 2.
void encode_arm_extend_add();
// The 16-bit number is cut in two: the upper twelve bits go to bits 8-19 and the lower four to
// bits 0-3, around the fixed 7 or 0xf in bits 4-7. For example bkpt 0x1234 is 0x1200070 | 0x12300
// | 4 = 0x1212374.
void encode_arm_imm16_split();
// ARM state has no it instruction, so the rows repeat the 16-bit Thumb word in the ARM column. It
// is not an ARM base encoding to be filled with fields.
void encode_arm_it();
// Bits 23 and 24 select the address mode: ia is 0x8800000, db 0x9000000, ib 0x9800000 and da
// 0x8000000, with bit 20 added for a load. The stack names swap meaning between store and load,
// since a pop undoes a push: stmfd equals stmdb, but ldmfd equals ldmia.
void encode_arm_ldm();
// Serves the exclusive loads and also lda and ldaex with their byte and halfword forms. Bits 8-11
// tell them apart: 0xf for ldrex, 0xe for ldaex, 0xc for lda. The low 0x9f is fixed in each, so
// only the two register fields at bits 12-15 and 16-19 remain open.
void encode_arm_ldrex();
// In ARM state only the first register of the pair has a field; the architecture requires it to be
// even and the second to be the next one. A second register written in the source can be checked
// but not stored. The Thumb form stores both.
void encode_arm_ldrexd();
// Bit 20 marks a load and bit 22 a byte, giving str 0x4000000, ldr 0x4100000, strb 0x4400000 and
// ldrb 0x4500000. The indexing, direction and write-back bits 24, 23 and 21 are clear in these
// rows because they depend on how the address is written.
void encode_arm_ldst();
// Bit 20 does not mark the load here: ldrd is 0xd0 and strd is 0xf0, so bit 5 alone separates
// them. Code that tests bit 20 to recognise loads would take ldrd for a store.
void encode_arm_ldst_double();
// The halfword and signed forms have an 8-bit offset cut around the fixed bits 4-7: the upper four
// bits go to bits 8-11 and the lower four to bits 0-3, so 0x5a becomes 0x50a. The older spellings
// ldsh and ldsb repeat the ldrsh and ldrsb values.
void encode_arm_ldst_half();
// Each value is the ordinary load or store plus bit 21: ldr 0x4100000 becomes ldrt 0x4300000. That
// bit selects the unprivileged access only while bit 24 is clear, that is, with post-indexed
// addressing; with bit 24 set it would mean write-back.
void encode_arm_ldstt();
// Two of the four operands are results: the low word's register goes to bits 12-15 and the high
// word's to bits 16-19. Besides umull and its relatives this serves umaal and the dual and
// halfword forms that accumulate into 64 bits, such as smlald and smlalbb.
void encode_arm_long_mul();
// The result is in bits 16-19 and the added register in bits 12-15, the reverse of data
// processing. mls is mla plus bit 22 (0x200090 to 0x600090). mlas has a null Thumb encoder since
// the wide Thumb multiply cannot set flags.
void encode_arm_mla();
// mov and mvn take no first source, so bits 16-19 stay zero. They are operations 13 and 15 of the
// data-processing group: 13 << 21 = 0x1a00000 and 15 << 21 = 0x1e00000.
void encode_arm_move();
// The 16-bit value is split, with its top four bits in bits 16-19 and the other twelve in bits
// 0-11. For example movw of 0x1234 gives 0x3000000 | 0x10000 | 0x234 = 0x3010234. movt is the same
// with bit 22 set.
void encode_arm_movw();
// The row is the read of the current status register, 0x10f0000. Bit 22 has to be added for the
// saved one.
void encode_arm_mrs();
// The row leaves the field mask in bits 16-19 empty. An immediate source adds bit 25, giving
// 0x320f000, and with an empty mask the architecture reads that word as a hint: yield is
// 0x320f001. The mask therefore has to be filled in.
void encode_arm_msr();
// Multiplies keep the result in bits 16-19 and the factors in bits 0-3 and 8-11. The 9 in bits 4-7
// of 0x90 separates them from an "and" with a shifted register, whose base is 0.
void encode_arm_mul();
// The value 0x2600000 is the rsb value 0x600000 plus bit 25, the immediate flag. With zero left in
// the immediate field the result is "0 - source", so only the two registers remain to be placed.
void encode_arm_neg();
// The row value is already the complete word apart from the condition. fmstat names this encoder
// for Thumb as well; its value 0xef1fa10 is the vmrs value with system register 1 and destination
// 15 filled in (0xef00a10 + 0x1f000).
void encode_arm_noargs();
// The row value 0x1a00000 is "mov r0, r0", which exists on cores older than the architected hint.
// Its operand code lets nop be written with an operand, unlike yield and the other hints, which
// have empty lists.
void encode_arm_nop();
// pkhbt and pkhtb differ in bit 6, which also picks the shift: left for pkhbt, arithmetic right
// for pkhtb. The last operand code differs between the two rows for the same reason.
void encode_arm_pkh();
// pld has bit 22 set and pldw has it clear (0x550f000 and 0x510f000), so the write hint is not
// made by adding a bit to pld. Bits 12-15 hold 15 because nothing is loaded.
void encode_arm_pld();
// The rows are stack transfers with the base filled in: push is stmdb 0x9000000 plus write-back
// 0x200000 plus r13 in bits 16-19, 0xd0000, which makes 0x92d0000. pop is built from ldmia in the
// same way, 0x8bd0000. Only the register list is missing.
void encode_arm_push_pop();
// The destination goes to bits 12-15 and the source to bits 0-3. The cpy row has the plain mov
// value 0x1a00000, while clz, rev and rbit have 15 fixed in bits 16-19.
void encode_arm_rd_rm();
// The saturating adds are written with the operand of bits 0-3 before that of bits 16-19, the
// reverse of add. For qsub the order decides the result: "qsub r0, r1, r2" needs 1 in bits 0-3 and
// 2 in bits 16-19.
void encode_arm_rd_rm_rn_swapped();
// These are multiply-class instructions, so the result goes to bits 16-19 and the sources to bits
// 0-3 and 8-11, even for sdiv and udiv. Bits 12-15 are fixed by the row, for instance 15 in smuad
// 0x700f010 and 0 in smulbb 0x1600080.
void encode_arm_rd_rn_rm();
// The added register fills bits 12-15. For the dual, most-significant-word and usad8 families, 15
// in that field means "no accumulate": smlad is 0x7000010 and smuad is 0x700f010. Register 15 is
// therefore not usable as the fourth operand there.
void encode_arm_rd_rn_rm_ra();
// rrx has the same value as ror, 0x1a00060. The architecture takes a rotate by zero to mean rrx,
// so the amount field must stay empty here and an ror by 0 cannot be stored as a rotate.
void encode_arm_rrx();
// The two saturation limits are stored differently: ssat accepts 1 to 32 and stores the value
// minus one, while usat accepts 0 to 31 and stores it as written. A limit of 8 becomes 7 in ssat
// and 8 in usat. The rows give the limit different operand codes.
void encode_arm_sat();
// Only bit 9 depends on the operand: big-endian sets it, making 0x1010000 into 0x1010200.
void encode_arm_setend();
// A shift is a mov with the shift kind in bits 5-6: 0 lsl, 1 lsr, 2 asr, 3 ror. A constant amount
// goes to bits 7-11, so lsr by 4 is 0x1a00020 | 0x200 = 0x1a00220; a register amount sets bit 4
// instead. A right shift by 32 is stored as 0.
void encode_arm_shift();
// Bits 12-15 receive the status result and bits 0-3 the stored value, which is why strex ends in
// 0x90 where ldrex ends in 0x9f. The architecture forbids the status register from being the same
// as the value or the address register.
void encode_arm_strex();
void encode_arm_strexd();
// svc and swi are two spellings of one word. ARM state has room for a 24-bit number below
// 0xf000000; the Thumb value 0xdf00 leaves eight bits.
void encode_arm_svc();
// swpb is swp plus bit 22. Both rows have null in the Thumb columns, as Thumb has no swap
// instruction.
void encode_arm_swp();
// The rows hold 0 for vand up to 7 for vbif, the same in both columns. Such a number tells the
// operations apart but is no instruction word, so the bits must come from the encoder. The
// spellings ending in q repeat the number of the plain spelling.
void encode_neon_logic();
// The value packs two facts: bit 4 is set for a load, and the low bits hold the structure size
// minus one. vld3 is 0x10 | 2 = 0x12 and vst3 is 2.
void encode_neon_ldst();
// Operations are numbered without gaps from 0 (vmax) to 0x63 (vqrdmlsh), equal for ARM and Thumb.
// Spellings with a trailing q reuse the number: vabd and vabdq are both 2. Changing a number in a
// row changes which operation the encoder sees, so a new operation needs an unused one.
void encode_neon_table();
// Here, unlike in the vadd family, the row holds a complete base word, since the old names fix the
// precision: bit 8 is clear in fadds 0xe300a00 and set in faddd 0xe300b00. The Thumb value is the
// same word with 0xe on top.
void encode_vfp_classic();
// Serves sel and the parallel adds and subtracts, whose values combine two parts. Bits 20-23 give
// the prefix: s 1, q 2, sh 3, u 5, uq 6, uh 7. Bits 4-7 give the operation, such as 1 for add16
// and 0xf for sub8. So uqsub8 is 0x6600ff0.
void encode_arm_rd_rm_rn();
// The row has the adr value 0x28f0000, which is an add of an immediate to r15: 0x800000 |
// 0x2000000 | 0xf0000. A target before the instruction needs the subtract operation instead. The
// Thumb encoder is null.
void encode_arm_adrl();
// Serves mcr, mrc and their "2" forms in both states. In the ARM column mcr2 has the same value as
// mcr, 0xe000010; only the Thumb column shows the difference, 0xfe000010 against 0xee000010. The
// ARM word's top nibble for mcr2 must therefore come from something other than the base value.
void encode_arm_coprocessor_mcr();
// cdp has bit 4 clear where mcr has it set (0xe000000 and 0xe000010). With that bit clear, bits
// 20-23 all belong to the first opcode, which is why its operand code differs from the one in mcr.
void encode_arm_coprocessor_cdp();
// vdup and vdupq have identical rows apart from the spelling, with 0 in both value columns. The
// vector length has to be taken from the operands or the name.
void encode_neon_vdup();
// The numbers 0 (vadd) to 0xc (vfnms) select the operation; precision and element type are not in
// the row. The spellings vaddq, vsubq, vmulq, vmlaq and vmlsq come here too, so this encoder
// covers vector operands as well as scalar ones.
void encode_vfp_arith();
// The row only separates vcvt (0), vcvtr (1) and vcvtz (2). Which pair of types is converted has
// to come from the written type suffixes and the operands.
void encode_vfp_cvt();
// Serves the unified multiple transfers and the older fldm and fstm names. The spellings ending in
// x set bit 0 (fldmiax is 0xc900001) because that format transfers an odd number of words, twice
// the registers plus one.
void encode_vfp_ldm();
// flds and fldd have the same value, 0xd100000, and differ only in operand code and feature set.
// The coprocessor field in bits 8-11 is empty, so the precision must be filled in from the
// register operand.
void encode_vfp_ldst();
// Numbers 0 to 4 select vabs, vneg, vsqrt, vcmp and vcmpe. The second operand of the two compares
// has its own code, as the architecture lets them compare against zero.
void encode_vfp_two();
// A single operand code stands for the whole operand list and the value is 0, so the row says
// nothing about which of the many vmov forms was written. The choice is left to operand parsing
// and this encoder.
void encode_vfp_vmov();
// Reads a VFP system register into a core register. vmrs and fmrx share the value 0xef00a10 but
// differ in their first operand code; fmstat is this instruction with its fields already filled
// and goes to encode_arm_noargs.
void encode_vfp_vmrs();
// The write direction has bit 20 clear: 0xee00a10 against 0xef00a10 for the read. The system
// register is the first operand here and the second one in vmrs.
void encode_vfp_vmsr();
// The values 0 to 3 for a, n, p and m equal the architecture's two-bit rounding field, so the
// number can be placed in the instruction directly. Reordering the rows is harmless but
// renumbering them is not.
void encode_vfp_cvt_directed();
void encode_vfp_cvt_half();
// Numbers 0 to 3 follow the same a, n, p, m rounding order as the directed vcvt forms. vrintz,
// vrintx and vrintr take 4 to 6 and are conditional instructions, which shows in the different tag
// of their rows.
void encode_vfp_vrint();
// The condition is part of the mnemonic and is stored as 0 for eq, 1 for vs, 2 for ge and 3 for
// gt, the architecture's own field values. The opposite conditions have no rows; they are obtained
// by exchanging the two sources.
void encode_vfp_vsel();
void encode_vfp_maxnm();
// Bits in the value select the conversion: bit 18 for a conversion to fixed point, bit 16 for
// unsigned, bit 7 for a 32-bit number and bit 8 for double precision. For example fultod is
// 0xeba0a40 | 0x10000 | 0x80 | 0x100 = 0xebb0bc0.
void encode_vfp_classic_fixed();
// The 8-bit constant is split, upper half to bits 16-19 and lower half to bits 0-3. The code for
// 1.0 is 0x70, so fconsts gives 0xeb00a00 | 0x70000 = 0xeb70a00.
void encode_vfp_classic_const();
// fmsrr and fmrrs move two single registers at once, but the instruction has a field for just the
// first of them. The second must be the next register, which is why the operand uses the same code
// as the list in fldmias.
void encode_vfp_classic_pair();
// The row has the operand codes of fcvtsd, single register then double, but its result is an
// integer. The value is 0, so the whole word is the encoder's to supply.
void encode_vfp_vjcvt();
void encode_vfp_vmovx_vins();
// The last operand is a rotation. The architecture allows 90 and 270 for vcadd, which one bit can
// tell apart.
void encode_neon_vcadd();
// The last operand is a rotation of 0, 90, 180 or 270 degrees, which fits in two bits as a
// quarter-turn count: 270 is 3. The third operand has a different code from the one in vcadd.
void encode_neon_vcmla();
// 0 stands for the signed and 1 for the unsigned dot product, matching the architecture's single U
// bit.
void encode_neon_dot();

// The names follow the load-multiple rules: rfefd equals rfeia and rfeea equals rfedb, and a bare
// rfe means ia. Only the ia and db directions exist in Thumb, so the ib and da spellings, with
// rfeed and rfefa, have null in the Thumb columns.
void encode_arm_rfe();
// The base is always the stack pointer, already present as 13 in bits 16-19 of 0x8cd0500. The
// names follow the store rules, so srsea is srsia and srsfd is srsdb, the opposite pairing from
// rfe. The mode number goes to the low five bits.
void encode_arm_srs();
// The value 0x1020000 has bit 17 set, the flag that says a mode number is present, and leaves bits
// 18-19 clear so that the interrupt masks are unchanged.
void encode_arm_cps_mode();
// The call number has four bits, in bits 0-3 of the ARM word. The smc row differs from hvc in bit
// 21.
void encode_arm_smc();
// The number has sixteen bits, split as for bkpt into bits 8-19 and 0-3 in ARM state. The Thumb
// form splits it in another place, so the two encoders cannot share that step.
void encode_arm_hvc();
// One bit of operand goes to bit 9, so setpan 1 is 0x1100200. In the Thumb word it is bit 3,
// turning 0xb610 into 0xb618.
void encode_arm_setpan();
void encode_arm_dbg();
// These are the halfword values plus bit 21, as ldrh 0x1000b0 becomes ldrht 0x3000b0. They need
// the split 8-bit offset, so encode_arm_ldstt cannot serve them, and they are gated by f_v6t2
// where ldrt needs f_v1.
void encode_arm_ldstt_half();
// The fixed 0xe in bits 8-11 selects the unprivileged form and leaves eight bits of positive
// offset without write-back. The ARM spelling of the same access is post-indexed, so the address
// syntax accepted in the two states differs.
void thumb_encode_ldstt();
// A plain store-release has no status result, so bits 12-15 are fixed at 15 and the stored
// register goes to bits 0-3: stl is 0x180fc90. lda puts its register in bits 12-15, which is why
// it can share encode_arm_ldrex and stl cannot.
void encode_arm_stl();
// The status register goes to bits 0-3, which are clear in the rows (0xe8c00fe0 for stlex), and
// the stored register to bits 12-15. This differs from the ARM layout, where those two fields are
// the other way round.
void thumb_encode_stlex();
// Serves ldrexd and ldaexd, which differ in bit 7 (0xe8d0007f and 0xe8d000ff). Unlike ARM state,
// Thumb stores both registers of the pair, in bits 12-15 and 8-11, so they need not be
// consecutive.
void thumb_encode_ldaexd();
// Serves strexd and stlexd, again separated by bit 7. Three registers besides the address must be
// placed: the pair in bits 12-15 and 8-11 and the status in bits 0-3.
void thumb_encode_stlexd();
// Two bits select the variant: bit 6 for the unprivileged query (t) and bit 7 for the other
// security state (a). ttat is 0xe840f000 | 0x40 | 0x80 = 0xe840f0c0.
void thumb_encode_tt();
// Each value is the ordinary branch plus bit 2: bx 0x4700 becomes bxns 0x4704 and blx 0x4780
// becomes blxns 0x4784.
void thumb_encode_bxns();
// As with the word forms, ssat16 stores its limit minus one (1 to 16) and usat16 stores it
// unchanged (0 to 15). There is no shift operand, since two halfwords are saturated at once.
void encode_arm_sat16();
// The value 0xf3200000 is the Thumb ssat value 0xf3000000 with the arithmetic-shift bit 21 set and
// a zero amount. The architecture gives that combination to ssat16, so ssat must not be encoded
// with asr 0.
void thumb_encode_sat16();
// The value is the finished instruction, 32 bits wide in each of these rows. The hints do not come
// here; their Thumb rows name thumb_encode_hint.
void thumb_encode_noargs();
void thumb_encode_rfe();
void thumb_encode_srs();
void thumb_encode_cps_mode();
// The four-bit number goes to bits 16-19 in Thumb, not to the low bits as in ARM state: smc 1 is
// 0xf7f18000.
void thumb_encode_smc();
// The sixteen-bit number is split into its top four bits at bits 16-19 and the remaining twelve at
// bits 0-11. For example 0x1234 gives 0xf7e18234.
void thumb_encode_hvc();
void thumb_encode_setpan();
void thumb_encode_dbg();
// tmia and its ph, bb, bt, tb and tt forms have the same six base values as the XScale mia family.
// The spelling, the operand codes and the feature set keep them apart, and the accumulator field
// takes an iWMMXt register number here.
void encode_arm_tmia();
// The element size is in bits 22-23: b 0xe130170, h 0xe530170, w 0xe930170. The lane number that
// follows has to fit the size, eight bytes, four halfwords or two words.
void encode_arm_textrc();
// Bit 3 makes the extraction signed, so textrmsb is textrmub plus 8. The size is in bits 22-23, as
// in encode_arm_textrc.
void encode_arm_textrm();
// Inserts keep the element size in bits 6-7 (0x10, 0x50, 0x90), whereas the extracts keep it in
// bits 22-23. Size handling cannot be copied from one to the other.
void encode_arm_tinsr();
// The destination field, bits 12-15, already contains 15 in the row (0xe13f130), as the result
// goes to the flags. The register operand is still written in the source, so it can be checked but
// adds no bits. torvsc from iWMMXt2 also comes here.
void encode_arm_tandc_torc();
// Used by tmcrr, which writes the iWMMXt register first although its field is bits 0-3. The
// reverse move, tmrrc, writes it last and can use encode_arm_cp_rd_rn_rm.
void encode_arm_rm_rd_rn();
// The byte offset goes to bits 20-22, so an offset of 3 adds 0x300000. The register-controlled
// forms walignr0 to walignr3 use the same position for their suffix but have separate rows and
// take encode_arm_cp_rd_rn_rm.
void encode_arm_waligni();
// The count goes to bits 21-23, one place higher than in waligni: 3 adds 0x600000.
void encode_arm_wmerge();
// wmov has the wor value, 0xe000000. A copy is made by placing the one source in both source
// fields, since x or x is x.
void encode_arm_wmov();
// wzero has the wandn value, 0xe300000. The single register has to be placed in all three fields,
// since x and not x is zero.
void encode_arm_wzero();
// The eight-bit shuffle control is split, upper half to bits 20-23 and lower half to bits 0-3:
// 0x1b gives 0xe0001e0 | 0x100000 | 0xb = 0xe1001eb.
void encode_arm_wshufh();
// Bits 20-21 select the shift (sra 0, sll 1, srl 2, ror 3) and bits 22-23 the element size. The
// spellings ending in g take the count from a control register; they add 0x108 to the value and
// use encode_arm_cp_rd_rn_rm instead.
void encode_arm_wshift();
void encode_arm_wldst_d();
// The word forms have an operand code that the other sizes lack, because wldrw and wstrw can also
// transfer control registers. Their value has bit 8 set and bit 22 clear, while wldrd has both
// set.
void encode_arm_wldst_w();
// Byte and halfword transfers count their offset in bytes, whereas the word and doubleword forms
// count in words. That keeps them apart from the other loads although the fields lie in the same
// places.
void encode_arm_wldst_bh();
// The Thumb form keeps the register in bits 16-19 of a 32-bit word, unlike the 16-bit bx, which
// has it in bits 3-6.
void thumb_encode_bxj();
// The 16-bit move can reach the high registers, so the destination number is split: its top bit
// goes to bit 7 and the other three to bits 0-2. cpy r9, r1 is 0x4600 | 0x80 | 8 | 1 = 0x4689.
void thumb_encode_cpy();
// The three values are byte, halfword and signed byte loads with 15 in the destination field, bits
// 12-15: pld 0xf810f000, pldw 0xf830f000, pli 0xf910f000. An ordinary load into r15 of those sizes
// would therefore be read as a hint.
void thumb_encode_pld();
// Bit 20 separates the load, 0xec300a00, from the store, 0xec200a00. Only the address register in
// bits 16-19 is open.
void thumb_encode_vlldm();
// The Thumb word leaves six bits for the number, so 63 is the largest here, while the ARM form of
// hlt has sixteen. bkpt with its eight bits goes to thumb_encode_imm8.
void thumb_encode_hlt();
// The "l" spellings add bit 22. With bits 21, 23 and 24 all clear, ldcl 0xc500000 is the same word
// as mrrc, so the addressing bits must be set even for an address without an offset.
void encode_arm_ldc_stc();
// Serves mcrr, mrrc and their "2" forms. Two core registers are named, in bits 12-15 and 16-19,
// which leaves just four bits for the opcode, in bits 4-7.
void encode_arm_mcrr_mrrc();
// The general three-register layout: first operand to bits 12-15, second to 16-19, third to 0-3.
// FPA and Maverick rows use it in both states; the iWMMXt rows leave the Thumb encoder null.
// Changing it affects several hundred spellings.
void encode_arm_cp_rd_rn_rm();
// Serves the FPA operations with one source and the fix conversions, so the second operand goes to
// bits 0-3 and bits 16-19 stay as the row has them. The one-source values have bit 15 set, as in
// 0xe008100, which separates them from the two-source group.
void encode_arm_cp_rd_rm();
// FPA compares write no register; their destination field already holds 15 (0xe90f110). Both
// operands are sources and go to bits 16-19 and 0-3.
void encode_arm_cp_rn_rm();
// The second written operand goes to bits 16-19, not to the low bits. Reads from a coprocessor
// into a core register use this, and encode_arm_cp_rn_rd covers the opposite direction.
void encode_arm_cp_rd_rn();
// Here the first written operand goes to bits 16-19 and the second to bits 12-15. It suits moves
// into a coprocessor, where the destination is written first but the core register keeps its usual
// field, as in tmcr, cfmvsr and flt.
void encode_arm_cp_rn_rd();
// Places one register, in bits 12-15. cfmv32sc uses it although two operands are written, because
// the first is the one that has a field.
void encode_arm_cp_rd();
// In the FPA rows the precision is split over bits 15 and 22: ldfs 0xc100100, ldfd adds 0x8000,
// ldfe adds 0x400000, ldfp adds both. The Maverick rows use bits 8 and 22 instead, so the register
// placement is shared but the size bits come from the row.
void encode_arm_cp_load_store_rd();
// The middle operand is a register count from 1 to 4, stored in bits 15 and 22 with 4 written as
// 0. Each register takes three words in memory, which matters for the stack forms such as sfmfd,
// where the count fixes the offset.
void encode_arm_fpa_ldmstm();
void encode_arm_cfrshl();
void encode_arm_cfmadd();
// The register that has a field is the second written operand here, while in cfmv32sc it is the
// first. That is why this direction needs its own encoder and the other can use encode_arm_cp_rd.
void encode_arm_cfmvsc32();
// The shift count is split around bit 4, which must stay zero: its low four bits go to bits 0-3
// and the next three to bits 5-7. A shift of 17, 0x11, becomes 0x21.
void encode_arm_cfsh();
// The accumulator operand comes first and the two factors follow. The halfword variants differ in
// bits 16-17, from miabb 0xe2c0010 to miatt 0xe2f0010.
void encode_arm_mia();
// mar and mra are the mcrr and mrrc values 0xc400000 and 0xc500000 under other names: mar writes
// the accumulator from two core registers. In mra the accumulator is written last, so the operand
// positions are not the same.
void encode_arm_mar();
void encode_arm_mra();

// The row values 0xf802 and 0xf803 stand for add and adds but are not instruction bits: a Thumb
// halfword beginning with 11111 opens a 32-bit instruction. sub and subs are 0xf83f and 0xf840, so
// no single bit means "set flags" either. The encoder has to turn such a number into a real narrow
// or wide word.
void thumb_encode_add_sub();
// adr also carries a number of the 0xf8xx kind. The narrow form can only reach forward, to a
// word-aligned address, and only into a low register, so other cases need the wide form.
void thumb_encode_adr();
// The narrow logical and carry instructions overwrite their first source and use r0 to r7; the
// order of the operands matters for sbc and bic, which cannot swap their sources to fit. Outside
// an it block the narrow forms set the flags, so plain "and" and "ands" need different choices.
void thumb_encode_arith();
// The reach depends on the form: a narrow conditional branch covers about 256 bytes either way and
// a narrow unconditional one about 2 KB. In Thumb the condition is a field of the branch itself,
// so b can be conditional without an it block.
void thumb_encode_b();
// The option field is again bits 0-3 and bits 4-7 carry the same 4, 5 and 6 as in ARM state. clrex
// is a neighbour in this group, 0xf3bf8f2f, but has no operand and uses thumb_encode_noargs.
void thumb_encode_barrier();
// As in ARM state the clear is an insert with source 15, here in bits 16-19: 0xf3600000 | 0xf0000
// = 0xf36f0000.
void thumb_encode_bfc();
void thumb_encode_bfi();
// The unsigned flag is bit 23 here, not bit 22. The start position is split between bits 12-14 and
// 6-7: lsb 10 (binary 01010) stores 2 in each.
void thumb_encode_bfx();
// The value 0xf000f800 is a complete bl with offset zero. The two top offset bits are stored
// inverted against the sign, so they are 1 in the empty base and must be replaced, not or-ed, when
// the offset is filled in.
void thumb_encode_bl();
void thumb_encode_blx();
// The target goes to bits 3-6 and can be any of the sixteen registers: bx lr is 0x4700 | (14 << 3)
// = 0x4770.
void thumb_encode_bx();
// clz and rbit need the source register twice, in bits 16-19 and 0-3, or the result is
// unpredictable. clz r1, r2 is 0xfab2f182.
void thumb_encode_clz();
// The difference between enable and disable is bit 4 here, 0xb660 against 0xb670. The interrupt
// letters a, i and f are bits 2, 1 and 0, so cpsid i is 0xb672.
void thumb_encode_cps();
// Receives two sorts of value: sxtb, sxth, uxtb and uxth have 0xf8xx numbers that allow a narrow
// or a wide result, while sxtb16 and uxtb16 have finished wide bases such as 0xfa2ff080, as no
// narrow form exists for them.
void thumb_encode_extend();
// The value has bits 16-19 clear for the added register; with 15 there, 0xfa20f080 becomes the
// plain sxtb16 0xfa2ff080. The rotation is in bits 4-5, again divided by eight.
void thumb_encode_extend_add();
// nop and the hints yield to sevl have consecutive numbers, 0xf848 to 0xf84d. In the
// architecture's narrow form the hint number goes to bits 4-7, so yield is 0xbf10.
void thumb_encode_hint();
// udf has a 0xf8xx number and bkpt the real word 0xbe00, so both kinds must be handled. A narrow
// instruction has room for eight bits, which is all bkpt can take in Thumb against sixteen in ARM
// state.
void thumb_encode_imm8();
// The mask in the row suits conditions whose code is odd: itt ne is 0xbf0c | 0x10 = 0xbf1c. For an
// even code the then/else bits above the final 1 must be inverted, so itt eq is 0xbf04, which
// or-ing the condition into the base would not give.
void thumb_encode_it();
// The ia forms and their stack aliases have 0xf8xx numbers and may become narrow; stmdb and ldmdb
// have only the wide bases 0xe9000000 and 0xe9100000. The ib and da spellings have a null encoder
// although their Thumb feature pointer is set, so the encoder is the field to test.
void thumb_encode_ldm();
// Serves stl as well as lda, because in Thumb both keep the data register in bits 12-15. ldrex is
// the exception within the group: it ends in 0xf00 and has an 8-bit word offset, whereas ldrexb
// and the others end in a fixed 0xf and accept no offset.
void thumb_encode_ldrex();
// The narrow loads and stores scale their offset by the access size and mostly need low registers.
// The signed loads have a narrow form only with a register offset, so ldrsb with a constant offset
// is always wide.
void thumb_encode_ldst();
// The offset is stored divided by four. ldrd 0xe8500000 becomes ldrex, and strd becomes strex, if
// the indexing and write-back bits 24 and 21 both stay clear, so at least one of them has to be
// set.
void thumb_encode_ldst_double();
// The low result goes to bits 12-15 and the high one to bits 8-11. The rows that set flags have a
// null Thumb encoder, as Thumb has no such form.
void thumb_encode_long_mul();
// The accumulate register goes to bits 12-15, and 15 there selects the form without accumulation:
// smmla is 0xfb500000 and smmul 0xfb50f000. The result is in bits 8-11.
void thumb_encode_mla();
// cmp and cmps share the number 0xf812, since a compare always sets the flags, while mov and movs
// are numbered apart. cmp and mov have narrow forms that accept high registers; cmn does not.
void thumb_encode_mov_cmp();
// The 16-bit value is cut into four pieces: four bits at 16-19, one at bit 26, three at 12-14 and
// eight at 0-7. movw of 0x1234 into r0 is 0xf2400000 | 0x10000 | 0x2000 | 0x34 = 0xf2412034.
void thumb_encode_movw();
void thumb_encode_mrs();
// Thumb has no immediate form of msr, although the row's operand code is shared with ARM state,
// where one exists. The source has to be a register, placed in bits 16-19.
void thumb_encode_msr();
// The narrow multiply needs the destination to equal one of the sources and sets the flags outside
// an it block. The wide multiply never sets them, so muls has no wide form to fall back on.
void thumb_encode_mul();
// tst and mvn have 0xf8xx numbers, but teq has the wide base 0xea900f00, an exclusive-or that sets
// flags with 15 as destination. teq has no narrow form.
void thumb_encode_mvn_tst();
void thumb_encode_neg();
// The two variants differ in bit 5. The shift amount is split between bits 12-14 and 6-7, so the
// ARM placement in bits 7-11 cannot be reused.
void thumb_encode_pkh();
// The narrow forms take r0 to r7 plus lr for push or pc for pop. A list containing another
// register needs the wide form.
void thumb_encode_push_pop();
// Bits 4-5 select the operation: qadd 0, qdadd 1, qsub 2, qdsub 3. As in ARM state the first
// written source goes to bits 0-3 and the second to bits 16-19, so these rows cannot use
// thumb_encode_rd_rn_rm.
void thumb_encode_qadd();
// In Thumb the multiplies, the divides and the parallel adds agree on one layout: result in bits
// 8-11, sources in 16-19 and 0-3. ARM state needs two encoders for the same rows.
void thumb_encode_rd_rn_rm();
void thumb_encode_rev();
// rrx is again a rotate by zero: 0xea4f0030 is a wide mov with shift kind 3 in bits 4-5 and no
// amount. It is gated by f_v6t2, as no narrow form exists.
void thumb_encode_rrx();
// The row holds the wide register form, with bit 20 for the flags. The one narrow form subtracts
// from zero, which is also what neg assembles to.
void thumb_encode_rsb();
// Bit 23 separates usat from ssat. The limit is stored as in ARM state, minus one for ssat and
// unchanged for usat.
void thumb_encode_sat();
void thumb_encode_setend();
void thumb_encode_shift();
// The status register changes place: strex has it in bits 8-11, with an offset in bits 0-7, while
// strexb and strexh have it in bits 0-3 and 15 fixed in bits 8-11. The clear or set nibble in
// 0xe8400000 and 0xe8c00f40 shows which layout applies.
void thumb_encode_strex();
// The Thumb side is gated by f_os, the ARM side by f_v1, so one spelling can be accepted in one
// state and refused in the other.
void thumb_encode_svc();

// cbnz is cbz plus bit 11. The branch only goes forward, by an even distance from 0 to 126 bytes,
// and the register must be r0 to r7. A distance of 10 is stored as 5 in bits 3-7, adding 0x28.
void thumb_encode_cbz();
// tbh adds bit 4 to the tbb value. The index register of tbh is written with a shift of one,
// because its table entries are halfwords.
void thumb_encode_tbb();
// These take a plain 12-bit number split over bit 26, bits 12-14 and bits 0-7, not a rotated
// constant. 0xabc becomes bit 26 set, 2 and 0xbc. They cannot set flags, so no spelling with an s
// exists.
void thumb_encode_addw_subw();
// orn exists only in Thumb, so the ARM columns are null. With 15 as first source the same word is
// a mvn, so that register is not available as an operand.
void thumb_encode_orn();
// The size is in bits 4-5 and bit 20 picks the "c" polynomial, both in other places than in the
// ARM word.
void thumb_encode_crc();
// A feature set is three words, and each flag belongs to one of them: most core flags to the
// first, later core flags to the second and coprocessor flags to the third. A flag placed in
// another word would stand for something else. The rows store addresses of these objects, which a
// constant table may do because they have static storage.
static const arm_feature_set f_v1 = {FEAT_V1,0,0};
// Gates the Thumb side of the instructions that exist in the first Thumb set. Rows such as rsc
// also point to it although their Thumb encoder is null, so this pointer alone does not show that
// a Thumb form exists.
static const arm_feature_set f_v4t = {FEAT_V4T,0,0};
static const arm_feature_set f_v4 = {FEAT_V4,0,0};
static const arm_feature_set f_v2s = {FEAT_V2S,0,0};
static const arm_feature_set f_v3 = {FEAT_V3,0,0};
static const arm_feature_set f_v3m = {FEAT_V3M,0,0};
// The only set here written with two flags. It gates bx in ARM state, which came with Thumb but is
// also present on version 5 cores without it.
static const arm_feature_set f_v4t_v5 = {FEAT_V4T | FEAT_V5,0,0};
static const arm_feature_set f_v5 = {FEAT_V5,0,0};
// The Thumb side of blx and bkpt; the ARM side of the same rows uses f_v5.
static const arm_feature_set f_v5t = {FEAT_V5T,0,0};
static const arm_feature_set f_v5j = {FEAT_V5J,0,0};
static const arm_feature_set f_v5e = {FEAT_V5E,0,0};
// Gates the ARM halfword multiplies and the saturating adds. Their Thumb versions are gated
// separately by f_dsp_thumb.
static const arm_feature_set f_v5exp = {FEAT_V5EXP,0,0};
static const arm_feature_set f_v6 = {FEAT_V6,0,0};
static const arm_feature_set f_v6k = {FEAT_V6K,0,0};
// Holds FEAT_NOT_M alone. It gates the Thumb forms of ldrexd, strexd, rfe, srs and the
// mode-changing cps, none of which exists on M-profile cores.
static const arm_feature_set f_v6k_not_m = {FEAT_NOT_M,0,0};
static const arm_feature_set f_v6t2 = {FEAT_V6T2,0,0};
// Sits in the second word, unlike f_v6t2. It marks the Thumb instructions that also belong to the
// smaller ARMv8-M profile, such as movw, cbz and the exclusives; their ARM side keeps a flag from
// the first word.
static const arm_feature_set f_v6t2_v8m = {0,FEAT_V6T2_V8M,0};
static const arm_feature_set f_v7 = {FEAT_V7,0,0};
static const arm_feature_set f_v8 = {FEAT_V8,0,0};
static const arm_feature_set f_mp = {FEAT_MP,0,0};
static const arm_feature_set f_barrier = {FEAT_BARRIER,0,0};
static const arm_feature_set f_thumb_msr = {FEAT_THUMB_MSR,0,0};
// Gates the Thumb side of the version 6 media instructions and the version 5 halfword multiplies,
// whose ARM side needs only f_v6 or f_v5exp.
static const arm_feature_set f_dsp_thumb = {FEAT_DSP_THUMB,0,0};
// Divide is gated separately for each state because a core may have sdiv and udiv in Thumb and
// lack them in ARM state.
static const arm_feature_set f_div_arm = {FEAT_DIV_ARM,0,0};
static const arm_feature_set f_div_thumb = {FEAT_DIV_THUMB,0,0};
static const arm_feature_set f_os = {FEAT_OS,0,0};
// The flag lives in the coprocessor word although the crc32 instructions use core registers.
static const arm_feature_set f_crc = {0,0,COP_CRC};
// Covers single precision only; f_vfp_v1 is the set for double. The old spellings use both, fadds
// this one and faddd the other. The vadd family is listed under this set for every operand type,
// so its row does not express what a double or vector operand needs.
static const arm_feature_set f_vfp_v1xd = {0,0,COP_VFP_V1XD};
static const arm_feature_set f_vfp_v1 = {0,0,COP_VFP_V1};
static const arm_feature_set f_vfp_fma = {0,0,COP_VFP_FMA};
static const arm_feature_set f_neon_v1 = {0,0,COP_NEON_V1};
static const arm_feature_set f_sec = {FEAT_SEC,0,0};
static const arm_feature_set f_virt = {FEAT_VIRT,0,0};
static const arm_feature_set f_pan = {0,FEAT_PAN,0};
static const arm_feature_set f_ras = {0,FEAT_RAS,0};
static const arm_feature_set f_v8m = {0,FEAT_V8M,0};
// Used by vlldm and vlstm alone; the other ARMv8-M security instructions need f_v8m.
static const arm_feature_set f_v8m_main = {0,FEAT_V8M_MAIN,0};
// Gates the Thumb load-acquire and store-release rows. The doubleword pair ldaexd and stlexd uses
// f_v8 in both states instead.
static const arm_feature_set f_atomics = {0,FEAT_ATOMICS,0};
static const arm_feature_set f_fpa_v1 = {0,0,COP_FPA_V1};
// The FPA multiple transfers lfm and sfm need this later set, so they are written out as full rows
// and do not use FPA_ROW, which always stores f_fpa_v1.
static const arm_feature_set f_fpa_v2 = {0,0,COP_FPA_V2};
static const arm_feature_set f_maverick = {0,0,COP_MAVERICK};
static const arm_feature_set f_xscale = {0,0,COP_XSCALE};
static const arm_feature_set f_iwmmxt = {0,0,COP_IWMMXT};
static const arm_feature_set f_iwmmxt2 = {0,0,COP_IWMMXT2};

// FPA rows: the ARM value with the condition field clear, the Thumb value
// with 0xE there.  Precision letters s, d, e set bits 7 and 19; rounding
// letters p, m, z set bits 5-6.
// The long multiplies that set flags, spelled with the condition before the
// "s" (smulleqs): one row per condition, read at offset 5.
#define LONG_MUL_ROW(name, cond, value) \
  {name cond "s", {2, 2, 2, 2}, 14, value, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr}
// Makes eighteen rows per multiply by joining strings: "smull" "eq" "s" becomes "smulleqs". cs and
// hs are synonyms, as are cc, ul and lo. Every row gets the same value, so the condition can only
// be read back from the name, at offset 5. The base name must therefore have exactly five letters,
// as the four in use do.
#define LONG_MUL_CONDITIONS(name, value)                                                                 \
  LONG_MUL_ROW(name, "eq", value), LONG_MUL_ROW(name, "ne", value), LONG_MUL_ROW(name, "cs", value),     \
      LONG_MUL_ROW(name, "hs", value), LONG_MUL_ROW(name, "cc", value), LONG_MUL_ROW(name, "ul", value), \
      LONG_MUL_ROW(name, "lo", value), LONG_MUL_ROW(name, "mi", value), LONG_MUL_ROW(name, "pl", value), \
      LONG_MUL_ROW(name, "vs", value), LONG_MUL_ROW(name, "vc", value), LONG_MUL_ROW(name, "hi", value), \
      LONG_MUL_ROW(name, "ls", value), LONG_MUL_ROW(name, "ge", value), LONG_MUL_ROW(name, "lt", value), \
      LONG_MUL_ROW(name, "gt", value), LONG_MUL_ROW(name, "le", value), LONG_MUL_ROW(name, "al", value)
// Removes the parentheses around an operand list. The list has to be passed as (2, 25, 47) because
// bare commas would split it into several macro arguments; "UNPAREN (2, 25, 47)" then yields the
// plain elements for the braces.
#define UNPAREN(...) __VA_ARGS__
// iWMMXt rows: ARM state only.
#define WMMX_ROW(name, codes, value, enc) {name, {UNPAREN codes}, 2, value, 0x0, &f_iwmmxt, nullptr, enc, nullptr}
// The same shape as WMMX_ROW with the later feature set. The Thumb value, feature pointer and
// encoder are empty, so these spellings exist in ARM state alone.
#define WMMX2_ROW(name, codes, value, enc) {name, {UNPAREN codes}, 2, value, 0x0, &f_iwmmxt2, nullptr, enc, nullptr}
// The usual three-register list. It works as an argument because the preprocessor expands it to
// its parenthesised form before UNPAREN is applied.
#define WR3 (25, 25, 25)
// Derives the Thumb value by setting the top nibble to 0xe: 0xc100100 becomes 0xec100100. The
// parentheses around value matter, since callers pass expressions containing |. One encoder is
// stored for both states, which works because coprocessor instructions have the same field layout
// in each.
#define FPA_ROW(name, codes, tag, value, enc) \
  {name, {UNPAREN codes}, tag, value, 0xe0000000u | (value), &f_fpa_v1, &f_fpa_v1, enc, enc}
// Makes four rows: the plain name and the suffixes p, m and z, which put 1, 2 or 3 into bits 5-6.
// The suffix comes last in the spelling, so name must already contain the precision letter.
#define FPA_ROUNDINGS(name, codes, value, enc)                                                    \
  FPA_ROW(name, codes, 6, value, enc), FPA_ROW(name "p", codes, 6, (value) | 0x20, enc),           \
      FPA_ROW(name "m", codes, 6, (value) | 0x40, enc), FPA_ROW(name "z", codes, 6, (value) | 0x60, enc)
// Makes twelve rows, three precisions times four roundings. For "mvf" with 0xe008100, mvfdz is
// 0xe008100 | 0x80 | 0x60 = 0xe0081e0 and mvfe is 0xe088100. Single precision adds no bit, so the
// base passed in must have bits 5-7 and 19 clear.
#define FPA_OPERATION(name, codes, value, enc)                                                     \
  FPA_ROUNDINGS(name "s", codes, value, enc), FPA_ROUNDINGS(name "d", codes, (value) | 0x80, enc), \
      FPA_ROUNDINGS(name "e", codes, (value) | 0x80000, enc)
// A register followed by an operand that may be a register or one of the FPA constants. The
// compares use it too, although both of their operands are sources.
#define FPA_MONADIC (9, 86)
#define FPA_DYADIC (9, 9, 86)
#define FPA_LOAD_STORE (9, 69)
// The float register is written first and the core register second; FPA_FIX is the same pair
// reversed. The order must match the encoder, which is why flt uses encode_arm_cp_rn_rd and fix
// uses encode_arm_cp_rd_rm.
#define FPA_FLT (9, 2)
#define FPA_FIX (2, 9)
// Builds both states from one value as FPA_ROW does, but the tag is fixed, so every Maverick
// spelling follows the same rule for the condition.
#define MAVERICK_ROW(name, codes, value, enc) \
  {name, {UNPAREN codes}, 2, value, 0xe0000000u | (value), &f_maverick, &f_maverick, enc, enc}
static const arm_feature_set f_crypto = {0,0,COP_CRYPTO};
static const arm_feature_set f_vfp_v8_sp = {0,0,COP_VFP_V8_SP};
// Gates the single-precision constants and fixed-point conversions; the double forms use f_vfp_v3.
// The precision letter of the old spelling decides, so fconsts has this set and fconstd the other.
static const arm_feature_set f_vfp_v3xd = {0,0,COP_VFP_V3XD};
static const arm_feature_set f_vfp_fp16 = {0,0,COP_VFP_FP16};
static const arm_feature_set f_vfp_v3 = {0,0,COP_VFP_V3};
// Gates the moves of two core registers at once, fmdrr, fmrrd, fmsrr and fmrrs. The one-register
// moves need only the first VFP versions.
static const arm_feature_set f_vfp_v2 = {0,0,COP_VFP_V2};
// A core flag of the second word, although it gates floating-point and vector instructions: vjcvt,
// vcmla and vcadd.
static const arm_feature_set f_v8_3 = {0,FEAT_V8_3,0};
static const arm_feature_set f_fp16_inst = {0,FEAT_FP16_INST,0};
static const arm_feature_set f_dotprod = {0,0,COP_DOTPROD};

// Initialisers are positional: name, operand codes, condition tag, ARM value, Thumb value, ARM
// features, Thumb features, ARM encoder, Thumb encoder. Adjacent members have the same type, so
// exchanged ARM and Thumb entries would still compile. Operand codes that are left out become 0.
// The table must stay constexpr because the index is computed from it during compilation. Rows may
// be moved or added freely as long as spellings are unique; with a repeated spelling the earlier
// row wins.
constexpr arm_opcode_entry arm_opcode_table[] = {
    {"and", {1, 95, 64}, 2, 0x0, 0xf809, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"ands", {1, 95, 64}, 4, 0x100000, 0xf80a, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"eor", {1, 95, 64}, 2, 0x200000, 0xf817, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"eors", {1, 95, 64}, 4, 0x300000, 0xf818, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"sub", {1, 95, 65}, 2, 0x400000, 0xf83f, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_add_sub},
    {"subs", {1, 95, 65}, 4, 0x500000, 0xf840, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_add_sub},
    {"rsb", {1, 95, 64}, 2, 0x600000, 0xebc00000, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_rsb},
    {"rsbs", {1, 95, 64}, 4, 0x700000, 0xebd00000, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_rsb},
    {"add", {1, 95, 65}, 2, 0x800000, 0xf802, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_add_sub},
    {"adds", {1, 95, 65}, 4, 0x900000, 0xf803, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_add_sub},
    {"adc", {1, 95, 64}, 2, 0xa00000, 0xf800, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"adcs", {1, 95, 64}, 4, 0xb00000, 0xf801, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"sbc", {1, 95, 64}, 2, 0xc00000, 0xf838, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"sbcs", {1, 95, 64}, 4, 0xd00000, 0xf839, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"rsc", {1, 95, 64}, 2, 0xe00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"rscs", {1, 95, 64}, 4, 0xf00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"orr", {1, 95, 64}, 2, 0x1800000, 0xf82f, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"orrs", {1, 95, 64}, 4, 0x1900000, 0xf830, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"bic", {1, 95, 64}, 2, 0x1c00000, 0xf80f, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"bics", {1, 95, 64}, 4, 0x1d00000, 0xf810, &f_v1, &f_v4t, encode_arm_data_processing, thumb_encode_arith},
    {"tst", {1, 64}, 2, 0x1100000, 0xf845, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mvn_tst},
    {"tsts", {1, 64}, 5, 0x1100000, 0xf845, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mvn_tst},
    {"tstp", {1, 64}, 6, 0x110f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"teq", {1, 64}, 2, 0x1300000, 0xea900f00, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mvn_tst},
    {"teqs", {1, 64}, 5, 0x1300000, 0xea900f00, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mvn_tst},
    {"teqp", {1, 64}, 6, 0x130f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"cmp", {1, 64}, 2, 0x1500000, 0xf812, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mov_cmp},
    {"cmps", {1, 64}, 5, 0x1500000, 0xf812, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mov_cmp},
    {"cmpp", {1, 64}, 6, 0x150f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"cmn", {1, 64}, 2, 0x1700000, 0xf811, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mov_cmp},
    {"cmns", {1, 64}, 5, 0x1700000, 0xf811, &f_v1, &f_v4t, encode_arm_compare, thumb_encode_mov_cmp},
    {"cmnp", {1, 64}, 6, 0x170f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"mov", {1, 65}, 2, 0x1a00000, 0xf827, &f_v1, &f_v4t, encode_arm_move, thumb_encode_mov_cmp},
    {"movs", {1, 65}, 4, 0x1b00000, 0xf828, &f_v1, &f_v4t, encode_arm_move, thumb_encode_mov_cmp},
    {"mvn", {1, 64}, 2, 0x1e00000, 0xf82b, &f_v1, &f_v4t, encode_arm_move, thumb_encode_mvn_tst},
    {"mvns", {1, 64}, 4, 0x1f00000, 0xf82c, &f_v1, &f_v4t, encode_arm_move, thumb_encode_mvn_tst},
    {"cpy", {1, 1}, 2, 0x1a00000, 0x4600, &f_v6, &f_v6, encode_arm_rd_rm, thumb_encode_cpy},
    {"lsl", {1, 95, 85}, 2, 0x1a00000, 0xf823, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"lsls", {1, 95, 85}, 4, 0x1b00000, 0xf824, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"lsr", {1, 95, 85}, 2, 0x1a00020, 0xf825, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"lsrs", {1, 95, 85}, 4, 0x1b00020, 0xf826, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"asr", {1, 95, 85}, 2, 0x1a00040, 0xf80b, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"asrs", {1, 95, 85}, 4, 0x1b00040, 0xf80c, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"ror", {1, 95, 85}, 2, 0x1a00060, 0xf836, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"rors", {1, 95, 85}, 4, 0x1b00060, 0xf837, &f_v1, &f_v4t, encode_arm_shift, thumb_encode_shift},
    {"rrx", {1, 1}, 2, 0x1a00060, 0xea4f0030, &f_v1, &f_v6t2, encode_arm_rrx, thumb_encode_rrx},
    {"rrxs", {1, 1}, 2, 0x1b00060, 0xea5f0030, &f_v1, &f_v6t2, encode_arm_rrx, thumb_encode_rrx},
    {"neg", {1, 1}, 2, 0x2600000, 0xf82d, &f_v1, &f_v4t, encode_arm_neg, thumb_encode_neg},
    {"negs", {1, 1}, 4, 0x2700000, 0xf82e, &f_v1, &f_v4t, encode_arm_neg, thumb_encode_neg},
    {"ldr", {1, 67}, 2, 0x4100000, 0xf81b, &f_v1, &f_v4t, encode_arm_ldst, thumb_encode_ldst},
    {"ldrb", {0x30002, 66}, 4, 0x4500000, 0xf81c, &f_v1, &f_v4t, encode_arm_ldst, thumb_encode_ldst},
    {"str", {0x20001, 67}, 2, 0x4000000, 0xf83b, &f_v1, &f_v4t, encode_arm_ldst, thumb_encode_ldst},
    {"strb", {0x30002, 66}, 4, 0x4400000, 0xf83c, &f_v1, &f_v4t, encode_arm_ldst, thumb_encode_ldst},
    {"ldrt", {0x30002, 66}, 4, 0x4300000, 0xf8500e00, &f_v1, &f_v6t2, encode_arm_ldstt, thumb_encode_ldstt},
    {"ldrbt", {0x30002, 66}, 4, 0x4700000, 0xf8100e00, &f_v1, &f_v6t2, encode_arm_ldstt, thumb_encode_ldstt},
    {"strt", {0x30001, 66}, 4, 0x4200000, 0xf8400e00, &f_v1, &f_v6t2, encode_arm_ldstt, thumb_encode_ldstt},
    {"strbt", {0x30002, 66}, 4, 0x4600000, 0xf8000e00, &f_v1, &f_v6t2, encode_arm_ldstt, thumb_encode_ldstt},
    {"ldrh", {0x30002, 68}, 4, 0x1000b0, 0xf81d, &f_v4, &f_v4t, encode_arm_ldst_half, thumb_encode_ldst},
    {"strh", {0x30002, 68}, 4, 0xb0, 0xf83d, &f_v4, &f_v4t, encode_arm_ldst_half, thumb_encode_ldst},
    {"ldrsh", {0x30002, 68}, 4, 0x1000f0, 0xf81f, &f_v4, &f_v4t, encode_arm_ldst_half, thumb_encode_ldst},
    {"ldrsb", {0x30002, 68}, 4, 0x1000d0, 0xf81e, &f_v4, &f_v4t, encode_arm_ldst_half, thumb_encode_ldst},
    {"ldsh", {0x30002, 68}, 4, 0x1000f0, 0xf81f, &f_v4, &f_v4t, encode_arm_ldst_half, thumb_encode_ldst},
    {"ldsb", {0x30002, 68}, 4, 0x1000d0, 0xf81e, &f_v4, &f_v4t, encode_arm_ldst_half, thumb_encode_ldst},
    {"ldrd", {0x30002, 0x610060, 68}, 4, 0xd0, 0xe8500000, &f_v5e, &f_v6t2, encode_arm_ldst_double, thumb_encode_ldst_double},
    {"strd", {0x30002, 0x610060, 68}, 4, 0xf0, 0xe8400000, &f_v5e, &f_v6t2, encode_arm_ldst_double, thumb_encode_ldst_double},
    {"ldrex", {0x30002, 66}, 2, 0x1900f9f, 0xe8500f00, &f_v6, &f_v6t2_v8m, encode_arm_ldrex, thumb_encode_ldrex},
    {"strex", {0x30002, 0x30002, 66}, 2, 0x1800f90, 0xe8400000, &f_v6, &f_v6t2_v8m, encode_arm_strex, thumb_encode_strex},
    {"ldrexb", {0x30002, 4}, 2, 0x1d00f9f, 0xe8d00f4f, &f_v6k, &f_v6t2_v8m, encode_arm_ldrex, thumb_encode_ldrex},
    {"ldrexh", {0x30002, 4}, 2, 0x1f00f9f, 0xe8d00f5f, &f_v6k, &f_v6t2_v8m, encode_arm_ldrex, thumb_encode_ldrex},
    {"strexb", {0x30002, 0x30002, 4}, 2, 0x1c00f90, 0xe8c00f40, &f_v6k, &f_v6t2_v8m, encode_arm_strex, thumb_encode_strex},
    {"strexh", {0x30002, 0x30002, 4}, 2, 0x1e00f90, 0xe8c00f50, &f_v6k, &f_v6t2_v8m, encode_arm_strex, thumb_encode_strex},
    {"ldrexd", {0x30002, 0x610060, 4}, 2, 0x1b00f9f, 0xe8d0007f, &f_v6k, &f_v6k_not_m, encode_arm_ldrexd, thumb_encode_ldaexd},
    {"strexd", {0x30002, 0x30002, 0x610060, 4}, 2, 0x1a00f90, 0xe8c00070, &f_v6k, &f_v6k_not_m, encode_arm_strexd, thumb_encode_stlexd},
    {"clrex", {}, 1, 0x57ff01f, 0xf3bf8f2f, &f_v6k, &f_v6t2_v8m, encode_arm_noargs, thumb_encode_noargs},
    {"stm", {6, 29}, 2, 0x8800000, 0xf83a, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"stmia", {6, 29}, 4, 0x8800000, 0xf83a, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"stmea", {6, 29}, 4, 0x8800000, 0xf83a, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"ldm", {6, 29}, 2, 0x8900000, 0xf81a, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"ldmia", {6, 29}, 4, 0x8900000, 0xf81a, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"ldmfd", {6, 29}, 4, 0x8900000, 0xf81a, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"stmdb", {6, 29}, 4, 0x9000000, 0xe9000000, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"stmfd", {6, 29}, 4, 0x9000000, 0xe9000000, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"ldmdb", {6, 29}, 4, 0x9100000, 0xe9100000, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"ldmea", {6, 29}, 4, 0x9100000, 0xe9100000, &f_v1, &f_v4t, encode_arm_ldm, thumb_encode_ldm},
    {"stmib", {6, 29}, 4, 0x9800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmfa", {6, 29}, 4, 0x9800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmda", {6, 29}, 4, 0x8000000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmed", {6, 29}, 4, 0x8000000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmib", {6, 29}, 4, 0x9900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmed", {6, 29}, 4, 0x9900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmda", {6, 29}, 4, 0x8100000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmfa", {6, 29}, 4, 0x8100000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"push", {29}, 2, 0x92d0000, 0xf832, &f_v1, &f_v4t, encode_arm_push_pop, thumb_encode_push_pop},
    {"pop", {29}, 2, 0x8bd0000, 0xf831, &f_v1, &f_v4t, encode_arm_push_pop, thumb_encode_push_pop},
    {"swp", {2, 2, 4}, 2, 0x1000090, 0x0, &f_v2s, nullptr, encode_arm_swp, nullptr},
    {"swpb", {2, 2, 4}, 2, 0x1400090, 0x0, &f_v2s, nullptr, encode_arm_swp, nullptr},
    {"b", {72}, 2, 0xa000000, 0xf80d, &f_v1, &f_v4t, encode_arm_b, thumb_encode_b},
    {"bl", {72}, 2, 0xb000000, 0xf000f800, &f_v1, &f_v4t, encode_arm_bl, thumb_encode_bl},
    {"bx", {1}, 2, 0x12fff10, 0x4700, &f_v4t_v5, &f_v4t, encode_arm_bx, thumb_encode_bx},
    {"blx", {84}, 2, 0x12fff30, 0x4780, &f_v5, &f_v5t, encode_arm_blx, thumb_encode_blx},
    {"bxj", {2}, 2, 0x12fff20, 0xf3c08f00, &f_v5j, &f_v6t2, encode_arm_bx, thumb_encode_bxj},
    {"adr", {1, 70}, 2, 0x28f0000, 0xf808, &f_v1, &f_v4t, encode_arm_adr, thumb_encode_adr},
    {"nop", {94}, 2, 0x1a00000, 0xf848, &f_v1, &f_v4t, encode_arm_nop, thumb_encode_hint},
    {"udf", {93}, 1, 0x7f000f0, 0xf84e, &f_v1, &f_v4t, encode_arm_imm16_split, thumb_encode_imm8},
    {"bkpt", {93}, 0, 0x1200070, 0xbe00, &f_v5, &f_v5t, encode_arm_imm16_split, thumb_encode_imm8},
    {"hlt", {93}, 0, 0x1000070, 0xba80, &f_v8, &f_v8, encode_arm_imm16_split, thumb_encode_hlt},
    {"swi", {71}, 2, 0xf000000, 0xdf00, &f_v1, &f_os, encode_arm_svc, thumb_encode_svc},
    {"svc", {71}, 2, 0xf000000, 0xdf00, &f_v1, &f_os, encode_arm_svc, thumb_encode_svc},
    {"mul", {2, 2, 96}, 2, 0x90, 0xf829, &f_v1, &f_v4t, encode_arm_mul, thumb_encode_mul},
    {"muls", {2, 2, 96}, 4, 0x100090, 0xf82a, &f_v1, &f_v4t, encode_arm_mul, thumb_encode_mul},
    {"mla", {2, 2, 2, 2}, 2, 0x200090, 0xfb000000, &f_v1, &f_v6t2, encode_arm_mla, thumb_encode_mla},
    {"mlas", {2, 2, 2, 2}, 4, 0x300090, 0x0, &f_v1, nullptr, encode_arm_mla, nullptr},
    {"mls", {2, 2, 2, 2}, 2, 0x600090, 0xfb000010, &f_v6t2, &f_v6t2, encode_arm_mla, thumb_encode_mla},
    {"umull", {2, 2, 2, 2}, 2, 0x800090, 0xfba00000, &f_v3m, &f_v6t2, encode_arm_long_mul, thumb_encode_long_mul},
    {"umulls", {2, 2, 2, 2}, 8, 0x900090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"umlal", {2, 2, 2, 2}, 2, 0xa00090, 0xfbe00000, &f_v3m, &f_v6t2, encode_arm_long_mul, thumb_encode_long_mul},
    {"umlals", {2, 2, 2, 2}, 8, 0xb00090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"smull", {2, 2, 2, 2}, 2, 0xc00090, 0xfb800000, &f_v3m, &f_v6t2, encode_arm_long_mul, thumb_encode_long_mul},
    {"smulls", {2, 2, 2, 2}, 8, 0xd00090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"smlal", {2, 2, 2, 2}, 2, 0xe00090, 0xfbc00000, &f_v3m, &f_v6t2, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlals", {2, 2, 2, 2}, 8, 0xf00090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    LONG_MUL_CONDITIONS("smull", 0xd00090),
    LONG_MUL_CONDITIONS("umull", 0x900090),
    LONG_MUL_CONDITIONS("smlal", 0xf00090),
    LONG_MUL_CONDITIONS("umlal", 0xb00090),
    {"umaal", {2, 2, 2, 2}, 2, 0x400090, 0xfbe00060, &f_v6, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smmul", {2, 2, 2}, 2, 0x750f010, 0xfb50f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smmulr", {2, 2, 2}, 2, 0x750f030, 0xfb50f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smmla", {2, 2, 2, 2}, 2, 0x7500010, 0xfb500000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smmls", {2, 2, 2, 2}, 2, 0x75000d0, 0xfb600000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smulbb", {2, 2, 2}, 2, 0x1600080, 0xfb10f000, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smlabb", {2, 2, 2, 2}, 2, 0x1000080, 0xfb100000, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smultb", {2, 2, 2}, 2, 0x16000a0, 0xfb10f020, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smlatb", {2, 2, 2, 2}, 2, 0x10000a0, 0xfb100020, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smulbt", {2, 2, 2}, 2, 0x16000c0, 0xfb10f010, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smlabt", {2, 2, 2, 2}, 2, 0x10000c0, 0xfb100010, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smultt", {2, 2, 2}, 2, 0x16000e0, 0xfb10f030, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smlatt", {2, 2, 2, 2}, 2, 0x10000e0, 0xfb100030, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    // Signed multiplies by halves, word by halfword, dual and most significant word.
    {"smlawb", {2, 2, 2, 2}, 2, 0x1200080, 0xfb300000, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smlawt", {2, 2, 2, 2}, 2, 0x12000c0, 0xfb300010, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smulwb", {2, 2, 2}, 2, 0x12000a0, 0xfb30f000, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smulwt", {2, 2, 2}, 2, 0x12000e0, 0xfb30f010, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smlalbb", {2, 2, 2, 2}, 2, 0x1400080, 0xfbc00080, &f_v5exp, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlaltb", {2, 2, 2, 2}, 2, 0x14000a0, 0xfbc000a0, &f_v5exp, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlalbt", {2, 2, 2, 2}, 2, 0x14000c0, 0xfbc00090, &f_v5exp, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlaltt", {2, 2, 2, 2}, 2, 0x14000e0, 0xfbc000b0, &f_v5exp, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlad", {2, 2, 2, 2}, 2, 0x7000010, 0xfb200000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smladx", {2, 2, 2, 2}, 2, 0x7000030, 0xfb200010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smlsd", {2, 2, 2, 2}, 2, 0x7000050, 0xfb400000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smlsdx", {2, 2, 2, 2}, 2, 0x7000070, 0xfb400010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smuad", {2, 2, 2}, 2, 0x700f010, 0xfb20f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smuadx", {2, 2, 2}, 2, 0x700f030, 0xfb20f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smusd", {2, 2, 2}, 2, 0x700f050, 0xfb40f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smusdx", {2, 2, 2}, 2, 0x700f070, 0xfb40f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"smlald", {2, 2, 2, 2}, 2, 0x7400010, 0xfbc000c0, &f_v6, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlaldx", {2, 2, 2, 2}, 2, 0x7400030, 0xfbc000d0, &f_v6, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlsld", {2, 2, 2, 2}, 2, 0x7400050, 0xfbd000c0, &f_v6, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smlsldx", {2, 2, 2, 2}, 2, 0x7400070, 0xfbd000d0, &f_v6, &f_dsp_thumb, encode_arm_long_mul, thumb_encode_long_mul},
    {"smmlar", {2, 2, 2, 2}, 2, 0x7500030, 0xfb500010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"smmlsr", {2, 2, 2, 2}, 2, 0x75000f0, 0xfb600010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"sel", {1, 1, 1}, 2, 0x6800fb0, 0xfaa0f080, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"usad8", {2, 2, 2}, 2, 0x780f010, 0xfb70f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"usada8", {2, 2, 2, 2}, 2, 0x7800010, 0xfb700000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, thumb_encode_mla},
    {"ssat16", {2, 49, 2}, 2, 0x6a00f30, 0xf3200000, &f_v6, &f_dsp_thumb, encode_arm_sat16, thumb_encode_sat16},
    {"usat16", {2, 48, 2}, 2, 0x6e00f30, 0xf3a00000, &f_v6, &f_dsp_thumb, encode_arm_sat16, thumb_encode_sat16},
    {"sdiv", {2, 2, 2}, 2, 0x710f010, 0xfb90f0f0, &f_div_arm, &f_div_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"udiv", {2, 2, 2}, 2, 0x730f010, 0xfbb0f0f0, &f_div_arm, &f_div_thumb, encode_arm_rd_rn_rm, thumb_encode_rd_rn_rm},
    {"qadd", {2, 2, 2}, 2, 0x1000050, 0xfa80f080, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, thumb_encode_qadd},
    {"qsub", {2, 2, 2}, 2, 0x1200050, 0xfa80f0a0, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, thumb_encode_qadd},
    {"qdadd", {2, 2, 2}, 2, 0x1400050, 0xfa80f090, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, thumb_encode_qadd},
    {"qdsub", {2, 2, 2}, 2, 0x1600050, 0xfa80f0b0, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, thumb_encode_qadd},
    {"clz", {2, 2}, 2, 0x16f0f10, 0xfab0f080, &f_v5, &f_v6t2, encode_arm_rd_rm, thumb_encode_clz},
    {"rev", {2, 2}, 2, 0x6bf0f30, 0xf833, &f_v6, &f_v6, encode_arm_rd_rm, thumb_encode_rev},
    {"rev16", {2, 2}, 2, 0x6bf0fb0, 0xf834, &f_v6, &f_v6, encode_arm_rd_rm, thumb_encode_rev},
    {"revsh", {2, 2}, 2, 0x6ff0fb0, 0xf835, &f_v6, &f_v6, encode_arm_rd_rm, thumb_encode_rev},
    {"rbit", {2, 2}, 2, 0x6ff0f30, 0xfa90f0a0, &f_v6t2, &f_v6t2, encode_arm_rd_rm, thumb_encode_clz},
    {"sxth", {2, 2, 106}, 2, 0x6bf0070, 0xf844, &f_v6, &f_v6, encode_arm_extend, thumb_encode_extend},
    {"uxth", {2, 2, 106}, 2, 0x6ff0070, 0xf847, &f_v6, &f_v6, encode_arm_extend, thumb_encode_extend},
    {"sxtb", {2, 2, 106}, 2, 0x6af0070, 0xf843, &f_v6, &f_v6, encode_arm_extend, thumb_encode_extend},
    {"uxtb", {2, 2, 106}, 2, 0x6ef0070, 0xf846, &f_v6, &f_v6, encode_arm_extend, thumb_encode_extend},
    {"sxtb16", {2, 2, 106}, 2, 0x68f0070, 0xfa2ff080, &f_v6, &f_v6, encode_arm_extend, thumb_encode_extend},
    {"uxtb16", {2, 2, 106}, 2, 0x6cf0070, 0xfa3ff080, &f_v6, &f_v6, encode_arm_extend, thumb_encode_extend},
    {"sxtah", {2, 2, 2, 106}, 2, 0x6b00070, 0xfa00f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, thumb_encode_extend_add},
    {"sxtab", {2, 2, 2, 106}, 2, 0x6a00070, 0xfa40f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, thumb_encode_extend_add},
    {"sxtab16", {2, 2, 2, 106}, 2, 0x6800070, 0xfa20f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, thumb_encode_extend_add},
    {"uxtah", {2, 2, 2, 106}, 2, 0x6f00070, 0xfa10f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, thumb_encode_extend_add},
    {"uxtab", {2, 2, 2, 106}, 2, 0x6e00070, 0xfa50f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, thumb_encode_extend_add},
    {"uxtab16", {2, 2, 2, 106}, 2, 0x6c00070, 0xfa30f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, thumb_encode_extend_add},
    {"bfc", {2, 51, 53}, 2, 0x7c0001f, 0xf36f0000, &f_v6t2, &f_v6t2, encode_arm_bfc, thumb_encode_bfc},
    {"bfi", {2, 83, 51, 53}, 2, 0x7c00010, 0xf3600000, &f_v6t2, &f_v6t2, encode_arm_bfi, thumb_encode_bfi},
    {"sbfx", {2, 2, 51, 53}, 2, 0x7a00050, 0xf3400000, &f_v6t2, &f_v6t2, encode_arm_bfx, thumb_encode_bfx},
    {"ubfx", {2, 2, 51, 53}, 2, 0x7e00050, 0xf3c00000, &f_v6t2, &f_v6t2, encode_arm_bfx, thumb_encode_bfx},
    {"ssat", {2, 53, 2, 105}, 2, 0x6a00010, 0xf3000000, &f_v6, &f_v6t2, encode_arm_sat, thumb_encode_sat},
    {"usat", {2, 51, 2, 105}, 2, 0x6e00010, 0xf3800000, &f_v6, &f_v6t2, encode_arm_sat, thumb_encode_sat},
    {"pkhbt", {2, 2, 2, 103}, 2, 0x6800010, 0xeac00000, &f_v6, &f_dsp_thumb, encode_arm_pkh, thumb_encode_pkh},
    {"pkhtb", {2, 2, 2, 104}, 2, 0x6800050, 0xeac00020, &f_v6, &f_dsp_thumb, encode_arm_pkh, thumb_encode_pkh},
    {"movw", {2, 73}, 2, 0x3000000, 0xf2400000, &f_v6t2, &f_v6t2_v8m, encode_arm_movw, thumb_encode_movw},
    {"movt", {2, 73}, 2, 0x3400000, 0xf2c00000, &f_v6t2, &f_v6t2_v8m, encode_arm_movw, thumb_encode_movw},
    {"mrs", {2, 79}, 2, 0x10f0000, 0xf3ef8000, &f_v3, &f_thumb_msr, encode_arm_mrs, thumb_encode_mrs},
    {"msr", {78, 85}, 2, 0x120f000, 0xf3808000, &f_v3, &f_thumb_msr, encode_arm_msr, thumb_encode_msr},
    {"cpsie", {76, 90}, 1, 0x1080000, 0xb660, &f_v6, &f_v6, encode_arm_cps, thumb_encode_cps},
    {"cpsid", {76, 90}, 1, 0x10c0000, 0xb670, &f_v6, &f_v6, encode_arm_cps, thumb_encode_cps},
    {"setend", {77}, 1, 0x1010000, 0xb650, &f_v6, &f_v6, encode_arm_setend, thumb_encode_setend},
    // Exceptions: return, store return state, mode change, monitor and hypervisor calls.
    {"rfeia", {5}, 1, 0x8900a00, 0xe990c000, &f_v6, &f_v6k_not_m, encode_arm_rfe, thumb_encode_rfe},
    {"rfe", {5}, 1, 0x8900a00, 0xe990c000, &f_v6, &f_v6k_not_m, encode_arm_rfe, thumb_encode_rfe},
    {"rfeib", {5}, 1, 0x9900a00, 0x0, &f_v6, nullptr, encode_arm_rfe, nullptr},
    {"rfeda", {5}, 1, 0x8100a00, 0x0, &f_v6, nullptr, encode_arm_rfe, nullptr},
    {"rfedb", {5}, 1, 0x9100a00, 0xe810c000, &f_v6, &f_v6k_not_m, encode_arm_rfe, thumb_encode_rfe},
    {"rfefd", {5}, 1, 0x8900a00, 0xe990c000, &f_v6, &f_v6k_not_m, encode_arm_rfe, thumb_encode_rfe},
    {"rfefa", {5}, 1, 0x8100a00, 0x0, &f_v6, nullptr, encode_arm_rfe, nullptr},
    {"rfeea", {5}, 1, 0x9100a00, 0xe810c000, &f_v6, &f_v6k_not_m, encode_arm_rfe, thumb_encode_rfe},
    {"rfeed", {5}, 1, 0x9900a00, 0x0, &f_v6, nullptr, encode_arm_rfe, nullptr},
    {"srsia", {98, 63}, 1, 0x8cd0500, 0xe98dc000, &f_v6, &f_v6k_not_m, encode_arm_srs, thumb_encode_srs},
    {"srs", {98, 63}, 1, 0x8cd0500, 0xe98dc000, &f_v6, &f_v6k_not_m, encode_arm_srs, thumb_encode_srs},
    {"srsea", {98, 63}, 1, 0x8cd0500, 0xe98dc000, &f_v6, &f_v6k_not_m, encode_arm_srs, thumb_encode_srs},
    {"srsib", {98, 63}, 1, 0x9cd0500, 0x0, &f_v6, nullptr, encode_arm_srs, nullptr},
    {"srsfa", {98, 63}, 1, 0x9cd0500, 0x0, &f_v6, nullptr, encode_arm_srs, nullptr},
    {"srsda", {98, 63}, 1, 0x84d0500, 0x0, &f_v6, nullptr, encode_arm_srs, nullptr},
    {"srsed", {98, 63}, 1, 0x84d0500, 0x0, &f_v6, nullptr, encode_arm_srs, nullptr},
    {"srsdb", {98, 63}, 1, 0x94d0500, 0xe80dc000, &f_v6, &f_v6k_not_m, encode_arm_srs, thumb_encode_srs},
    {"srsfd", {98, 63}, 1, 0x94d0500, 0xe80dc000, &f_v6, &f_v6k_not_m, encode_arm_srs, thumb_encode_srs},
    {"cps", {63}, 1, 0x1020000, 0xf3af8100, &f_v6, &f_v6k_not_m, encode_arm_cps_mode, thumb_encode_cps_mode},
    {"smc", {71}, 2, 0x1600070, 0xf7f08000, &f_sec, &f_sec, encode_arm_smc, thumb_encode_smc},
    {"hvc", {71}, 0, 0x1400070, 0xf7e08000, &f_virt, &f_virt, encode_arm_hvc, thumb_encode_hvc},
    {"eret", {}, 2, 0x160006e, 0xf3de8f00, &f_virt, &f_virt, encode_arm_noargs, thumb_encode_noargs},
    {"setpan", {47}, 1, 0x1100000, 0xb610, &f_pan, &f_pan, encode_arm_setpan, thumb_encode_setpan},
    {"dbg", {48}, 2, 0x320f0f0, 0xf3af80f0, &f_v7, &f_v7, encode_arm_dbg, thumb_encode_dbg},
    {"esb", {}, 0, 0x320f010, 0xf3af8010, &f_ras, &f_ras, encode_arm_noargs, thumb_encode_noargs},
    {"dcps1", {}, 0, 0x0, 0xf78f8001, nullptr, &f_v8, nullptr, thumb_encode_noargs},
    {"dcps2", {}, 0, 0x0, 0xf78f8002, nullptr, &f_v8, nullptr, thumb_encode_noargs},
    {"dcps3", {}, 0, 0x0, 0xf78f8003, nullptr, &f_v8, nullptr, thumb_encode_noargs},
    // Unprivileged halfword and signed byte loads and stores.
    {"ldrht", {0x30002, 66}, 4, 0x3000b0, 0xf8300e00, &f_v6t2, &f_v6t2, encode_arm_ldstt_half, thumb_encode_ldstt},
    {"ldrsht", {0x30002, 66}, 4, 0x3000f0, 0xf9300e00, &f_v6t2, &f_v6t2, encode_arm_ldstt_half, thumb_encode_ldstt},
    {"ldrsbt", {0x30002, 66}, 4, 0x3000d0, 0xf9100e00, &f_v6t2, &f_v6t2, encode_arm_ldstt_half, thumb_encode_ldstt},
    {"strht", {0x30002, 66}, 4, 0x2000b0, 0xf8200e00, &f_v6t2, &f_v6t2, encode_arm_ldstt_half, thumb_encode_ldstt},
    // Load-acquire and store-release, plain and exclusive.
    {"lda", {0x30002, 4}, 2, 0x1900c9f, 0xe8d00faf, &f_v8, &f_atomics, encode_arm_ldrex, thumb_encode_ldrex},
    {"ldab", {0x30002, 4}, 2, 0x1d00c9f, 0xe8d00f8f, &f_v8, &f_atomics, encode_arm_ldrex, thumb_encode_ldrex},
    {"ldah", {0x30002, 4}, 2, 0x1f00c9f, 0xe8d00f9f, &f_v8, &f_atomics, encode_arm_ldrex, thumb_encode_ldrex},
    {"stl", {0x30002, 4}, 2, 0x180fc90, 0xe8c00faf, &f_v8, &f_atomics, encode_arm_stl, thumb_encode_ldrex},
    {"stlb", {0x30002, 4}, 2, 0x1c0fc90, 0xe8c00f8f, &f_v8, &f_atomics, encode_arm_stl, thumb_encode_ldrex},
    {"stlh", {0x30002, 4}, 2, 0x1e0fc90, 0xe8c00f9f, &f_v8, &f_atomics, encode_arm_stl, thumb_encode_ldrex},
    {"ldaex", {0x30002, 4}, 2, 0x1900e9f, 0xe8d00fef, &f_v8, &f_atomics, encode_arm_ldrex, thumb_encode_ldrex},
    {"ldaexb", {0x30002, 4}, 2, 0x1d00e9f, 0xe8d00fcf, &f_v8, &f_atomics, encode_arm_ldrex, thumb_encode_ldrex},
    {"ldaexh", {0x30002, 4}, 2, 0x1f00e9f, 0xe8d00fdf, &f_v8, &f_atomics, encode_arm_ldrex, thumb_encode_ldrex},
    {"stlex", {0x30002, 0x30002, 4}, 2, 0x1800e90, 0xe8c00fe0, &f_v8, &f_atomics, encode_arm_strex, thumb_encode_stlex},
    {"stlexb", {0x30002, 0x30002, 4}, 2, 0x1c00e90, 0xe8c00fc0, &f_v8, &f_atomics, encode_arm_strex, thumb_encode_stlex},
    {"stlexh", {0x30002, 0x30002, 4}, 2, 0x1e00e90, 0xe8c00fd0, &f_v8, &f_atomics, encode_arm_strex, thumb_encode_stlex},
    {"ldaexd", {0x30002, 0x610060, 4}, 2, 0x1b00e9f, 0xe8d000ff, &f_v8, &f_v8, encode_arm_ldrexd, thumb_encode_ldaexd},
    {"stlexd", {0x30002, 0x30002, 0x610060, 4}, 2, 0x1a00e90, 0xe8c000f0, &f_v8, &f_v8, encode_arm_strexd, thumb_encode_stlexd},
    // ARMv8-M security state.
    {"sg", {}, 0, 0x0, 0xe97fe97f, nullptr, &f_v8m, nullptr, thumb_encode_noargs},
    {"blxns", {2}, 0, 0x0, 0x4784, nullptr, &f_v8m, nullptr, thumb_encode_bxns},
    {"bxns", {2}, 0, 0x0, 0x4704, nullptr, &f_v8m, nullptr, thumb_encode_bxns},
    {"tt", {2, 2}, 0, 0x0, 0xe840f000, nullptr, &f_v8m, nullptr, thumb_encode_tt},
    {"ttt", {2, 2}, 0, 0x0, 0xe840f040, nullptr, &f_v8m, nullptr, thumb_encode_tt},
    {"tta", {2, 2}, 0, 0x0, 0xe840f080, nullptr, &f_v8m, nullptr, thumb_encode_tt},
    {"ttat", {2, 2}, 0, 0x0, 0xe840f0c0, nullptr, &f_v8m, nullptr, thumb_encode_tt},
    {"vlldm", {2}, 0, 0x0, 0xec300a00, nullptr, &f_v8m_main, nullptr, thumb_encode_vlldm},
    {"vlstm", {2}, 0, 0x0, 0xec200a00, nullptr, &f_v8m_main, nullptr, thumb_encode_vlldm},
    {"dmb", {107}, 1, 0x57ff050, 0xf3bf8f50, &f_barrier, &f_barrier, encode_arm_barrier, thumb_encode_barrier},
    {"dsb", {107}, 1, 0x57ff040, 0xf3bf8f40, &f_barrier, &f_barrier, encode_arm_barrier, thumb_encode_barrier},
    {"isb", {107}, 1, 0x57ff060, 0xf3bf8f60, &f_barrier, &f_barrier, encode_arm_barrier, thumb_encode_barrier},
    {"yield", {}, 2, 0x320f001, 0xf849, &f_v6k, &f_v6k, encode_arm_noargs, thumb_encode_hint},
    {"wfe", {}, 2, 0x320f002, 0xf84a, &f_v6k, &f_v6k, encode_arm_noargs, thumb_encode_hint},
    {"wfi", {}, 2, 0x320f003, 0xf84b, &f_v6k, &f_v6k, encode_arm_noargs, thumb_encode_hint},
    {"sev", {}, 2, 0x320f004, 0xf84c, &f_v6k, &f_v6k, encode_arm_noargs, thumb_encode_hint},
    {"sevl", {}, 2, 0x320f005, 0xf84d, &f_v8, &f_v8, encode_arm_noargs, thumb_encode_hint},
    {"pld", {66}, 1, 0x550f000, 0xf810f000, &f_v5e, &f_v6t2, encode_arm_pld, thumb_encode_pld},
    {"pldw", {66}, 1, 0x510f000, 0xf830f000, &f_mp, &f_mp, encode_arm_pld, thumb_encode_pld},
    {"pli", {66}, 1, 0x450f000, 0xf910f000, &f_v7, &f_v7, encode_arm_pld, thumb_encode_pld},
    {"it", {80}, 0, 0xbf08, 0xbf08, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itt", {80}, 0, 0xbf0c, 0xbf0c, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"ite", {80}, 0, 0xbf04, 0xbf04, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"ittt", {80}, 0, 0xbf0e, 0xbf0e, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itet", {80}, 0, 0xbf06, 0xbf06, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itte", {80}, 0, 0xbf0a, 0xbf0a, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itee", {80}, 0, 0xbf02, 0xbf02, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itttt", {80}, 0, 0xbf0f, 0xbf0f, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itett", {80}, 0, 0xbf07, 0xbf07, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"ittet", {80}, 0, 0xbf0b, 0xbf0b, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"iteet", {80}, 0, 0xbf03, 0xbf03, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"ittte", {80}, 0, 0xbf0d, 0xbf0d, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"itete", {80}, 0, 0xbf05, 0xbf05, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"ittee", {80}, 0, 0xbf09, 0xbf09, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"iteee", {80}, 0, 0xbf01, 0xbf01, &f_v1, &f_v6t2, encode_arm_it, thumb_encode_it},
    {"crc32b", {2, 2, 2}, 0, 0x1000040, 0xfac0f080, &f_crc, &f_crc, encode_arm_crc, thumb_encode_crc},
    {"crc32h", {2, 2, 2}, 0, 0x1200040, 0xfac0f090, &f_crc, &f_crc, encode_arm_crc, thumb_encode_crc},
    {"crc32w", {2, 2, 2}, 0, 0x1400040, 0xfac0f0a0, &f_crc, &f_crc, encode_arm_crc, thumb_encode_crc},
    {"crc32cb", {2, 2, 2}, 0, 0x1000240, 0xfad0f080, &f_crc, &f_crc, encode_arm_crc, thumb_encode_crc},
    {"crc32ch", {2, 2, 2}, 0, 0x1200240, 0xfad0f090, &f_crc, &f_crc, encode_arm_crc, thumb_encode_crc},
    {"crc32cw", {2, 2, 2}, 0, 0x1400240, 0xfad0f0a0, &f_crc, &f_crc, encode_arm_crc, thumb_encode_crc},
    {"vadd", {16, 102, 16}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vsub", {16, 102, 16}, 3, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmul", {16, 102, 39}, 3, 0x2, 0x2, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vdiv", {16, 102, 16}, 2, 0x3, 0x3, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmla", {16, 102, 39}, 3, 0x4, 0x4, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmls", {16, 102, 39}, 3, 0x5, 0x5, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vnmul", {16, 102, 16}, 2, 0x6, 0x6, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vnmla", {16, 102, 16}, 2, 0x7, 0x7, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vnmls", {16, 102, 16}, 2, 0x8, 0x8, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vfma", {16, 102, 16}, 3, 0x9, 0x9, &f_vfp_fma, &f_vfp_fma, encode_vfp_arith, encode_vfp_arith},
    {"vfms", {16, 102, 16}, 3, 0xa, 0xa, &f_vfp_fma, &f_vfp_fma, encode_vfp_arith, encode_vfp_arith},
    {"vfnma", {16, 102, 16}, 2, 0xb, 0xb, &f_vfp_fma, &f_vfp_fma, encode_vfp_arith, encode_vfp_arith},
    {"vfnms", {16, 102, 16}, 2, 0xc, 0xc, &f_vfp_fma, &f_vfp_fma, encode_vfp_arith, encode_vfp_arith},
    {"vabs", {16, 16}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vneg", {16, 16}, 3, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vsqrt", {16, 16}, 2, 0x2, 0x2, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vcmp", {14, 37}, 2, 0x3, 0x3, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vcmpe", {14, 37}, 2, 0x4, 0x4, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vcvt", {16, 16, 91}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_cvt, encode_vfp_cvt},
    {"vcvtr", {16, 16}, 2, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_cvt, encode_vfp_cvt},
    {"vcvtz", {14, 14}, 2, 0x2, 0x2, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_cvt, encode_vfp_cvt},
    {"vcvta", {16, 16}, 0, 0x0, 0x0, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_cvt_directed, encode_vfp_cvt_directed},
    {"vcvtn", {16, 16}, 0, 0x1, 0x1, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_cvt_directed, encode_vfp_cvt_directed},
    {"vcvtp", {16, 16}, 0, 0x2, 0x2, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_cvt_directed, encode_vfp_cvt_directed},
    {"vcvtm", {16, 16}, 0, 0x3, 0x3, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_cvt_directed, encode_vfp_cvt_directed},
    {"vcvtb", {14, 14}, 2, 0x0, 0x0, &f_vfp_fp16, &f_vfp_fp16, encode_vfp_cvt_half, encode_vfp_cvt_half},
    {"vcvtt", {14, 14}, 2, 0x1, 0x1, &f_vfp_fp16, &f_vfp_fp16, encode_vfp_cvt_half, encode_vfp_cvt_half},
    {"vrinta", {16, 16}, 0, 0x0, 0x0, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vrintn", {16, 16}, 0, 0x1, 0x1, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vrintp", {16, 16}, 0, 0x2, 0x2, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vrintm", {16, 16}, 0, 0x3, 0x3, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vrintz", {16, 16}, 2, 0x4, 0x4, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vrintx", {16, 16}, 2, 0x5, 0x5, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vrintr", {16, 16}, 2, 0x6, 0x6, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vrint, encode_vfp_vrint},
    {"vseleq", {14, 14, 14}, 0, 0x0, 0x0, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vsel, encode_vfp_vsel},
    {"vselvs", {14, 14, 14}, 0, 0x1, 0x1, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vsel, encode_vfp_vsel},
    {"vselge", {14, 14, 14}, 0, 0x2, 0x2, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vsel, encode_vfp_vsel},
    {"vselgt", {14, 14, 14}, 0, 0x3, 0x3, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_vsel, encode_vfp_vsel},
    {"vmaxnm", {16, 102, 16}, 0, 0x0, 0x0, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_maxnm, encode_vfp_maxnm},
    {"vminnm", {16, 102, 16}, 0, 0x1, 0x1, &f_vfp_v8_sp, &f_vfp_v8_sp, encode_vfp_maxnm, encode_vfp_maxnm},
    {"vmov", {42}, 2, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmov, encode_vfp_vmov},
    {"vmovq", {42}, 2, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmov, encode_vfp_vmov},
    {"vmrs", {82, 18}, 2, 0xef00a10, 0xeef00a10, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmrs, encode_vfp_vmrs},
    {"vmsr", {18, 2}, 2, 0xee00a10, 0xeee00a10, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmsr, encode_vfp_vmsr},
    {"fmstat", {}, 2, 0xef1fa10, 0xeef1fa10, &f_vfp_v1xd, &f_vfp_v1xd, encode_arm_noargs, encode_arm_noargs},
    {"vldr", {14, 69}, 2, 0xd100000, 0xed100000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldst, encode_vfp_ldst},
    {"vstr", {14, 69}, 2, 0xd000000, 0xed000000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldst, encode_vfp_ldst},
    {"vldm", {6, 32}, 2, 0xc900000, 0xec900000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vldmia", {6, 32}, 2, 0xc900000, 0xec900000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vldmdb", {6, 32}, 2, 0xd100000, 0xed100000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vstm", {6, 32}, 2, 0xc800000, 0xec800000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vstmia", {6, 32}, 2, 0xc800000, 0xec800000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vstmdb", {6, 32}, 2, 0xd000000, 0xed000000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vpush", {32}, 2, 0xd000000, 0xed000000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vpop", {32}, 2, 0xc900000, 0xecb00000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"vand", {15, 101, 43}, 1, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbic", {15, 101, 43}, 1, 0x1, 0x1, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vorr", {15, 101, 43}, 1, 0x2, 0x2, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vorn", {15, 101, 43}, 1, 0x3, 0x3, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"veor", {15, 101, 15}, 1, 0x4, 0x4, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbsl", {15, 101, 15}, 1, 0x5, 0x5, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbit", {15, 101, 15}, 1, 0x6, 0x6, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbif", {15, 101, 15}, 1, 0x7, 0x7, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vdup", {15, 38}, 2, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_vdup, encode_neon_vdup},
    {"vld1", {34, 66}, 1, 0x10, 0x10, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vst1", {34, 66}, 1, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vld2", {34, 66}, 1, 0x11, 0x11, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vst2", {34, 66}, 1, 0x1, 0x1, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vld3", {34, 66}, 1, 0x12, 0x12, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vst3", {34, 66}, 1, 0x2, 0x2, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vld4", {34, 66}, 1, 0x13, 0x13, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"vst4", {34, 66}, 1, 0x3, 0x3, &f_neon_v1, &f_neon_v1, encode_neon_ldst, encode_neon_ldst},
    {"orn", {1, 95, 64}, 2, 0x0, 0xea600000, nullptr, &f_v6t2, nullptr, thumb_encode_orn},
    {"orns", {1, 95, 64}, 4, 0x0, 0xea700000, nullptr, &f_v6t2, nullptr, thumb_encode_orn},
    {"cbz", {1, 70}, 0, 0x0, 0xb100, nullptr, &f_v6t2_v8m, nullptr, thumb_encode_cbz},
    {"cbnz", {1, 70}, 0, 0x0, 0xb900, nullptr, &f_v6t2_v8m, nullptr, thumb_encode_cbz},
    {"tbb", {81}, 2, 0x0, 0xe8d0f000, nullptr, &f_v6t2, nullptr, thumb_encode_tbb},
    {"tbh", {81}, 2, 0x0, 0xe8d0f010, nullptr, &f_v6t2, nullptr, thumb_encode_tbb},
    {"addw", {1, 95, 71}, 2, 0x0, 0xf2000000, nullptr, &f_v6t2, nullptr, thumb_encode_addw_subw},
    {"subw", {1, 95, 71}, 2, 0x0, 0xf2a00000, nullptr, &f_v6t2, nullptr, thumb_encode_addw_subw},
    {"vmax", {15, 101, 15}, 1, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmin", {15, 101, 15}, 1, 0x1, 0x1, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vabd", {15, 101, 15}, 1, 0x2, 0x2, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vhadd", {15, 101, 15}, 1, 0x3, 0x3, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrhadd", {15, 101, 15}, 1, 0x4, 0x4, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vhsub", {15, 101, 15}, 1, 0x5, 0x5, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqadd", {15, 101, 15}, 1, 0x6, 0x6, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqsub", {15, 101, 15}, 1, 0x7, 0x7, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcgt", {15, 101, 35}, 1, 0x8, 0x8, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcge", {15, 101, 35}, 1, 0x9, 0x9, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vceq", {15, 101, 35}, 1, 0xa, 0xa, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vtst", {15, 101, 15}, 1, 0xb, 0xb, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpadd", {15, 101, 15}, 1, 0xc, 0xc, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpmax", {15, 101, 15}, 1, 0xd, 0xd, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpmin", {15, 101, 15}, 1, 0xe, 0xe, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vshl", {15, 101, 44}, 1, 0xf, 0xf, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmull", {13, 12, 41}, 1, 0x10, 0x10, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vaddl", {13, 12, 12}, 1, 0x11, 0x11, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsubl", {13, 12, 12}, 1, 0x12, 0x12, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmlal", {13, 12, 41}, 1, 0x13, 0x13, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmlsl", {13, 12, 41}, 1, 0x14, 0x14, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vabdl", {13, 12, 12}, 1, 0x15, 0x15, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vabal", {13, 12, 12}, 1, 0x16, 0x16, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vaddw", {13, 13, 12}, 1, 0x17, 0x17, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsubw", {13, 13, 12}, 1, 0x18, 0x18, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vaddhn", {12, 13, 13}, 1, 0x19, 0x19, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsubhn", {12, 13, 13}, 1, 0x1a, 0x1a, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrev64", {15, 15}, 1, 0x1b, 0x1b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrev32", {15, 15}, 1, 0x1c, 0x1c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrev16", {15, 15}, 1, 0x1d, 0x1d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcnt", {15, 15}, 1, 0x1e, 0x1e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vclz", {15, 15}, 1, 0x1f, 0x1f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcls", {15, 15}, 1, 0x20, 0x20, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmvn", {15, 43}, 1, 0x21, 0x21, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqabs", {15, 15}, 1, 0x22, 0x22, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqneg", {15, 15}, 1, 0x23, 0x23, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vshr", {15, 101, 71}, 1, 0x24, 0x24, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrshr", {15, 101, 71}, 1, 0x25, 0x25, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsra", {15, 101, 71}, 1, 0x26, 0x26, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsri", {15, 101, 71}, 1, 0x27, 0x27, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsli", {15, 101, 71}, 1, 0x28, 0x28, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmovl", {13, 12}, 1, 0x29, 0x29, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmovn", {12, 13}, 1, 0x2a, 0x2a, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vext", {15, 15, 15, 71}, 1, 0x2b, 0x2b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpaddl", {15, 15}, 1, 0x2c, 0x2c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpadal", {15, 15}, 1, 0x2d, 0x2d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vzip", {15, 15}, 1, 0x2e, 0x2e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vuzp", {15, 15}, 1, 0x2f, 0x2f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vtrn", {15, 15}, 1, 0x30, 0x30, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vswp", {15, 15}, 1, 0x31, 0x31, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqmovn", {12, 13}, 1, 0x32, 0x32, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vaba", {15, 101, 15}, 1, 0x33, 0x33, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrshl", {15, 101, 15}, 1, 0x34, 0x34, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrshl", {15, 101, 15}, 1, 0x35, 0x35, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqshl", {15, 101, 44}, 1, 0x36, 0x36, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vclt", {15, 101, 35}, 1, 0x37, 0x37, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcle", {15, 101, 35}, 1, 0x38, 0x38, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqdmulh", {15, 101, 40}, 1, 0x39, 0x39, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrdmulh", {15, 101, 40}, 1, 0x3a, 0x3a, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacge", {15, 101, 15}, 1, 0x3b, 0x3b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacgt", {15, 101, 15}, 1, 0x3c, 0x3c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacle", {15, 101, 15}, 1, 0x3d, 0x3d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vaclt", {15, 101, 15}, 1, 0x3e, 0x3e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrecps", {15, 101, 15}, 1, 0x3f, 0x3f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsqrts", {15, 101, 15}, 1, 0x40, 0x40, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsra", {15, 101, 71}, 1, 0x41, 0x41, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqshlu", {15, 101, 71}, 1, 0x42, 0x42, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vshrn", {12, 13, 71}, 1, 0x43, 0x43, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrshrn", {12, 13, 71}, 1, 0x44, 0x44, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqshrn", {12, 13, 71}, 1, 0x45, 0x45, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrshrn", {12, 13, 71}, 1, 0x46, 0x46, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqshrun", {12, 13, 71}, 1, 0x47, 0x47, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrshrun", {12, 13, 71}, 1, 0x48, 0x48, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vshll", {13, 12, 71}, 1, 0x49, 0x49, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vraddhn", {12, 13, 13}, 1, 0x4a, 0x4a, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsubhn", {12, 13, 13}, 1, 0x4b, 0x4b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqdmlal", {13, 12, 41}, 1, 0x4c, 0x4c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqdmlsl", {13, 12, 41}, 1, 0x4d, 0x4d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqdmull", {13, 12, 41}, 1, 0x4e, 0x4e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqmovun", {12, 13}, 1, 0x4f, 0x4f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrecpe", {15, 15}, 1, 0x50, 0x50, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsqrte", {15, 15}, 1, 0x51, 0x51, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vtbl", {12, 33, 12}, 1, 0x52, 0x52, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vtbx", {12, 33, 12}, 1, 0x53, 0x53, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"aese", {13, 13}, 0, 0x54, 0x54, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"aesd", {13, 13}, 0, 0x55, 0x55, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"aesmc", {13, 13}, 0, 0x56, 0x56, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"aesimc", {13, 13}, 0, 0x57, 0x57, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha1h", {13, 13}, 0, 0x58, 0x58, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha1su1", {13, 13}, 0, 0x59, 0x59, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha256su0", {13, 13}, 0, 0x5a, 0x5a, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha1c", {13, 13, 13}, 0, 0x5b, 0x5b, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha1p", {13, 13, 13}, 0, 0x5c, 0x5c, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha1m", {13, 13, 13}, 0, 0x5d, 0x5d, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha1su0", {13, 13, 13}, 0, 0x5e, 0x5e, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha256h", {13, 13, 13}, 0, 0x5f, 0x5f, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha256h2", {13, 13, 13}, 0, 0x60, 0x60, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"sha256su1", {13, 13, 13}, 0, 0x61, 0x61, &f_crypto, &f_crypto, encode_neon_table, encode_neon_table},
    {"vjcvt", {10, 11}, 2, 0x0, 0x0, &f_v8_3, &f_v8_3, encode_vfp_vjcvt, encode_vfp_vjcvt},
    {"vcmla", {15, 15, 40, 71}, 0, 0x0, 0x0, &f_v8_3, &f_v8_3, encode_neon_vcmla, encode_neon_vcmla},
    {"vcadd", {15, 15, 15, 71}, 0, 0x0, 0x0, &f_v8_3, &f_v8_3, encode_neon_vcadd, encode_neon_vcadd},
    {"vmovx", {10, 10}, 0, 0x0, 0x0, &f_fp16_inst, &f_fp16_inst, encode_vfp_vmovx_vins, encode_vfp_vmovx_vins},
    {"vins", {10, 10}, 0, 0x1, 0x1, &f_fp16_inst, &f_fp16_inst, encode_vfp_vmovx_vins, encode_vfp_vmovx_vins},
    {"vsdot", {15, 15, 40}, 2, 0x0, 0x0, &f_dotprod, &f_dotprod, encode_neon_dot, encode_neon_dot},
    {"vudot", {15, 15, 40}, 2, 0x1, 0x1, &f_dotprod, &f_dotprod, encode_neon_dot, encode_neon_dot},
    {"vqrdmlah", {15, 101, 40}, 1, 0x62, 0x62, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrdmlahq", {15, 101, 40}, 1, 0x62, 0x62, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrdmlsh", {15, 101, 40}, 1, 0x63, 0x63, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrdmlshq", {15, 101, 40}, 1, 0x63, 0x63, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vabaq", {15, 101, 15}, 1, 0x33, 0x33, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vhaddq", {15, 101, 15}, 1, 0x3, 0x3, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrhaddq", {15, 101, 15}, 1, 0x4, 0x4, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vhsubq", {15, 101, 15}, 1, 0x5, 0x5, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqaddq", {15, 101, 15}, 1, 0x6, 0x6, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqsubq", {15, 101, 15}, 1, 0x7, 0x7, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrshlq", {15, 101, 15}, 1, 0x34, 0x34, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrshlq", {15, 101, 15}, 1, 0x35, 0x35, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vshlq", {15, 101, 44}, 1, 0xf, 0xf, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqshlq", {15, 101, 44}, 1, 0x36, 0x36, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vandq", {15, 101, 43}, 1, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbicq", {15, 101, 43}, 1, 0x1, 0x1, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vorrq", {15, 101, 43}, 1, 0x2, 0x2, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vornq", {15, 101, 43}, 1, 0x3, 0x3, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"veorq", {15, 101, 15}, 1, 0x4, 0x4, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbslq", {15, 101, 15}, 1, 0x5, 0x5, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbitq", {15, 101, 15}, 1, 0x6, 0x6, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbifq", {15, 101, 15}, 1, 0x7, 0x7, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vabdq", {15, 101, 15}, 1, 0x2, 0x2, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmaxq", {15, 101, 15}, 1, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vminq", {15, 101, 15}, 1, 0x1, 0x1, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcgeq", {15, 101, 35}, 1, 0x9, 0x9, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcgtq", {15, 101, 35}, 1, 0x8, 0x8, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcltq", {15, 101, 35}, 1, 0x37, 0x37, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcleq", {15, 101, 35}, 1, 0x38, 0x38, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vceqq", {15, 101, 35}, 1, 0xa, 0xa, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmlaq", {16, 102, 39}, 3, 0x4, 0x4, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmlsq", {16, 102, 39}, 3, 0x5, 0x5, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vaddq", {16, 102, 16}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vsubq", {16, 102, 16}, 3, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vtstq", {15, 101, 15}, 1, 0xb, 0xb, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vmulq", {16, 102, 39}, 3, 0x2, 0x2, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vqdmulhq", {15, 101, 40}, 1, 0x39, 0x39, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqrdmulhq", {15, 101, 40}, 1, 0x3a, 0x3a, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacgeq", {15, 101, 15}, 1, 0x3b, 0x3b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacgtq", {15, 101, 15}, 1, 0x3c, 0x3c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacltq", {15, 101, 15}, 1, 0x3e, 0x3e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vacleq", {15, 101, 15}, 1, 0x3d, 0x3d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrecpsq", {15, 101, 15}, 1, 0x3f, 0x3f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsqrtsq", {15, 101, 15}, 1, 0x40, 0x40, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vabsq", {16, 16}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vnegq", {16, 16}, 3, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_two, encode_vfp_two},
    {"vshrq", {15, 101, 71}, 1, 0x24, 0x24, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrshrq", {15, 101, 71}, 1, 0x25, 0x25, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsraq", {15, 101, 71}, 1, 0x26, 0x26, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsraq", {15, 101, 71}, 1, 0x41, 0x41, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsliq", {15, 101, 71}, 1, 0x28, 0x28, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vsriq", {15, 101, 71}, 1, 0x27, 0x27, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqshluq", {15, 101, 71}, 1, 0x42, 0x42, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcvtq", {16, 16, 91}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_cvt, encode_vfp_cvt},
    {"vmvnq", {15, 43}, 1, 0x21, 0x21, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vextq", {15, 15, 15, 71}, 1, 0x2b, 0x2b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrev64q", {15, 15}, 1, 0x1b, 0x1b, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrev32q", {15, 15}, 1, 0x1c, 0x1c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrev16q", {15, 15}, 1, 0x1d, 0x1d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vdupq", {15, 38}, 2, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_vdup, encode_neon_vdup},
    {"vzipq", {15, 15}, 1, 0x2e, 0x2e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vuzpq", {15, 15}, 1, 0x2f, 0x2f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqabsq", {15, 15}, 1, 0x22, 0x22, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vqnegq", {15, 15}, 1, 0x23, 0x23, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpadalq", {15, 15}, 1, 0x2d, 0x2d, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vpaddlq", {15, 15}, 1, 0x2c, 0x2c, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrecpeq", {15, 15}, 1, 0x50, 0x50, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vrsqrteq", {15, 15}, 1, 0x51, 0x51, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vclsq", {15, 15}, 1, 0x20, 0x20, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vclzq", {15, 15}, 1, 0x1f, 0x1f, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vcntq", {15, 15}, 1, 0x1e, 0x1e, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vswpq", {15, 15}, 1, 0x31, 0x31, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"vtrnq", {15, 15}, 1, 0x30, 0x30, &f_neon_v1, &f_neon_v1, encode_neon_table, encode_neon_table},
    {"fadds", {10, 10, 10}, 2, 0xe300a00, 0xee300a00, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"faddd", {11, 11, 11}, 2, 0xe300b00, 0xee300b00, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fsubs", {10, 10, 10}, 2, 0xe300a40, 0xee300a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fsubd", {11, 11, 11}, 2, 0xe300b40, 0xee300b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmuls", {10, 10, 10}, 2, 0xe200a00, 0xee200a00, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fmuld", {11, 11, 11}, 2, 0xe200b00, 0xee200b00, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fdivs", {10, 10, 10}, 2, 0xe800a00, 0xee800a00, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fdivd", {11, 11, 11}, 2, 0xe800b00, 0xee800b00, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmacs", {10, 10, 10}, 2, 0xe000a00, 0xee000a00, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fmacd", {11, 11, 11}, 2, 0xe000b00, 0xee000b00, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fnmacs", {10, 10, 10}, 2, 0xe000a40, 0xee000a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fnmacd", {11, 11, 11}, 2, 0xe000b40, 0xee000b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmscs", {10, 10, 10}, 2, 0xe100a00, 0xee100a00, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fmscd", {11, 11, 11}, 2, 0xe100b00, 0xee100b00, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fnmscs", {10, 10, 10}, 2, 0xe100a40, 0xee100a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fnmscd", {11, 11, 11}, 2, 0xe100b40, 0xee100b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fnmuls", {10, 10, 10}, 2, 0xe200a40, 0xee200a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fnmuld", {11, 11, 11}, 2, 0xe200b40, 0xee200b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcpys", {10, 10}, 2, 0xeb00a40, 0xeeb00a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fcpyd", {11, 11}, 2, 0xeb00b40, 0xeeb00b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fabss", {10, 10}, 2, 0xeb00ac0, 0xeeb00ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fabsd", {11, 11}, 2, 0xeb00bc0, 0xeeb00bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fnegs", {10, 10}, 2, 0xeb10a40, 0xeeb10a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fnegd", {11, 11}, 2, 0xeb10b40, 0xeeb10b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fsqrts", {10, 10}, 2, 0xeb10ac0, 0xeeb10ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fsqrtd", {11, 11}, 2, 0xeb10bc0, 0xeeb10bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcmps", {10, 10}, 2, 0xeb40a40, 0xeeb40a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fcmpd", {11, 11}, 2, 0xeb40b40, 0xeeb40b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcmpes", {10, 10}, 2, 0xeb40ac0, 0xeeb40ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fcmped", {11, 11}, 2, 0xeb40bc0, 0xeeb40bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcmpzs", {10}, 2, 0xeb50a40, 0xeeb50a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fcmpzd", {11}, 2, 0xeb50b40, 0xeeb50b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcmpezs", {10}, 2, 0xeb50ac0, 0xeeb50ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fcmpezd", {11}, 2, 0xeb50bc0, 0xeeb50bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fsitos", {10, 10}, 2, 0xeb80ac0, 0xeeb80ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fuitos", {10, 10}, 2, 0xeb80a40, 0xeeb80a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fsitod", {11, 10}, 2, 0xeb80bc0, 0xeeb80bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fuitod", {11, 10}, 2, 0xeb80b40, 0xeeb80b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"ftosis", {10, 10}, 2, 0xebd0a40, 0xeebd0a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"ftosizs", {10, 10}, 2, 0xebd0ac0, 0xeebd0ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"ftouis", {10, 10}, 2, 0xebc0a40, 0xeebc0a40, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"ftouizs", {10, 10}, 2, 0xebc0ac0, 0xeebc0ac0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"ftosid", {10, 11}, 2, 0xebd0b40, 0xeebd0b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"ftosizd", {10, 11}, 2, 0xebd0bc0, 0xeebd0bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"ftouid", {10, 11}, 2, 0xebc0b40, 0xeebc0b40, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"ftouizd", {10, 11}, 2, 0xebc0bc0, 0xeebc0bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcvtds", {11, 10}, 2, 0xeb70ac0, 0xeeb70ac0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fcvtsd", {10, 11}, 2, 0xeb70bc0, 0xeeb70bc0, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmrs", {2, 10}, 2, 0xe100a10, 0xee100a10, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fmsr", {10, 2}, 2, 0xe000a10, 0xee000a10, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_classic, encode_vfp_classic},
    {"fmdrr", {11, 2, 2}, 2, 0xc400b10, 0xec400b10, &f_vfp_v2, &f_vfp_v2, encode_vfp_classic, encode_vfp_classic},
    {"fmrrd", {2, 2, 11}, 2, 0xc500b10, 0xec500b10, &f_vfp_v2, &f_vfp_v2, encode_vfp_classic, encode_vfp_classic},
    {"fmdlr", {11, 2}, 2, 0xe000b10, 0xee000b10, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmdhr", {11, 2}, 2, 0xe200b10, 0xee200b10, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmrdl", {2, 11}, 2, 0xe100b10, 0xee100b10, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"fmrdh", {2, 11}, 2, 0xe300b10, 0xee300b10, &f_vfp_v1, &f_vfp_v1, encode_vfp_classic, encode_vfp_classic},
    {"flds", {10, 69}, 2, 0xd100000, 0xed100000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldst, encode_vfp_ldst},
    {"fsts", {10, 69}, 2, 0xd000000, 0xed000000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldst, encode_vfp_ldst},
    {"fldd", {11, 69}, 2, 0xd100000, 0xed100000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldst, encode_vfp_ldst},
    {"fstd", {11, 69}, 2, 0xd000000, 0xed000000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldst, encode_vfp_ldst},
    {"fmrx", {2, 18}, 2, 0xef00a10, 0xeef00a10, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmrs, encode_vfp_vmrs},
    {"fmxr", {18, 2}, 2, 0xee00a10, 0xeee00a10, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmsr, encode_vfp_vmsr},
    {"fldmias", {6, 30}, 2, 0xc900000, 0xec900000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmfds", {6, 30}, 2, 0xc900000, 0xec900000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmdbs", {6, 30}, 2, 0xd100000, 0xed100000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmeas", {6, 30}, 2, 0xd100000, 0xed100000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmias", {6, 30}, 2, 0xc800000, 0xec800000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmeas", {6, 30}, 2, 0xc800000, 0xec800000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmdbs", {6, 30}, 2, 0xd000000, 0xed000000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmfds", {6, 30}, 2, 0xd000000, 0xed000000, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmiad", {6, 31}, 2, 0xc900000, 0xec900000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmfdd", {6, 31}, 2, 0xc900000, 0xec900000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmdbd", {6, 31}, 2, 0xd100000, 0xed100000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmead", {6, 31}, 2, 0xd100000, 0xed100000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmiad", {6, 31}, 2, 0xc800000, 0xec800000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmead", {6, 31}, 2, 0xc800000, 0xec800000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmdbd", {6, 31}, 2, 0xd000000, 0xed000000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmfdd", {6, 31}, 2, 0xd000000, 0xed000000, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmiax", {6, 31}, 2, 0xc900001, 0xec900001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmfdx", {6, 31}, 2, 0xc900001, 0xec900001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmdbx", {6, 31}, 2, 0xd100001, 0xed100001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fldmeax", {6, 31}, 2, 0xd100001, 0xed100001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmiax", {6, 31}, 2, 0xc800001, 0xec800001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmeax", {6, 31}, 2, 0xc800001, 0xec800001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmdbx", {6, 31}, 2, 0xd000001, 0xed000001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fstmfdx", {6, 31}, 2, 0xd000001, 0xed000001, &f_vfp_v1, &f_vfp_v1, encode_vfp_ldm, encode_vfp_ldm},
    {"fmsrr", {30, 2, 2}, 2, 0xc400a10, 0xec400a10, &f_vfp_v2, &f_vfp_v2, encode_vfp_classic_pair, encode_vfp_classic_pair},
    {"fmrrs", {2, 2, 30}, 2, 0xc500a10, 0xec500a10, &f_vfp_v2, &f_vfp_v2, encode_vfp_classic_pair, encode_vfp_classic_pair},
    {"fconsts", {10, 59}, 2, 0xeb00a00, 0xeeb00a00, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_const, encode_vfp_classic_const},
    {"fconstd", {11, 59}, 2, 0xeb00b00, 0xeeb00b00, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_const, encode_vfp_classic_const},
    {"fshtos", {10, 54}, 2, 0xeba0a40, 0xeeba0a40, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fsltos", {10, 54}, 2, 0xeba0ac0, 0xeeba0ac0, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fuhtos", {10, 54}, 2, 0xebb0a40, 0xeebb0a40, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fultos", {10, 54}, 2, 0xebb0ac0, 0xeebb0ac0, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftoshs", {10, 54}, 2, 0xebe0a40, 0xeebe0a40, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftosls", {10, 54}, 2, 0xebe0ac0, 0xeebe0ac0, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftouhs", {10, 54}, 2, 0xebf0a40, 0xeebf0a40, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftouls", {10, 54}, 2, 0xebf0ac0, 0xeebf0ac0, &f_vfp_v3xd, &f_vfp_v3xd, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fshtod", {11, 54}, 2, 0xeba0b40, 0xeeba0b40, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fsltod", {11, 54}, 2, 0xeba0bc0, 0xeeba0bc0, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fuhtod", {11, 54}, 2, 0xebb0b40, 0xeebb0b40, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"fultod", {11, 54}, 2, 0xebb0bc0, 0xeebb0bc0, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftoshd", {11, 54}, 2, 0xebe0b40, 0xeebe0b40, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftosld", {11, 54}, 2, 0xebe0bc0, 0xeebe0bc0, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftouhd", {11, 54}, 2, 0xebf0b40, 0xeebf0b40, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ftould", {11, 54}, 2, 0xebf0bc0, 0xeebf0bc0, &f_vfp_v3, &f_vfp_v3, encode_vfp_classic_fixed, encode_vfp_classic_fixed},
    {"ffmas", {10, 10, 10}, 2, 0xea00a00, 0xeea00a00, &f_vfp_fma, &f_vfp_fma, encode_vfp_classic, encode_vfp_classic},
    {"ffnmas", {10, 10, 10}, 2, 0xea00a40, 0xeea00a40, &f_vfp_fma, &f_vfp_fma, encode_vfp_classic, encode_vfp_classic},
    {"ffmad", {11, 11, 11}, 2, 0xea00b00, 0xeea00b00, &f_vfp_fma, &f_vfp_fma, encode_vfp_classic, encode_vfp_classic},
    {"ffnmad", {11, 11, 11}, 2, 0xea00b40, 0xeea00b40, &f_vfp_fma, &f_vfp_fma, encode_vfp_classic, encode_vfp_classic},
    {"mcr", {7, 47, 1, 8, 8, 89}, 2, 0xe000010, 0xee000010, &f_v1, &f_v6t2, encode_arm_coprocessor_mcr, encode_arm_coprocessor_mcr},
    {"mrc", {7, 47, 1, 8, 8, 89}, 2, 0xe100010, 0xee100010, &f_v1, &f_v6t2, encode_arm_coprocessor_mcr, encode_arm_coprocessor_mcr},
    {"cdp", {7, 48, 8, 8, 8, 89}, 2, 0xe000000, 0xee000000, &f_v1, &f_v6t2, encode_arm_coprocessor_cdp, encode_arm_coprocessor_cdp},
    {"mcrr", {7, 48, 2, 2, 8}, 2, 0xc400000, 0xec400000, &f_v5e, &f_v6t2, encode_arm_mcrr_mrrc, encode_arm_mcrr_mrrc},
    {"mrrc", {7, 48, 2, 2, 8}, 2, 0xc500000, 0xec500000, &f_v5e, &f_v6t2, encode_arm_mcrr_mrrc, encode_arm_mcrr_mrrc},
    // Generic coprocessor loads and stores, and the unconditional "2" forms.
    {"ldc", {7, 8, 69}, 2, 0xc100000, 0xec100000, &f_v1, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"ldcl", {7, 8, 69}, 4, 0xc500000, 0xec500000, &f_v1, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"stc", {7, 8, 69}, 2, 0xc000000, 0xec000000, &f_v1, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"stcl", {7, 8, 69}, 4, 0xc400000, 0xec400000, &f_v1, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"ldc2", {7, 8, 69}, 1, 0xc100000, 0xfc100000, &f_v5, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"ldc2l", {7, 8, 69}, 1, 0xc500000, 0xfc500000, &f_v5, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"stc2", {7, 8, 69}, 1, 0xc000000, 0xfc000000, &f_v5, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"stc2l", {7, 8, 69}, 1, 0xc400000, 0xfc400000, &f_v5, &f_v6t2, encode_arm_ldc_stc, encode_arm_ldc_stc},
    {"cdp2", {7, 48, 8, 8, 8, 89}, 1, 0xe000000, 0xfe000000, &f_v5, &f_v6t2, encode_arm_coprocessor_cdp, encode_arm_coprocessor_cdp},
    {"mcr2", {7, 47, 1, 8, 8, 89}, 1, 0xe000010, 0xfe000010, &f_v5, &f_v6t2, encode_arm_coprocessor_mcr, encode_arm_coprocessor_mcr},
    {"mrc2", {7, 47, 1, 8, 8, 89}, 1, 0xe100010, 0xfe100010, &f_v5, &f_v6t2, encode_arm_coprocessor_mcr, encode_arm_coprocessor_mcr},
    {"mcrr2", {7, 48, 2, 2, 8}, 1, 0xc400000, 0xfc400000, &f_v6, &f_v6t2, encode_arm_mcrr_mrrc, encode_arm_mcrr_mrrc},
    {"mrrc2", {7, 48, 2, 2, 8}, 1, 0xc500000, 0xfc500000, &f_v6, &f_v6t2, encode_arm_mcrr_mrrc, encode_arm_mcrr_mrrc},
    // FPA: status and control transfers, loads and stores.
    {"wfs", {2}, 2, 0xe200110, 0xee200110, &f_fpa_v1, &f_fpa_v1, encode_arm_cp_rd, encode_arm_cp_rd},
    {"rfs", {2}, 2, 0xe300110, 0xee300110, &f_fpa_v1, &f_fpa_v1, encode_arm_cp_rd, encode_arm_cp_rd},
    {"wfc", {2}, 2, 0xe400110, 0xee400110, &f_fpa_v1, &f_fpa_v1, encode_arm_cp_rd, encode_arm_cp_rd},
    {"rfc", {2}, 2, 0xe500110, 0xee500110, &f_fpa_v1, &f_fpa_v1, encode_arm_cp_rd, encode_arm_cp_rd},
    FPA_ROW("ldfs", FPA_LOAD_STORE, 6, 0xc100100, encode_arm_cp_load_store_rd),
    FPA_ROW("ldfd", FPA_LOAD_STORE, 6, 0xc108100, encode_arm_cp_load_store_rd),
    FPA_ROW("ldfe", FPA_LOAD_STORE, 6, 0xc500100, encode_arm_cp_load_store_rd),
    FPA_ROW("ldfp", FPA_LOAD_STORE, 6, 0xc508100, encode_arm_cp_load_store_rd),
    FPA_ROW("stfs", FPA_LOAD_STORE, 6, 0xc000100, encode_arm_cp_load_store_rd),
    FPA_ROW("stfd", FPA_LOAD_STORE, 6, 0xc008100, encode_arm_cp_load_store_rd),
    FPA_ROW("stfe", FPA_LOAD_STORE, 6, 0xc400100, encode_arm_cp_load_store_rd),
    FPA_ROW("stfp", FPA_LOAD_STORE, 6, 0xc408100, encode_arm_cp_load_store_rd),
    // FPA monadic operations: Fd, Fm or a constant.
    FPA_OPERATION("mvf", FPA_MONADIC, 0xe008100, encode_arm_cp_rd_rm),
    FPA_OPERATION("mnf", FPA_MONADIC, 0xe108100, encode_arm_cp_rd_rm),
    FPA_OPERATION("abs", FPA_MONADIC, 0xe208100, encode_arm_cp_rd_rm),
    FPA_OPERATION("rnd", FPA_MONADIC, 0xe308100, encode_arm_cp_rd_rm),
    FPA_OPERATION("sqt", FPA_MONADIC, 0xe408100, encode_arm_cp_rd_rm),
    FPA_OPERATION("log", FPA_MONADIC, 0xe508100, encode_arm_cp_rd_rm),
    FPA_OPERATION("lgn", FPA_MONADIC, 0xe608100, encode_arm_cp_rd_rm),
    FPA_OPERATION("exp", FPA_MONADIC, 0xe708100, encode_arm_cp_rd_rm),
    FPA_OPERATION("sin", FPA_MONADIC, 0xe808100, encode_arm_cp_rd_rm),
    FPA_OPERATION("cos", FPA_MONADIC, 0xe908100, encode_arm_cp_rd_rm),
    FPA_OPERATION("tan", FPA_MONADIC, 0xea08100, encode_arm_cp_rd_rm),
    FPA_OPERATION("asn", FPA_MONADIC, 0xeb08100, encode_arm_cp_rd_rm),
    FPA_OPERATION("acs", FPA_MONADIC, 0xec08100, encode_arm_cp_rd_rm),
    FPA_OPERATION("atn", FPA_MONADIC, 0xed08100, encode_arm_cp_rd_rm),
    FPA_OPERATION("urd", FPA_MONADIC, 0xee08100, encode_arm_cp_rd_rm),
    FPA_OPERATION("nrm", FPA_MONADIC, 0xef08100, encode_arm_cp_rd_rm),
    // FPA dyadic operations: Fd, Fn, Fm or a constant.
    FPA_OPERATION("adf", FPA_DYADIC, 0xe000100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("suf", FPA_DYADIC, 0xe200100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("rsf", FPA_DYADIC, 0xe300100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("muf", FPA_DYADIC, 0xe100100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("dvf", FPA_DYADIC, 0xe400100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("rdf", FPA_DYADIC, 0xe500100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("pow", FPA_DYADIC, 0xe600100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("rpw", FPA_DYADIC, 0xe700100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("rmf", FPA_DYADIC, 0xe800100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("fml", FPA_DYADIC, 0xe900100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("fdv", FPA_DYADIC, 0xea00100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("frd", FPA_DYADIC, 0xeb00100, encode_arm_cp_rd_rn_rm),
    FPA_OPERATION("pol", FPA_DYADIC, 0xec00100, encode_arm_cp_rd_rn_rm),
    // FPA comparisons, conversions and multiple transfers.
    FPA_ROW("cmf", FPA_MONADIC, 2, 0xe90f110, encode_arm_cp_rn_rm),
    FPA_ROW("cmfe", FPA_MONADIC, 7, 0xed0f110, encode_arm_cp_rn_rm),
    FPA_ROW("cnf", FPA_MONADIC, 2, 0xeb0f110, encode_arm_cp_rn_rm),
    FPA_ROW("cnfe", FPA_MONADIC, 7, 0xef0f110, encode_arm_cp_rn_rm),
    FPA_OPERATION("flt", FPA_FLT, 0xe000110, encode_arm_cp_rn_rd),
    FPA_ROW("fix", FPA_FIX, 2, 0xe100110, encode_arm_cp_rd_rm),
    FPA_ROW("fixp", FPA_FIX, 6, 0xe100130, encode_arm_cp_rd_rm),
    FPA_ROW("fixm", FPA_FIX, 6, 0xe100150, encode_arm_cp_rd_rm),
    FPA_ROW("fixz", FPA_FIX, 6, 0xe100170, encode_arm_cp_rd_rm),
    FPA_ROW("fixsp", FPA_FIX, 6, 0xe100130, encode_arm_cp_rd_rm),
    FPA_ROW("fixsm", FPA_FIX, 6, 0xe100150, encode_arm_cp_rd_rm),
    FPA_ROW("fixsz", FPA_FIX, 6, 0xe100170, encode_arm_cp_rd_rm),
    FPA_ROW("fixdp", FPA_FIX, 6, 0xe1001b0, encode_arm_cp_rd_rm),
    FPA_ROW("fixdm", FPA_FIX, 6, 0xe1001d0, encode_arm_cp_rd_rm),
    FPA_ROW("fixdz", FPA_FIX, 6, 0xe1001f0, encode_arm_cp_rd_rm),
    FPA_ROW("fixep", FPA_FIX, 6, 0xe180130, encode_arm_cp_rd_rm),
    FPA_ROW("fixem", FPA_FIX, 6, 0xe180150, encode_arm_cp_rd_rm),
    FPA_ROW("fixez", FPA_FIX, 6, 0xe180170, encode_arm_cp_rd_rm),
    {"lfm", {9, 60, 69}, 2, 0xc100200, 0xec100200, &f_fpa_v2, &f_fpa_v2, encode_arm_fpa_ldmstm, encode_arm_fpa_ldmstm},
    {"lfmfd", {9, 60, 69}, 6, 0xc900200, 0xec900200, &f_fpa_v2, &f_fpa_v2, encode_arm_fpa_ldmstm, encode_arm_fpa_ldmstm},
    {"lfmea", {9, 60, 69}, 6, 0xd100200, 0xed100200, &f_fpa_v2, &f_fpa_v2, encode_arm_fpa_ldmstm, encode_arm_fpa_ldmstm},
    {"sfm", {9, 60, 69}, 2, 0xc000200, 0xec000200, &f_fpa_v2, &f_fpa_v2, encode_arm_fpa_ldmstm, encode_arm_fpa_ldmstm},
    {"sfmfd", {9, 60, 69}, 6, 0xd000200, 0xed000200, &f_fpa_v2, &f_fpa_v2, encode_arm_fpa_ldmstm, encode_arm_fpa_ldmstm},
    {"sfmea", {9, 60, 69}, 6, 0xc800200, 0xec800200, &f_fpa_v2, &f_fpa_v2, encode_arm_fpa_ldmstm, encode_arm_fpa_ldmstm},
    // Maverick: loads and stores, moves between core and Maverick registers.
    MAVERICK_ROW("cfldrs", (19, 69), 0xc100400, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfldrd", (20, 69), 0xc500400, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfldr32", (21, 69), 0xc100500, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfldr64", (22, 69), 0xc500500, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfstrs", (19, 69), 0xc000400, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfstrd", (20, 69), 0xc400400, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfstr32", (21, 69), 0xc000500, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfstr64", (22, 69), 0xc400500, encode_arm_cp_load_store_rd),
    MAVERICK_ROW("cfmvsr", (19, 2), 0xe000450, encode_arm_cp_rn_rd),
    MAVERICK_ROW("cfmvrs", (2, 19), 0xe100450, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmvdlr", (20, 2), 0xe000410, encode_arm_cp_rn_rd),
    MAVERICK_ROW("cfmvrdl", (2, 20), 0xe100410, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmvdhr", (20, 2), 0xe000430, encode_arm_cp_rn_rd),
    MAVERICK_ROW("cfmvrdh", (2, 20), 0xe100430, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv64lr", (22, 2), 0xe000510, encode_arm_cp_rn_rd),
    MAVERICK_ROW("cfmvr64l", (2, 22), 0xe100510, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv64hr", (22, 2), 0xe000530, encode_arm_cp_rn_rd),
    MAVERICK_ROW("cfmvr64h", (2, 22), 0xe100530, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmval32", (23, 21), 0xe200440, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv32al", (21, 23), 0xe100440, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmvam32", (23, 21), 0xe200460, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv32am", (21, 23), 0xe100460, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmvah32", (23, 21), 0xe200480, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv32ah", (21, 23), 0xe100480, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmva32", (23, 21), 0xe2004a0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv32a", (21, 23), 0xe1004a0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmva64", (23, 22), 0xe2004c0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmv64a", (22, 23), 0xe1004c0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfmvsc32", (24, 22), 0xe2004e0, encode_arm_cfmvsc32),
    MAVERICK_ROW("cfmv32sc", (22, 24), 0xe1004e0, encode_arm_cp_rd),
    // Maverick: copies and conversions.
    MAVERICK_ROW("cfcpys", (19, 19), 0xe000400, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcpyd", (20, 20), 0xe000420, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvtsd", (20, 19), 0xe000460, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvtds", (19, 20), 0xe000440, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvt32s", (19, 21), 0xe000480, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvt32d", (20, 21), 0xe0004a0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvt64s", (19, 22), 0xe0004c0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvt64d", (20, 22), 0xe0004e0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvts32", (21, 19), 0xe100580, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfcvtd32", (21, 20), 0xe1005a0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cftruncs32", (21, 19), 0xe1005c0, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cftruncd32", (21, 20), 0xe1005e0, encode_arm_cp_rd_rn),
    // Maverick: shifts, comparisons and arithmetic.
    MAVERICK_ROW("cfrshl32", (21, 21, 2), 0xe000550, encode_arm_cfrshl),
    MAVERICK_ROW("cfrshl64", (22, 22, 2), 0xe000570, encode_arm_cfrshl),
    MAVERICK_ROW("cfsh32", (21, 21, 56), 0xe000500, encode_arm_cfsh),
    MAVERICK_ROW("cfsh64", (22, 22, 56), 0xe200500, encode_arm_cfsh),
    MAVERICK_ROW("cfcmps", (1, 19, 19), 0xe100490, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfcmpd", (1, 20, 20), 0xe1004b0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfcmp32", (1, 21, 21), 0xe100590, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfcmp64", (1, 22, 22), 0xe1005b0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfabss", (19, 19), 0xe300400, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfabsd", (20, 20), 0xe300420, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfnegs", (19, 19), 0xe300440, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfnegd", (20, 20), 0xe300460, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfadds", (19, 19, 19), 0xe300480, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfaddd", (20, 20, 20), 0xe3004a0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfsubs", (19, 19, 19), 0xe3004c0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfsubd", (20, 20, 20), 0xe3004e0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmuls", (19, 19, 19), 0xe100400, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmuld", (20, 20, 20), 0xe100420, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfabs32", (21, 21), 0xe300500, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfabs64", (22, 22), 0xe300520, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfneg32", (21, 21), 0xe300540, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfneg64", (22, 22), 0xe300560, encode_arm_cp_rd_rn),
    MAVERICK_ROW("cfadd32", (21, 21, 21), 0xe300580, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfadd64", (22, 22, 22), 0xe3005a0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfsub32", (21, 21, 21), 0xe3005c0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfsub64", (22, 22, 22), 0xe3005e0, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmul32", (21, 21, 21), 0xe100500, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmul64", (22, 22, 22), 0xe100520, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmac32", (21, 21, 21), 0xe100540, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmsc32", (21, 21, 21), 0xe100560, encode_arm_cp_rd_rn_rm),
    MAVERICK_ROW("cfmadd32", (23, 21, 21, 21), 0xe000600, encode_arm_cfmadd),
    MAVERICK_ROW("cfmsub32", (23, 21, 21, 21), 0xe100600, encode_arm_cfmadd),
    MAVERICK_ROW("cfmadda32", (23, 21, 21, 21), 0xe200600, encode_arm_cfmadd),
    MAVERICK_ROW("cfmsuba32", (23, 21, 21, 21), 0xe300600, encode_arm_cfmadd),
    // XScale accumulator (acc0): multiply-accumulate and transfers.
    {"mia", {28, 2, 2}, 2, 0xe200010, 0x0, &f_xscale, nullptr, encode_arm_mia, nullptr},
    {"miaph", {28, 2, 2}, 2, 0xe280010, 0x0, &f_xscale, nullptr, encode_arm_mia, nullptr},
    {"miabb", {28, 2, 2}, 2, 0xe2c0010, 0x0, &f_xscale, nullptr, encode_arm_mia, nullptr},
    {"miabt", {28, 2, 2}, 2, 0xe2d0010, 0x0, &f_xscale, nullptr, encode_arm_mia, nullptr},
    {"miatb", {28, 2, 2}, 2, 0xe2e0010, 0x0, &f_xscale, nullptr, encode_arm_mia, nullptr},
    {"miatt", {28, 2, 2}, 2, 0xe2f0010, 0x0, &f_xscale, nullptr, encode_arm_mia, nullptr},
    {"mar", {28, 2, 2}, 2, 0xc400000, 0x0, &f_xscale, nullptr, encode_arm_mar, nullptr},
    {"mra", {2, 2, 28}, 2, 0xc500000, 0x0, &f_xscale, nullptr, encode_arm_mra, nullptr},
    // iWMMXt: transfers, then the SIMD operations in name order.
    WMMX_ROW("tandcb", (1), 0xe13f130, encode_arm_tandc_torc),
    WMMX_ROW("tandch", (1), 0xe53f130, encode_arm_tandc_torc),
    WMMX_ROW("tandcw", (1), 0xe93f130, encode_arm_tandc_torc),
    WMMX_ROW("tbcstb", (25, 2), 0xe400010, encode_arm_cp_rn_rd),
    WMMX_ROW("tbcsth", (25, 2), 0xe400050, encode_arm_cp_rn_rd),
    WMMX_ROW("tbcstw", (25, 2), 0xe400090, encode_arm_cp_rn_rd),
    WMMX_ROW("textrcb", (1, 47), 0xe130170, encode_arm_textrc),
    WMMX_ROW("textrch", (1, 47), 0xe530170, encode_arm_textrc),
    WMMX_ROW("textrcw", (1, 47), 0xe930170, encode_arm_textrc),
    WMMX_ROW("textrmub", (2, 25, 47), 0xe100070, encode_arm_textrm),
    WMMX_ROW("textrmuh", (2, 25, 47), 0xe500070, encode_arm_textrm),
    WMMX_ROW("textrmuw", (2, 25, 47), 0xe900070, encode_arm_textrm),
    WMMX_ROW("textrmsb", (2, 25, 47), 0xe100078, encode_arm_textrm),
    WMMX_ROW("textrmsh", (2, 25, 47), 0xe500078, encode_arm_textrm),
    WMMX_ROW("textrmsw", (2, 25, 47), 0xe900078, encode_arm_textrm),
    WMMX_ROW("tinsrb", (25, 2, 47), 0xe600010, encode_arm_tinsr),
    WMMX_ROW("tinsrh", (25, 2, 47), 0xe600050, encode_arm_tinsr),
    WMMX_ROW("tinsrw", (25, 2, 47), 0xe600090, encode_arm_tinsr),
    WMMX_ROW("tmcr", (26, 2), 0xe000110, encode_arm_cp_rn_rd),
    WMMX_ROW("tmcrr", (25, 2, 2), 0xc400000, encode_arm_rm_rd_rn),
    WMMX_ROW("tmia", (25, 2, 2), 0xe200010, encode_arm_tmia),
    WMMX_ROW("tmiaph", (25, 2, 2), 0xe280010, encode_arm_tmia),
    WMMX_ROW("tmiabb", (25, 2, 2), 0xe2c0010, encode_arm_tmia),
    WMMX_ROW("tmiabt", (25, 2, 2), 0xe2d0010, encode_arm_tmia),
    WMMX_ROW("tmiatb", (25, 2, 2), 0xe2e0010, encode_arm_tmia),
    WMMX_ROW("tmiatt", (25, 2, 2), 0xe2f0010, encode_arm_tmia),
    WMMX_ROW("tmovmskb", (2, 25), 0xe100030, encode_arm_cp_rd_rn),
    WMMX_ROW("tmovmskh", (2, 25), 0xe500030, encode_arm_cp_rd_rn),
    WMMX_ROW("tmovmskw", (2, 25), 0xe900030, encode_arm_cp_rd_rn),
    WMMX_ROW("tmrc", (2, 26), 0xe100110, encode_arm_cp_rd_rn),
    WMMX_ROW("tmrrc", (2, 2, 25), 0xc500000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("torcb", (1), 0xe13f150, encode_arm_tandc_torc),
    WMMX_ROW("torch", (1), 0xe53f150, encode_arm_tandc_torc),
    WMMX_ROW("torcw", (1), 0xe93f150, encode_arm_tandc_torc),
    WMMX_ROW("waccb", (25, 25), 0xe0001c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wacch", (25, 25), 0xe4001c0, encode_arm_cp_rd_rn),
    WMMX_ROW("waccw", (25, 25), 0xe8001c0, encode_arm_cp_rd_rn),
    WMMX_ROW("waddbss", WR3, 0xe300180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddb", WR3, 0xe000180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddbus", WR3, 0xe100180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddhss", WR3, 0xe700180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddh", WR3, 0xe400180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddhus", WR3, 0xe500180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddwss", WR3, 0xeb00180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddw", WR3, 0xe800180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waddwus", WR3, 0xe900180, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("waligni", (25, 25, 25, 47), 0xe000020, encode_arm_waligni),
    WMMX_ROW("walignr0", WR3, 0xe800020, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("walignr1", WR3, 0xe900020, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("walignr2", WR3, 0xea00020, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("walignr3", WR3, 0xeb00020, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wand", WR3, 0xe200000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wandn", WR3, 0xe300000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wavg2b", WR3, 0xe800000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wavg2br", WR3, 0xe900000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wavg2h", WR3, 0xec00000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wavg2hr", WR3, 0xed00000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpeqb", WR3, 0xe000060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpeqh", WR3, 0xe400060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpeqw", WR3, 0xe800060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpgtub", WR3, 0xe100060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpgtuh", WR3, 0xe500060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpgtuw", WR3, 0xe900060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpgtsb", WR3, 0xe300060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpgtsh", WR3, 0xe700060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wcmpgtsw", WR3, 0xeb00060, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wldrb", (25, 69), 0xc100000, encode_arm_wldst_bh),
    WMMX_ROW("wldrh", (25, 69), 0xc500000, encode_arm_wldst_bh),
    WMMX_ROW("wldrw", (87, 69), 0xc100100, encode_arm_wldst_w),
    WMMX_ROW("wldrd", (25, 69), 0xc500100, encode_arm_wldst_d),
    WMMX_ROW("wmacs", WR3, 0xe600100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmacsz", WR3, 0xe700100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmacu", WR3, 0xe400100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmacuz", WR3, 0xe500100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmadds", WR3, 0xea00100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaddu", WR3, 0xe800100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaxsb", WR3, 0xe200160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaxsh", WR3, 0xe600160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaxsw", WR3, 0xea00160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaxub", WR3, 0xe000160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaxuh", WR3, 0xe400160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmaxuw", WR3, 0xe800160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wminsb", WR3, 0xe300160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wminsh", WR3, 0xe700160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wminsw", WR3, 0xeb00160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wminub", WR3, 0xe100160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wminuh", WR3, 0xe500160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wminuw", WR3, 0xe900160, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmov", (25, 25), 0xe000000, encode_arm_wmov),
    WMMX_ROW("wmulsm", WR3, 0xe300100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmulsl", WR3, 0xe200100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmulum", WR3, 0xe100100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wmulul", WR3, 0xe000100, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wor", WR3, 0xe000000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wpackhss", WR3, 0xe700080, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wpackhus", WR3, 0xe500080, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wpackwss", WR3, 0xeb00080, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wpackwus", WR3, 0xe900080, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wpackdss", WR3, 0xef00080, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wpackdus", WR3, 0xed00080, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wrorh", (25, 25, 45), 0xe700040, encode_arm_wshift),
    WMMX_ROW("wrorhg", (25, 25, 27), 0xe700148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wrorw", (25, 25, 45), 0xeb00040, encode_arm_wshift),
    WMMX_ROW("wrorwg", (25, 25, 27), 0xeb00148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wrord", (25, 25, 45), 0xef00040, encode_arm_wshift),
    WMMX_ROW("wrordg", (25, 25, 27), 0xef00148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsadb", WR3, 0xe000120, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsadbz", WR3, 0xe100120, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsadh", WR3, 0xe400120, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsadhz", WR3, 0xe500120, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wshufh", (25, 25, 59), 0xe0001e0, encode_arm_wshufh),
    WMMX_ROW("wsllh", (25, 25, 45), 0xe500040, encode_arm_wshift),
    WMMX_ROW("wsllhg", (25, 25, 27), 0xe500148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsllw", (25, 25, 45), 0xe900040, encode_arm_wshift),
    WMMX_ROW("wsllwg", (25, 25, 27), 0xe900148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wslld", (25, 25, 45), 0xed00040, encode_arm_wshift),
    WMMX_ROW("wslldg", (25, 25, 27), 0xed00148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsrah", (25, 25, 45), 0xe400040, encode_arm_wshift),
    WMMX_ROW("wsrahg", (25, 25, 27), 0xe400148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsraw", (25, 25, 45), 0xe800040, encode_arm_wshift),
    WMMX_ROW("wsrawg", (25, 25, 27), 0xe800148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsrad", (25, 25, 45), 0xec00040, encode_arm_wshift),
    WMMX_ROW("wsradg", (25, 25, 27), 0xec00148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsrlh", (25, 25, 45), 0xe600040, encode_arm_wshift),
    WMMX_ROW("wsrlhg", (25, 25, 27), 0xe600148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsrlw", (25, 25, 45), 0xea00040, encode_arm_wshift),
    WMMX_ROW("wsrlwg", (25, 25, 27), 0xea00148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsrld", (25, 25, 45), 0xee00040, encode_arm_wshift),
    WMMX_ROW("wsrldg", (25, 25, 27), 0xee00148, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wstrb", (25, 69), 0xc000000, encode_arm_wldst_bh),
    WMMX_ROW("wstrh", (25, 69), 0xc400000, encode_arm_wldst_bh),
    WMMX_ROW("wstrw", (87, 69), 0xc000100, encode_arm_wldst_w),
    WMMX_ROW("wstrd", (25, 69), 0xc400100, encode_arm_wldst_d),
    WMMX_ROW("wsubbss", WR3, 0xe3001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubb", WR3, 0xe0001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubbus", WR3, 0xe1001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubhss", WR3, 0xe7001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubh", WR3, 0xe4001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubhus", WR3, 0xe5001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubwss", WR3, 0xeb001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubw", WR3, 0xe8001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wsubwus", WR3, 0xe9001a0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wunpckehub", (25, 25), 0xe0000c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckehuh", (25, 25), 0xe4000c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckehuw", (25, 25), 0xe8000c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckehsb", (25, 25), 0xe2000c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckehsh", (25, 25), 0xe6000c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckehsw", (25, 25), 0xea000c0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckihb", WR3, 0xe1000c0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wunpckihh", WR3, 0xe5000c0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wunpckihw", WR3, 0xe9000c0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wunpckelub", (25, 25), 0xe0000e0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckeluh", (25, 25), 0xe4000e0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckeluw", (25, 25), 0xe8000e0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckelsb", (25, 25), 0xe2000e0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckelsh", (25, 25), 0xe6000e0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckelsw", (25, 25), 0xea000e0, encode_arm_cp_rd_rn),
    WMMX_ROW("wunpckilb", WR3, 0xe1000e0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wunpckilh", WR3, 0xe5000e0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wunpckilw", WR3, 0xe9000e0, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wxor", WR3, 0xe100000, encode_arm_cp_rd_rn_rm),
    WMMX_ROW("wzero", (25), 0xe300000, encode_arm_wzero),
    WMMX2_ROW("torvscb", (1), 0xe12f190, encode_arm_tandc_torc),
    WMMX2_ROW("torvsch", (1), 0xe52f190, encode_arm_tandc_torc),
    WMMX2_ROW("torvscw", (1), 0xe92f190, encode_arm_tandc_torc),
    // iWMMXt2 additions.
    WMMX2_ROW("wabsb", (25, 25), 0xe2001c0, encode_arm_cp_rd_rn),
    WMMX2_ROW("wabsh", (25, 25), 0xe6001c0, encode_arm_cp_rd_rn),
    WMMX2_ROW("wabsw", (25, 25), 0xea001c0, encode_arm_cp_rd_rn),
    WMMX2_ROW("wabsdiffb", WR3, 0xe1001c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wabsdiffh", WR3, 0xe5001c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wabsdiffw", WR3, 0xe9001c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("waddbhusl", WR3, 0xe2001a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("waddbhusm", WR3, 0xe6001a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("waddhc", WR3, 0xe600180, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("waddwc", WR3, 0xea00180, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("waddsubhx", WR3, 0xea001a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wavg4", WR3, 0xe400000, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wavg4r", WR3, 0xe500000, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmaddsn", WR3, 0xee00100, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmaddsx", WR3, 0xeb00100, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmaddun", WR3, 0xec00100, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmaddux", WR3, 0xe900100, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmerge", (25, 25, 25, 47), 0xe000080, encode_arm_wmerge),
    WMMX2_ROW("wmiabb", WR3, 0xe0000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiabt", WR3, 0xe1000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiatb", WR3, 0xe2000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiatt", WR3, 0xe3000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiabbn", WR3, 0xe4000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiabtn", WR3, 0xe5000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiatbn", WR3, 0xe6000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiattn", WR3, 0xe7000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawbb", WR3, 0xe800120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawbt", WR3, 0xe900120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawtb", WR3, 0xea00120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawtt", WR3, 0xeb00120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawbbn", WR3, 0xec00120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawbtn", WR3, 0xed00120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawtbn", WR3, 0xee00120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmiawttn", WR3, 0xef00120, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulsmr", WR3, 0xef00100, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulumr", WR3, 0xed00100, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulwumr", WR3, 0xec000c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulwsmr", WR3, 0xee000c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulwum", WR3, 0xed000c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulwsm", WR3, 0xef000c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wmulwl", WR3, 0xeb000c0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiabb", WR3, 0xe8000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiabt", WR3, 0xe9000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiatb", WR3, 0xea000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiatt", WR3, 0xeb000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiabbn", WR3, 0xec000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiabtn", WR3, 0xed000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiatbn", WR3, 0xee000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmiattn", WR3, 0xef000a0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmulm", WR3, 0xe100080, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmulmr", WR3, 0xe300080, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmulwm", WR3, 0xec000e0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wqmulwmr", WR3, 0xee000e0, encode_arm_cp_rd_rn_rm),
    WMMX2_ROW("wsubaddhx", WR3, 0xed001c0, encode_arm_cp_rd_rn_rm),
    {"adrl", {1, 70}, 2, 0x28f0000, 0x0, &f_v1, nullptr, encode_arm_adrl, nullptr},
    {"sadd16", {1, 1, 1}, 2, 0x6100f10, 0xfa90f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"sasx", {1, 1, 1}, 2, 0x6100f30, 0xfaa0f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"saddsubx", {1, 1, 1}, 2, 0x6100f30, 0xfaa0f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"ssax", {1, 1, 1}, 2, 0x6100f50, 0xfae0f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"ssubaddx", {1, 1, 1}, 2, 0x6100f50, 0xfae0f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"ssub16", {1, 1, 1}, 2, 0x6100f70, 0xfad0f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"sadd8", {1, 1, 1}, 2, 0x6100f90, 0xfa80f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"ssub8", {1, 1, 1}, 2, 0x6100ff0, 0xfac0f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qadd16", {1, 1, 1}, 2, 0x6200f10, 0xfa90f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qasx", {1, 1, 1}, 2, 0x6200f30, 0xfaa0f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qaddsubx", {1, 1, 1}, 2, 0x6200f30, 0xfaa0f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qsax", {1, 1, 1}, 2, 0x6200f50, 0xfae0f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qsubaddx", {1, 1, 1}, 2, 0x6200f50, 0xfae0f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qsub16", {1, 1, 1}, 2, 0x6200f70, 0xfad0f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qadd8", {1, 1, 1}, 2, 0x6200f90, 0xfa80f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"qsub8", {1, 1, 1}, 2, 0x6200ff0, 0xfac0f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shadd16", {1, 1, 1}, 2, 0x6300f10, 0xfa90f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shasx", {1, 1, 1}, 2, 0x6300f30, 0xfaa0f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shaddsubx", {1, 1, 1}, 2, 0x6300f30, 0xfaa0f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shsax", {1, 1, 1}, 2, 0x6300f50, 0xfae0f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shsubaddx", {1, 1, 1}, 2, 0x6300f50, 0xfae0f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shsub16", {1, 1, 1}, 2, 0x6300f70, 0xfad0f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shadd8", {1, 1, 1}, 2, 0x6300f90, 0xfa80f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"shsub8", {1, 1, 1}, 2, 0x6300ff0, 0xfac0f020, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uadd16", {1, 1, 1}, 2, 0x6500f10, 0xfa90f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uasx", {1, 1, 1}, 2, 0x6500f30, 0xfaa0f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uaddsubx", {1, 1, 1}, 2, 0x6500f30, 0xfaa0f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"usax", {1, 1, 1}, 2, 0x6500f50, 0xfae0f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"usubaddx", {1, 1, 1}, 2, 0x6500f50, 0xfae0f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"usub16", {1, 1, 1}, 2, 0x6500f70, 0xfad0f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uadd8", {1, 1, 1}, 2, 0x6500f90, 0xfa80f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"usub8", {1, 1, 1}, 2, 0x6500ff0, 0xfac0f040, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqadd16", {1, 1, 1}, 2, 0x6600f10, 0xfa90f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqasx", {1, 1, 1}, 2, 0x6600f30, 0xfaa0f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqaddsubx", {1, 1, 1}, 2, 0x6600f30, 0xfaa0f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqsax", {1, 1, 1}, 2, 0x6600f50, 0xfae0f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqsubaddx", {1, 1, 1}, 2, 0x6600f50, 0xfae0f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqsub16", {1, 1, 1}, 2, 0x6600f70, 0xfad0f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqadd8", {1, 1, 1}, 2, 0x6600f90, 0xfa80f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uqsub8", {1, 1, 1}, 2, 0x6600ff0, 0xfac0f050, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhadd16", {1, 1, 1}, 2, 0x6700f10, 0xfa90f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhasx", {1, 1, 1}, 2, 0x6700f30, 0xfaa0f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhaddsubx", {1, 1, 1}, 2, 0x6700f30, 0xfaa0f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhsax", {1, 1, 1}, 2, 0x6700f50, 0xfae0f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhsubaddx", {1, 1, 1}, 2, 0x6700f50, 0xfae0f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhsub16", {1, 1, 1}, 2, 0x6700f70, 0xfad0f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhadd8", {1, 1, 1}, 2, 0x6700f90, 0xfa80f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
    {"uhsub8", {1, 1, 1}, 2, 0x6700ff0, 0xfac0f060, &f_v6, &f_dsp_thumb, encode_arm_rd_rm_rn, thumb_encode_rd_rn_rm},
};

// Taken from the array size, so it follows when rows are added. The count is larger than the
// number of lines in the table, because one macro use can make four, twelve or eighteen rows.
const unsigned arm_opcode_count = sizeof arm_opcode_table / sizeof arm_opcode_table[0];

// The mnemonic index, built by the compiler: chained buckets of row numbers
// (plus one; 0 ends a chain) keyed by the spelling's FNV-1a hash.  Rows are
// appended at the tail of their chain and a spelling already present is not
// entered again, so the first row of a spelling is the one found.
namespace {
// A power of two, so the remainder is simply the low twelve bits of the hash. The value may be
// changed without touching anything else, since building and lookup both use this constant; a
// smaller one only lengthens the chains.
constexpr unsigned opcode_bucket_count = 4096;
// Needed as an array bound in the index below, which has one link slot per row.
constexpr unsigned opcode_rows = sizeof arm_opcode_table / sizeof arm_opcode_table[0];
// Links store the row number plus one, so the largest stored value equals opcode_rows and has to
// fit in uint16_t. Without this check the cast in build_opcode_index would silently cut off the
// high bits and chains would lead to wrong rows.
static_assert(opcode_rows < 65535, "row numbers are 16 bits");

// Takes an explicit length so that a lookup can hash part of a longer text, while the index hashes
// whole names. Both sides must use this one function: a change applied to only one of them would
// make every lookup search the wrong bucket. An empty range returns the starting value.
constexpr uint32_t mnemonic_hash(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
  // would change the upper bits of h. The unsigned multiplication wraps by definition. For "b" the
  // result is 0xe70c2de5, and its low twelve bits, 0xde5, select bucket 3557.
  for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 16777619u;
  return h;
}

// A counting loop instead of strlen, which the standard does not declare constexpr; the index has
// to be computable by the compiler. The string must end in a zero byte.
constexpr size_t mnemonic_length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Compares two zero-terminated names in a form usable during compilation. The lookup cannot use
// it, because there the name comes with a length.
constexpr bool same_spelling(const char* a, const char* b) {
  size_t i = 0;
  // Stops at the first difference or at the end of a. Since a[i] is not zero and equals b[i]
  // whenever the loop goes on, b has not ended either, so neither string is read past its
  // terminator.
  for (; a[i] && a[i] == b[i]; ++i) {
  }
  // True only when both strings ended together. For "rfe" and "rfeia" the loop stops at index 3
  // with 0 against 'i', so a prefix does not count as equal.
  return a[i] == b[i];
}

// A hash table without pointers, so it can be a compile-time constant. Every link is a row number
// plus one, which leaves 0 free to mean "nothing here"; a zero-filled object is thus a valid empty
// index.
struct opcode_index_table {
  // The first row of each bucket's chain. A zero entry means no spelling hashes there, and the
  // lookup ends at once.
  uint16_t head[opcode_bucket_count];
  // Indexed by row, not by bucket: next[r] continues the chain after row r. One array serves all
  // chains because a row belongs to at most one.
  uint16_t next[opcode_rows];
};

// Goes through the table once and hangs each row at the end of its bucket's chain. It runs inside
// the compiler, so it is limited to what constant evaluation permits, and its work grows with the
// number of rows and the length of their names.
constexpr opcode_index_table build_opcode_index() {
  // The empty braces zero both arrays. The walk below depends on it, as it recognises the end of a
  // chain by a zero link.
  opcode_index_table x{};
  // Ascending order gives earlier rows precedence: when a spelling is met again its first row is
  // already in the chain.
  for (unsigned row = 0; row < opcode_rows; ++row) {
    const char* name = arm_opcode_table[row].mnemonic;
    // link points at the slot that would have to be written, not at a row. Starting with the
    // bucket head and moving on to next entries lets an empty bucket and the end of a chain be
    // handled by the same store.
    uint16_t* link = &x.head[mnemonic_hash(name, mnemonic_length(name)) % opcode_bucket_count];
    bool present = false;
    // Ends at an empty slot, which is where a new row goes, or as soon as the spelling has been
    // found.
    while (*link && !present) {
      // The subtraction undoes the plus one in the stored link. Names in one chain may differ,
      // since different hashes can share a bucket, so the text itself has to be compared.
      present = same_spelling(arm_opcode_table[*link - 1].mnemonic, name);
      // The step is taken even after a match, so link may then rest on an empty slot. That is why
      // the flag, and not the contents of *link, must decide whether to store.
      link = &x.next[*link - 1];
    }
    // Writes the row number plus one: row 0, "and", is stored as 1, since 0 would read as an empty
    // slot. A repeated spelling is left out, and its next entry stays 0 and is never reached.
    if (!present) *link = (uint16_t)(row + 1);
  }
  return x;
}

// Being constexpr, this forces the whole index to be computed during compilation and lets it be
// placed in read-only data. It is ready before any code runs, so even a static initialiser
// elsewhere can look up a mnemonic. A much larger table could reach a compiler's limit on constant
// evaluation.
constexpr opcode_index_table opcode_index = build_opcode_index();
}  // namespace

// Finds the row whose mnemonic is exactly the first length characters of name. The text need not
// end there, so a caller can try a part of a longer word without copying it. The result points
// into the constant table and stays valid for the whole run; it is null when no row has that
// spelling. Letter case counts, as the characters are compared unchanged.
const arm_opcode_entry* arm_opcode_find(const char* name, size_t length) {
  uint32_t h = mnemonic_hash(name, length);
  // i is a row number plus one, so the loop ends on 0 and both array accesses subtract one. Only
  // rows from a single bucket are visited.
  for (unsigned i = opcode_index.head[h % opcode_bucket_count]; i; i = opcode_index.next[i - 1]) {
    const char* m = arm_opcode_table[i - 1].mnemonic;
    // The first-character test drops most strangers in a bucket before memcmp is called. The final
    // test requires the mnemonic to end where the name does: with "ldr" and length 3, the row
    // "ldrb" has 'b' at index 3 and is passed over. It has to come last, since a full match of the
    // first length characters is what shows that index to lie within the mnemonic.
    if (m[0] == name[0] && memcmp(m, name, length) == 0 && m[length] == 0) return &arm_opcode_table[i - 1];
  }
  // Reached when the bucket is empty or its chain holds other spellings. A name with a condition
  // added, such as "addeq", also ends here, because conditions are not part of the stored names
  // except in the rows made by LONG_MUL_CONDITIONS and a few mnemonics like vseleq.
  return nullptr;
}
