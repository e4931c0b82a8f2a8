// The instruction table: one row per mnemonic spelling, read by the
// operand parser and the encoders.  Each row is a fact of the ARM
// architecture: operand codes, where a condition may be written, the base
// encodings for ARM and Thumb state and the features that enable them.
#include "arm-backend.h"

// Maps ARM assembly mnemonics to the data and encoder needed to assemble them. Each row of the
// constant table points at shared feature sets and at an encoder declared here, and supplies a
// base value for each instruction set. The encoders take no parameters and return nothing, so the
// chosen row, the parsed operands and the finished instruction have to travel through state held
// outside the call. For many core rows the base is a real opcode with its operand fields still
// empty; for other rows it is zero or a small selector that means something only to that row's
// encoder.
void encode_arm_adr();
void encode_arm_b();
// The base leaves the low four bits clear for the barrier option, and the next nibble picks the
// barrier in both instruction sets: 4 for dsb, 5 for dmb, 6 for isb. With the option ish (11), dmb
// becomes 0xf57ff05b in ARM state; the leading 0xf is not in the row, whose ARM base starts at
// 0x57ff050.
void encode_arm_barrier();
// The bases differ from bfi only in the source register field, which is preset to 15: the low
// nibble of 0x7c0001f in ARM and bits 16 to 19 of 0xf36f0000 in Thumb. A bfi with source register
// 15 would therefore be read as a bfc.
void encode_arm_bfc();
// The instruction stores the lowest and highest bit of the field, while the source line gives the
// lowest bit and a width. For "bfi r0, r1, #8, #4" the highest bit is 8 + 4 - 1 = 11, which gives
// 0xe7cb0411.
void encode_arm_bfi();
// Unlike bfi, the extract instructions store the width minus one rather than the highest bit, so
// the two conversions must not be shared. "ubfx r0, r1, #8, #4" stores 3 and 8, giving 0xe7e30451.
// Signed and unsigned forms differ in bit 22 in ARM and bit 23 in Thumb.
void encode_arm_bfx();
void encode_arm_bl();
// The bases in the row are the register forms. A branch to a label has a separate encoding, which
// cannot be reached by filling fields into 0x12fff30, so the kind of operand has to be known
// before the base is used.
void encode_arm_blx();
// Serves bx and bxj, whose Thumb bases differ in size: 0x4700 is a halfword with the register in
// bits 3 to 6, while 0xf3c08f00 is a full word with it in bits 16 to 19. One placement rule cannot
// cover both.
void encode_arm_bx();
// Comparisons exist only to set flags, so bit 20 is already part of the base and "cmp" and "cmps"
// share 0x1500000. The spellings ending in p put 15 in the otherwise unused destination field, as
// in 0x150f000, and have no Thumb feature set.
void encode_arm_compare();
void encode_arm_cps();
// Bits 21 and 22 hold the operand size (0 byte, 1 halfword, 2 word) and 0x200 selects the second
// polynomial: crc32cw is 0x1000040 + 0x400000 + 0x200 = 0x1400240. The Thumb base is zero in these
// rows although Thumb is enabled, so the Thumb opcode cannot come from that column.
void encode_arm_crc();
// The ARM base is the operation number shifted left by 21, plus 0x100000 when flags are set. For
// example add is 4, giving 0x800000, and adds is 0x900000. Numbers 8 to 11 are absent from this
// group because they are the comparisons.
void encode_arm_data_processing();
// The ARM bases equal those of the matching add forms with 15 in bits 16 to 19: sxtb is 0x6af0070
// and sxtab is 0x6a00070. Register 15 there means that nothing is added, so an add form cannot
// name it as its addend.
void encode_arm_extend();
void encode_arm_extend_add();
// In ARM state the immediate is split around fixed bits, the upper twelve bits at bit 8 and the
// lower four at bit 0: "bkpt #0x1234" is 0xe1212374. The Thumb halfwords have far less room, eight
// bits for udf and bkpt and six for hlt, so the permitted range depends on the instruction as well
// as the state.
void encode_arm_imm16_split();
// The low nibble in the row is the mask for a condition whose lowest bit is one: a set bit stands
// for "then", a clear bit for "else", and the lowest set bit ends the block. For an even condition
// the bits above that end marker must be inverted. So "itt ne" is 0xbf1c, taken straight from
// 0xbf0c, but "itt eq" is 0xbf04.
void encode_arm_it();
// Several spellings share one base, because the stack names describe the stack and not the
// direction of transfer. The same suffix therefore maps differently for loads and stores: stmea
// equals stmia (0x8800000), but ldmea equals ldmdb (0x9100000).
void encode_arm_ldm();
// Only the word form in Thumb state has room for an address offset, in the low byte of 0xe8500f00.
// The ARM forms and the Thumb byte and halfword forms accept a plain base register.
void encode_arm_ldrex();
void encode_arm_ldrexd();
// Bit 20 marks a load and bit 22 a byte access, so str is 0x4000000, ldr 0x4100000 and ldrb
// 0x4500000. The Thumb base is zero, which leaves the choice between narrow and wide forms to code
// outside this table.
void encode_arm_ldst();
// Bit 20 does not tell a load from a store in the ARM bases here: it is clear in both, and 0xd0
// against 0xf0 makes the difference. In the Thumb bases, 0xe8500000 and 0xe8400000, bit 20 does
// mark the load.
void encode_arm_ldst_double();
// ldsh and ldsb are alternative spellings with the same bases as ldrsh and ldrsb, so a change to
// one row must be made to its twin.
void encode_arm_ldst_half();
// These are the ordinary transfers with 0x200000 added: ldr 0x4100000 becomes ldrt 0x4300000. In a
// post-indexed ARM transfer that bit requests user-level access instead of write-back, so a
// pre-indexed address cannot be expressed.
void encode_arm_ldstt();
void encode_arm_long_mul();
void encode_arm_mla();
void encode_arm_move();
// The 16-bit value is split in ARM state, its top four bits at bit 16 and the other twelve at bit
// 0: "movt r0, #0x1234" is 0xe3410234. movw clears the upper half of the register and movt keeps
// the lower half, so a pair that builds a 32-bit constant needs movw first.
void encode_arm_movw();
void encode_arm_mrs();
void encode_arm_msr();
void encode_arm_mul();
// The ARM base is rsb (0x600000) with the immediate bit 0x2000000 added and a zero constant, so
// "neg r0, r1" becomes "rsb r0, r1, #0", or 0xe2610000.
void encode_arm_neg();
// Used by rows with an empty operand list, whose bases have no operand fields left to fill. fmstat
// is one of them: it is vmrs (0xef00a10) with the system register field set to 1 and the
// destination set to 15, giving 0xef1fa10.
void encode_arm_noargs();
// The ARM base 0x1a00000 is "mov r0, r0", which runs on every ARM core, unlike the dedicated hint
// encoding. The row still carries an operand code, so it does not share the encoder of the other
// hint instructions.
void encode_arm_nop();
void encode_arm_pkh();
void encode_arm_pld();
// Base register and write-back are already in the ARM bases. push is stmdb (0x9000000) plus
// 0x200000 for write-back plus 13 << 16 for sp, which makes 0x92d0000; only the register list is
// missing.
void encode_arm_push_pop();
// The Thumb bases mix halfwords such as 0xba00 (rev) with full words such as 0xfab0f080 (clz). The
// wide forms need the source register twice, in bits 0 to 3 and again in bits 16 to 19.
void encode_arm_rd_rm();
// The saturating instructions place their sources the other way round: the first goes in the low
// nibble and the second in bits 16 to 19. "qadd r0, r1, r2" is 0xe1020051. The order matters for
// qsub and the doubling forms, where swapped sources change the result.
void encode_arm_rd_rm_rn_swapped();
void encode_arm_rd_rn_rm();
// An accumulator number of 15 means that there is none: smmla is 0x7500010 and smmul is the same
// word with 0xf000 added. Register 15 as the fourth operand would therefore silently select the
// plain multiply.
void encode_arm_rd_rn_rm_ra();
// The ARM base equals that of ror (0x1a00060), because a rotate with a zero amount field is
// defined as rrx. A "ror #0" therefore cannot be encoded as a rotate.
void encode_arm_rrx();
// The two rows use different codes for the saturation position because the ranges differ: ssat
// takes 1 to 32 and stores the value minus one, usat takes 0 to 31 and stores it unchanged. A
// position of 16 is stored as 15 for ssat and as 16 for usat.
void encode_arm_sat();
void encode_arm_setend();
// A shift is a mov with the shift type in bits 5 and 6: lsl adds 0, lsr 0x20, asr 0x40 and ror
// 0x60. The amount field has five bits, so lsr and asr by 32 are stored as zero.
void encode_arm_shift();
void encode_arm_strex();
void encode_arm_strexd();
void encode_arm_svc();
void encode_arm_swp();
// The bases of these rows are selectors from 0 to 7, equal in both columns, and not opcode bits.
// Renumbering a row means changing the encoder with it.
void encode_neon_logic();
// The selector packs two facts: 0x10 marks a load and the low nibble is the structure size minus
// one. vld3 is 0x12 and vst3 is 0x2.
void encode_neon_ldst();
void encode_neon_vdup();
// Takes a selector from 0 to 12 in place of an opcode. The numbers are private to this encoder: 1
// is vsub here but vneg for encode_vfp_two.
void encode_vfp_arith();
void encode_vfp_cvt();
void encode_vfp_ldm();
void encode_vfp_ldst();
void encode_vfp_two();
void encode_vfp_vmov();
void encode_vfp_vmrs();
void encode_vfp_vmsr();

// Each set has three words: most architecture flags go in the first, one in the second, and
// coprocessor flags in the third. The rows keep pointers to these objects, so they must last as
// long as the table, and editing one set changes every row that shares it.
static const arm_feature_set f_v1 = {FEAT_V1,0,0};
static const arm_feature_set f_v4t = {FEAT_V4T,0,0};
static const arm_feature_set f_v4 = {FEAT_V4,0,0};
static const arm_feature_set f_v2s = {FEAT_V2S,0,0};
static const arm_feature_set f_v3 = {FEAT_V3,0,0};
static const arm_feature_set f_v3m = {FEAT_V3M,0,0};
// Two flags share one word here because bx in ARM state exists both on v4T cores and on v5 cores
// without Thumb. Its Thumb form is tied to f_v4t alone.
static const arm_feature_set f_v4t_v5 = {FEAT_V4T | FEAT_V5,0,0};
static const arm_feature_set f_v5 = {FEAT_V5,0,0};
static const arm_feature_set f_v5t = {FEAT_V5T,0,0};
static const arm_feature_set f_v5j = {FEAT_V5J,0,0};
static const arm_feature_set f_v5e = {FEAT_V5E,0,0};
static const arm_feature_set f_v5exp = {FEAT_V5EXP,0,0};
static const arm_feature_set f_v6 = {FEAT_V6,0,0};
static const arm_feature_set f_v6k = {FEAT_V6K,0,0};
// The only flag set is FEAT_NOT_M. It guards the Thumb forms of ldrexd and strexd, which M-profile
// cores lack, while their ARM forms use f_v6k.
static const arm_feature_set f_v6k_not_m = {FEAT_NOT_M,0,0};
static const arm_feature_set f_v6t2 = {FEAT_V6T2,0,0};
// The flag sits in the second word, unlike its neighbours, so code that compares only the first
// word would see an empty set.
static const arm_feature_set f_v6t2_v8m = {0,FEAT_V6T2_V8M,0};
static const arm_feature_set f_v7 = {FEAT_V7,0,0};
static const arm_feature_set f_v8 = {FEAT_V8,0,0};
static const arm_feature_set f_mp = {FEAT_MP,0,0};
static const arm_feature_set f_barrier = {FEAT_BARRIER,0,0};
static const arm_feature_set f_thumb_msr = {FEAT_THUMB_MSR,0,0};
static const arm_feature_set f_dsp_thumb = {FEAT_DSP_THUMB,0,0};
// Divide has a separate set per instruction state, since some cores offer sdiv and udiv in Thumb
// only. Using one set for both columns would accept the ARM form on those cores.
static const arm_feature_set f_div_arm = {FEAT_DIV_ARM,0,0};
static const arm_feature_set f_div_thumb = {FEAT_DIV_THUMB,0,0};
static const arm_feature_set f_os = {FEAT_OS,0,0};
// From here on the flags belong in the third word, and the rows using these sets name the same set
// for ARM and Thumb.
static const arm_feature_set f_crc = {0,0,COP_CRC};
static const arm_feature_set f_vfp_v1xd = {0,0,COP_VFP_V1XD};
static const arm_feature_set f_vfp_fma = {0,0,COP_VFP_FMA};
static const arm_feature_set f_neon_v1 = {0,0,COP_NEON_V1};

// Columns run: spelling, operand codes, condition placement, ARM base, Thumb base, ARM features,
// Thumb features and two encoder pointers. A null Thumb feature pointer marks a form without a
// Thumb version, as in swp. A zero Thumb base does not: "and" has one and is still enabled by
// f_v4t. Nor does a null last encoder, which the core rows carry even where Thumb is enabled; the
// VFP and Neon rows name their encoder twice. Rows are grouped by family, not sorted, so a binary
// search by name would fail.
const arm_opcode_entry arm_opcode_table[] = {
    {"and", {1, 95, 64}, 2, 0x0, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"ands", {1, 95, 64}, 4, 0x100000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"eor", {1, 95, 64}, 2, 0x200000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"eors", {1, 95, 64}, 4, 0x300000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"sub", {1, 95, 65}, 2, 0x400000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"subs", {1, 95, 65}, 4, 0x500000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"rsb", {1, 95, 64}, 2, 0x600000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"rsbs", {1, 95, 64}, 4, 0x700000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"add", {1, 95, 65}, 2, 0x800000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"adds", {1, 95, 65}, 4, 0x900000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"adc", {1, 95, 64}, 2, 0xa00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"adcs", {1, 95, 64}, 4, 0xb00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"sbc", {1, 95, 64}, 2, 0xc00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"sbcs", {1, 95, 64}, 4, 0xd00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"rsc", {1, 95, 64}, 2, 0xe00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"rscs", {1, 95, 64}, 4, 0xf00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"orr", {1, 95, 64}, 2, 0x1800000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"orrs", {1, 95, 64}, 4, 0x1900000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"bic", {1, 95, 64}, 2, 0x1c00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"bics", {1, 95, 64}, 4, 0x1d00000, 0x0, &f_v1, &f_v4t, encode_arm_data_processing, nullptr},
    {"tst", {1, 64}, 2, 0x1100000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"tsts", {1, 64}, 5, 0x1100000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"tstp", {1, 64}, 6, 0x110f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"teq", {1, 64}, 2, 0x1300000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"teqs", {1, 64}, 5, 0x1300000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"teqp", {1, 64}, 6, 0x130f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"cmp", {1, 64}, 2, 0x1500000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"cmps", {1, 64}, 5, 0x1500000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"cmpp", {1, 64}, 6, 0x150f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"cmn", {1, 64}, 2, 0x1700000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"cmns", {1, 64}, 5, 0x1700000, 0x0, &f_v1, &f_v4t, encode_arm_compare, nullptr},
    {"cmnp", {1, 64}, 6, 0x170f000, 0x0, &f_v1, nullptr, encode_arm_compare, nullptr},
    {"mov", {1, 64}, 2, 0x1a00000, 0x0, &f_v1, &f_v4t, encode_arm_move, nullptr},
    {"movs", {1, 64}, 4, 0x1b00000, 0x0, &f_v1, &f_v4t, encode_arm_move, nullptr},
    {"mvn", {1, 64}, 2, 0x1e00000, 0x0, &f_v1, &f_v4t, encode_arm_move, nullptr},
    {"mvns", {1, 64}, 4, 0x1f00000, 0x0, &f_v1, &f_v4t, encode_arm_move, nullptr},
    {"cpy", {1, 1}, 2, 0x1a00000, 0x4600, &f_v6, &f_v6, encode_arm_rd_rm, nullptr},
    {"lsl", {1, 95, 85}, 2, 0x1a00000, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"lsls", {1, 95, 85}, 4, 0x1b00000, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"lsr", {1, 95, 85}, 2, 0x1a00020, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"lsrs", {1, 95, 85}, 4, 0x1b00020, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"asr", {1, 95, 85}, 2, 0x1a00040, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"asrs", {1, 95, 85}, 4, 0x1b00040, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"ror", {1, 95, 85}, 2, 0x1a00060, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"rors", {1, 95, 85}, 4, 0x1b00060, 0x0, &f_v1, &f_v4t, encode_arm_shift, nullptr},
    {"rrx", {1, 1}, 2, 0x1a00060, 0xea4f0030, &f_v1, &f_v6t2, encode_arm_rrx, nullptr},
    {"rrxs", {1, 1}, 2, 0x1b00060, 0xea5f0030, &f_v1, &f_v6t2, encode_arm_rrx, nullptr},
    {"neg", {1, 1}, 2, 0x2600000, 0x0, &f_v1, &f_v4t, encode_arm_neg, nullptr},
    {"negs", {1, 1}, 4, 0x2700000, 0x0, &f_v1, &f_v4t, encode_arm_neg, nullptr},
    {"ldr", {1, 67}, 2, 0x4100000, 0x0, &f_v1, &f_v4t, encode_arm_ldst, nullptr},
    {"ldrb", {0x30002, 66}, 4, 0x4500000, 0x0, &f_v1, &f_v4t, encode_arm_ldst, nullptr},
    {"str", {0x20001, 67}, 2, 0x4000000, 0x0, &f_v1, &f_v4t, encode_arm_ldst, nullptr},
    {"strb", {0x30002, 66}, 4, 0x4400000, 0x0, &f_v1, &f_v4t, encode_arm_ldst, nullptr},
    {"ldrt", {0x30002, 66}, 4, 0x4300000, 0xf8500e00, &f_v1, &f_v6t2, encode_arm_ldstt, nullptr},
    {"ldrbt", {0x30002, 66}, 4, 0x4700000, 0xf8100e00, &f_v1, &f_v6t2, encode_arm_ldstt, nullptr},
    {"strt", {0x30001, 66}, 4, 0x4200000, 0xf8400e00, &f_v1, &f_v6t2, encode_arm_ldstt, nullptr},
    {"strbt", {0x30002, 66}, 4, 0x4600000, 0xf8000e00, &f_v1, &f_v6t2, encode_arm_ldstt, nullptr},
    {"ldrh", {0x30002, 68}, 4, 0x1000b0, 0x0, &f_v4, &f_v4t, encode_arm_ldst_half, nullptr},
    {"strh", {0x30002, 68}, 4, 0xb0, 0x0, &f_v4, &f_v4t, encode_arm_ldst_half, nullptr},
    {"ldrsh", {0x30002, 68}, 4, 0x1000f0, 0x0, &f_v4, &f_v4t, encode_arm_ldst_half, nullptr},
    {"ldrsb", {0x30002, 68}, 4, 0x1000d0, 0x0, &f_v4, &f_v4t, encode_arm_ldst_half, nullptr},
    {"ldsh", {0x30002, 68}, 4, 0x1000f0, 0x0, &f_v4, &f_v4t, encode_arm_ldst_half, nullptr},
    {"ldsb", {0x30002, 68}, 4, 0x1000d0, 0x0, &f_v4, &f_v4t, encode_arm_ldst_half, nullptr},
    {"ldrd", {0x30002, 0x610060, 68}, 4, 0xd0, 0xe8500000, &f_v5e, &f_v6t2, encode_arm_ldst_double, nullptr},
    {"strd", {0x30002, 0x610060, 68}, 4, 0xf0, 0xe8400000, &f_v5e, &f_v6t2, encode_arm_ldst_double, nullptr},
    {"ldrex", {0x30002, 4}, 2, 0x1900f9f, 0xe8500f00, &f_v6, &f_v6t2_v8m, encode_arm_ldrex, nullptr},
    {"strex", {0x30002, 0x30002, 4}, 2, 0x1800f90, 0xe8400000, &f_v6, &f_v6t2_v8m, encode_arm_strex, nullptr},
    {"ldrexb", {0x30002, 4}, 2, 0x1d00f9f, 0xe8d00f4f, &f_v6k, &f_v6t2_v8m, encode_arm_ldrex, nullptr},
    {"ldrexh", {0x30002, 4}, 2, 0x1f00f9f, 0xe8d00f5f, &f_v6k, &f_v6t2_v8m, encode_arm_ldrex, nullptr},
    {"strexb", {0x30002, 0x30002, 4}, 2, 0x1c00f90, 0xe8c00f40, &f_v6k, &f_v6t2_v8m, encode_arm_strex, nullptr},
    {"strexh", {0x30002, 0x30002, 4}, 2, 0x1e00f90, 0xe8c00f50, &f_v6k, &f_v6t2_v8m, encode_arm_strex, nullptr},
    {"ldrexd", {0x30002, 0x610060, 4}, 2, 0x1b00f9f, 0xe8d0007f, &f_v6k, &f_v6k_not_m, encode_arm_ldrexd, nullptr},
    {"strexd", {0x30002, 0x30002, 0x610060, 4}, 2, 0x1a00f90, 0xe8c00070, &f_v6k, &f_v6k_not_m, encode_arm_strexd, nullptr},
    {"clrex", {}, 1, 0x57ff01f, 0xf3bf8f2f, &f_v6k, &f_v6t2_v8m, encode_arm_noargs, nullptr},
    {"stm", {6, 29}, 2, 0x8800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmia", {6, 29}, 4, 0x8800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmea", {6, 29}, 4, 0x8800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldm", {6, 29}, 2, 0x8900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmia", {6, 29}, 4, 0x8900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmfd", {6, 29}, 4, 0x8900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmdb", {6, 29}, 4, 0x9000000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmfd", {6, 29}, 4, 0x9000000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmdb", {6, 29}, 4, 0x9100000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmea", {6, 29}, 4, 0x9100000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmib", {6, 29}, 4, 0x9800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmfa", {6, 29}, 4, 0x9800000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmda", {6, 29}, 4, 0x8000000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"stmed", {6, 29}, 4, 0x8000000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmib", {6, 29}, 4, 0x9900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmed", {6, 29}, 4, 0x9900000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmda", {6, 29}, 4, 0x8100000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"ldmfa", {6, 29}, 4, 0x8100000, 0x0, &f_v1, &f_v4t, encode_arm_ldm, nullptr},
    {"push", {29}, 2, 0x92d0000, 0x0, &f_v1, &f_v4t, encode_arm_push_pop, nullptr},
    {"pop", {29}, 2, 0x8bd0000, 0x0, &f_v1, &f_v4t, encode_arm_push_pop, nullptr},
    {"swp", {2, 2, 4}, 2, 0x1000090, 0x0, &f_v2s, nullptr, encode_arm_swp, nullptr},
    {"swpb", {2, 2, 4}, 2, 0x1400090, 0x0, &f_v2s, nullptr, encode_arm_swp, nullptr},
    {"b", {72}, 2, 0xa000000, 0x0, &f_v1, &f_v4t, encode_arm_b, nullptr},
    {"bl", {72}, 2, 0xb000000, 0xf000f800, &f_v1, &f_v4t, encode_arm_bl, nullptr},
    {"bx", {1}, 2, 0x12fff10, 0x4700, &f_v4t_v5, &f_v4t, encode_arm_bx, nullptr},
    {"blx", {84}, 2, 0x12fff30, 0x4780, &f_v5, &f_v5t, encode_arm_blx, nullptr},
    {"bxj", {2}, 2, 0x12fff20, 0xf3c08f00, &f_v5j, &f_v6t2, encode_arm_bx, nullptr},
    {"adr", {1, 70}, 2, 0x28f0000, 0x0, &f_v1, &f_v4t, encode_arm_adr, nullptr},
    {"nop", {94}, 2, 0x1a00000, 0x0, &f_v1, &f_v4t, encode_arm_nop, nullptr},
    {"udf", {93}, 1, 0x7f000f0, 0xde00, &f_v1, &f_v4t, encode_arm_imm16_split, nullptr},
    {"bkpt", {93}, 0, 0x1200070, 0xbe00, &f_v5, &f_v5t, encode_arm_imm16_split, nullptr},
    {"hlt", {93}, 0, 0x1000070, 0xba80, &f_v8, &f_v8, encode_arm_imm16_split, nullptr},
    {"swi", {71}, 2, 0xf000000, 0xdf00, &f_v1, &f_os, encode_arm_svc, nullptr},
    {"svc", {71}, 2, 0xf000000, 0xdf00, &f_v1, &f_os, encode_arm_svc, nullptr},
    {"mul", {2, 2, 96}, 2, 0x90, 0x0, &f_v1, &f_v4t, encode_arm_mul, nullptr},
    {"muls", {2, 2, 96}, 4, 0x100090, 0x0, &f_v1, &f_v4t, encode_arm_mul, nullptr},
    {"mla", {2, 2, 2, 2}, 2, 0x200090, 0xfb000000, &f_v1, &f_v6t2, encode_arm_mla, nullptr},
    {"mlas", {2, 2, 2, 2}, 4, 0x300090, 0x0, &f_v1, nullptr, encode_arm_mla, nullptr},
    {"mls", {2, 2, 2, 2}, 2, 0x600090, 0xfb000010, &f_v6t2, &f_v6t2, encode_arm_mla, nullptr},
    {"umull", {2, 2, 2, 2}, 2, 0x800090, 0x0, &f_v3m, &f_v6t2, encode_arm_long_mul, nullptr},
    {"umulls", {2, 2, 2, 2}, 8, 0x900090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"umlal", {2, 2, 2, 2}, 2, 0xa00090, 0x0, &f_v3m, &f_v6t2, encode_arm_long_mul, nullptr},
    {"umlals", {2, 2, 2, 2}, 8, 0xb00090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"smull", {2, 2, 2, 2}, 2, 0xc00090, 0x0, &f_v3m, &f_v6t2, encode_arm_long_mul, nullptr},
    {"smulls", {2, 2, 2, 2}, 8, 0xd00090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"smlal", {2, 2, 2, 2}, 2, 0xe00090, 0x0, &f_v3m, &f_v6t2, encode_arm_long_mul, nullptr},
    {"smlals", {2, 2, 2, 2}, 8, 0xf00090, 0x0, &f_v3m, nullptr, encode_arm_long_mul, nullptr},
    {"umaal", {2, 2, 2, 2}, 2, 0x400090, 0xfbe00060, &f_v6, &f_dsp_thumb, encode_arm_long_mul, nullptr},
    {"smmul", {2, 2, 2}, 2, 0x750f010, 0xfb50f000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, nullptr},
    {"smmulr", {2, 2, 2}, 2, 0x750f030, 0xfb50f010, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm, nullptr},
    {"smmla", {2, 2, 2, 2}, 2, 0x7500010, 0xfb500000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, nullptr},
    {"smmls", {2, 2, 2, 2}, 2, 0x75000d0, 0xfb600000, &f_v6, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, nullptr},
    {"smulbb", {2, 2, 2}, 2, 0x1600080, 0xfb10f000, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, nullptr},
    {"smlabb", {2, 2, 2, 2}, 2, 0x1000080, 0xfb100000, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, nullptr},
    {"smultb", {2, 2, 2}, 2, 0x16000a0, 0xfb10f020, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, nullptr},
    {"smlatb", {2, 2, 2, 2}, 2, 0x10000a0, 0xfb100020, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, nullptr},
    {"smulbt", {2, 2, 2}, 2, 0x16000c0, 0xfb10f010, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, nullptr},
    {"smlabt", {2, 2, 2, 2}, 2, 0x10000c0, 0xfb100010, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, nullptr},
    {"smultt", {2, 2, 2}, 2, 0x16000e0, 0xfb10f030, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm, nullptr},
    {"smlatt", {2, 2, 2, 2}, 2, 0x10000e0, 0xfb100030, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rn_rm_ra, nullptr},
    {"sdiv", {2, 2, 2}, 2, 0x710f010, 0xfb90f0f0, &f_div_arm, &f_div_thumb, encode_arm_rd_rn_rm, nullptr},
    {"udiv", {2, 2, 2}, 2, 0x730f010, 0xfbb0f0f0, &f_div_arm, &f_div_thumb, encode_arm_rd_rn_rm, nullptr},
    {"qadd", {2, 2, 2}, 2, 0x1000050, 0xfa80f080, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, nullptr},
    {"qsub", {2, 2, 2}, 2, 0x1200050, 0xfa80f0a0, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, nullptr},
    {"qdadd", {2, 2, 2}, 2, 0x1400050, 0xfa80f090, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, nullptr},
    {"qdsub", {2, 2, 2}, 2, 0x1600050, 0xfa80f0b0, &f_v5exp, &f_dsp_thumb, encode_arm_rd_rm_rn_swapped, nullptr},
    {"clz", {2, 2}, 2, 0x16f0f10, 0xfab0f080, &f_v5, &f_v6t2, encode_arm_rd_rm, nullptr},
    {"rev", {2, 2}, 2, 0x6bf0f30, 0xba00, &f_v6, &f_v6, encode_arm_rd_rm, nullptr},
    {"rev16", {2, 2}, 2, 0x6bf0fb0, 0xba40, &f_v6, &f_v6, encode_arm_rd_rm, nullptr},
    {"revsh", {2, 2}, 2, 0x6ff0fb0, 0xbac0, &f_v6, &f_v6, encode_arm_rd_rm, nullptr},
    {"rbit", {2, 2}, 2, 0x6ff0f30, 0xfa90f0a0, &f_v6t2, &f_v6t2, encode_arm_rd_rm, nullptr},
    {"sxth", {2, 2, 106}, 2, 0x6bf0070, 0xb200, &f_v6, &f_v6, encode_arm_extend, nullptr},
    {"uxth", {2, 2, 106}, 2, 0x6ff0070, 0xb280, &f_v6, &f_v6, encode_arm_extend, nullptr},
    {"sxtb", {2, 2, 106}, 2, 0x6af0070, 0xb240, &f_v6, &f_v6, encode_arm_extend, nullptr},
    {"uxtb", {2, 2, 106}, 2, 0x6ef0070, 0xb2c0, &f_v6, &f_v6, encode_arm_extend, nullptr},
    {"sxtb16", {2, 2, 106}, 2, 0x68f0070, 0xfa2ff080, &f_v6, &f_v6, encode_arm_extend, nullptr},
    {"uxtb16", {2, 2, 106}, 2, 0x6cf0070, 0xfa3ff080, &f_v6, &f_v6, encode_arm_extend, nullptr},
    {"sxtah", {2, 2, 2, 106}, 2, 0x6b00070, 0xfa00f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, nullptr},
    {"sxtab", {2, 2, 2, 106}, 2, 0x6a00070, 0xfa40f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, nullptr},
    {"sxtab16", {2, 2, 2, 106}, 2, 0x6800070, 0xfa20f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, nullptr},
    {"uxtah", {2, 2, 2, 106}, 2, 0x6f00070, 0xfa10f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, nullptr},
    {"uxtab", {2, 2, 2, 106}, 2, 0x6e00070, 0xfa50f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, nullptr},
    {"uxtab16", {2, 2, 2, 106}, 2, 0x6c00070, 0xfa30f080, &f_v6, &f_dsp_thumb, encode_arm_extend_add, nullptr},
    {"bfc", {2, 51, 53}, 2, 0x7c0001f, 0xf36f0000, &f_v6t2, &f_v6t2, encode_arm_bfc, nullptr},
    {"bfi", {2, 83, 51, 53}, 2, 0x7c00010, 0xf3600000, &f_v6t2, &f_v6t2, encode_arm_bfi, nullptr},
    {"sbfx", {2, 2, 51, 53}, 2, 0x7a00050, 0xf3400000, &f_v6t2, &f_v6t2, encode_arm_bfx, nullptr},
    {"ubfx", {2, 2, 51, 53}, 2, 0x7e00050, 0xf3c00000, &f_v6t2, &f_v6t2, encode_arm_bfx, nullptr},
    {"ssat", {2, 53, 2, 105}, 2, 0x6a00010, 0xf3000000, &f_v6, &f_v6t2, encode_arm_sat, nullptr},
    {"usat", {2, 51, 2, 105}, 2, 0x6e00010, 0xf3800000, &f_v6, &f_v6t2, encode_arm_sat, nullptr},
    {"pkhbt", {2, 2, 2, 103}, 2, 0x6800010, 0xeac00000, &f_v6, &f_dsp_thumb, encode_arm_pkh, nullptr},
    {"pkhtb", {2, 2, 2, 104}, 2, 0x6800050, 0xeac00020, &f_v6, &f_dsp_thumb, encode_arm_pkh, nullptr},
    {"movw", {2, 73}, 2, 0x3000000, 0xf2400000, &f_v6t2, &f_v6t2_v8m, encode_arm_movw, nullptr},
    {"movt", {2, 73}, 2, 0x3400000, 0xf2c00000, &f_v6t2, &f_v6t2_v8m, encode_arm_movw, nullptr},
    {"mrs", {2, 79}, 2, 0x10f0000, 0xf3ef8000, &f_v3, &f_thumb_msr, encode_arm_mrs, nullptr},
    {"msr", {78, 85}, 2, 0x120f000, 0xf3808000, &f_v3, &f_thumb_msr, encode_arm_msr, nullptr},
    {"cpsie", {76, 90}, 1, 0x1080000, 0xb660, &f_v6, &f_v6, encode_arm_cps, nullptr},
    {"cpsid", {76, 90}, 1, 0x10c0000, 0xb670, &f_v6, &f_v6, encode_arm_cps, nullptr},
    {"setend", {77}, 1, 0x1010000, 0xb650, &f_v6, &f_v6, encode_arm_setend, nullptr},
    {"dmb", {107}, 1, 0x57ff050, 0xf3bf8f50, &f_barrier, &f_barrier, encode_arm_barrier, nullptr},
    {"dsb", {107}, 1, 0x57ff040, 0xf3bf8f40, &f_barrier, &f_barrier, encode_arm_barrier, nullptr},
    {"isb", {107}, 1, 0x57ff060, 0xf3bf8f60, &f_barrier, &f_barrier, encode_arm_barrier, nullptr},
    {"yield", {}, 2, 0x320f001, 0xbf10, &f_v6k, &f_v6k, encode_arm_noargs, nullptr},
    {"wfe", {}, 2, 0x320f002, 0xbf20, &f_v6k, &f_v6k, encode_arm_noargs, nullptr},
    {"wfi", {}, 2, 0x320f003, 0xbf30, &f_v6k, &f_v6k, encode_arm_noargs, nullptr},
    {"sev", {}, 2, 0x320f004, 0xbf40, &f_v6k, &f_v6k, encode_arm_noargs, nullptr},
    {"sevl", {}, 2, 0x320f005, 0xbf50, &f_v8, &f_v8, encode_arm_noargs, nullptr},
    {"pld", {66}, 1, 0x550f000, 0xf810f000, &f_v5e, &f_v6t2, encode_arm_pld, nullptr},
    {"pldw", {66}, 1, 0x510f000, 0xf830f000, &f_mp, &f_mp, encode_arm_pld, nullptr},
    {"pli", {66}, 1, 0x450f000, 0xf910f000, &f_v7, &f_v7, encode_arm_pld, nullptr},
    {"it", {80}, 0, 0xbf08, 0xbf08, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itt", {80}, 0, 0xbf0c, 0xbf0c, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"ite", {80}, 0, 0xbf04, 0xbf04, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"ittt", {80}, 0, 0xbf0e, 0xbf0e, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itet", {80}, 0, 0xbf06, 0xbf06, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itte", {80}, 0, 0xbf0a, 0xbf0a, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itee", {80}, 0, 0xbf02, 0xbf02, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itttt", {80}, 0, 0xbf0f, 0xbf0f, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itett", {80}, 0, 0xbf07, 0xbf07, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"ittet", {80}, 0, 0xbf0b, 0xbf0b, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"iteet", {80}, 0, 0xbf03, 0xbf03, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"ittte", {80}, 0, 0xbf0d, 0xbf0d, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"itete", {80}, 0, 0xbf05, 0xbf05, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"ittee", {80}, 0, 0xbf09, 0xbf09, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"iteee", {80}, 0, 0xbf01, 0xbf01, &f_v1, &f_v6t2, encode_arm_it, nullptr},
    {"crc32b", {2, 2, 2}, 0, 0x1000040, 0x0, &f_crc, &f_crc, encode_arm_crc, nullptr},
    {"crc32h", {2, 2, 2}, 0, 0x1200040, 0x0, &f_crc, &f_crc, encode_arm_crc, nullptr},
    {"crc32w", {2, 2, 2}, 0, 0x1400040, 0x0, &f_crc, &f_crc, encode_arm_crc, nullptr},
    {"crc32cb", {2, 2, 2}, 0, 0x1000240, 0x0, &f_crc, &f_crc, encode_arm_crc, nullptr},
    {"crc32ch", {2, 2, 2}, 0, 0x1200240, 0x0, &f_crc, &f_crc, encode_arm_crc, nullptr},
    {"crc32cw", {2, 2, 2}, 0, 0x1400240, 0x0, &f_crc, &f_crc, encode_arm_crc, nullptr},
    {"vadd", {16, 102, 16}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vsub", {16, 102, 16}, 3, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmul", {16, 102, 16}, 3, 0x2, 0x2, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vdiv", {16, 102, 16}, 2, 0x3, 0x3, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmla", {16, 102, 16}, 3, 0x4, 0x4, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
    {"vmls", {16, 102, 16}, 3, 0x5, 0x5, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_arith, encode_vfp_arith},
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
    {"vcvt", {14, 14, 91}, 3, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_cvt, encode_vfp_cvt},
    {"vcvtr", {14, 14}, 2, 0x1, 0x1, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_cvt, encode_vfp_cvt},
    {"vmov", {42}, 2, 0x0, 0x0, &f_vfp_v1xd, &f_vfp_v1xd, encode_vfp_vmov, encode_vfp_vmov},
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
    {"vand", {15, 101, 15}, 1, 0x0, 0x0, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vbic", {15, 101, 15}, 1, 0x1, 0x1, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vorr", {15, 101, 15}, 1, 0x2, 0x2, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
    {"vorn", {15, 101, 15}, 1, 0x3, 0x3, &f_neon_v1, &f_neon_v1, encode_neon_logic, encode_neon_logic},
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
};

// The table has no terminating row, so loops over it need this count. It is computed here because
// sizeof needs the complete array, and it follows added or removed rows by itself. A
// namespace-scope const is local to its file in C++ unless an earlier extern declaration is
// visible, so other files can link to the count and the table only with such declarations in the
// header.
const unsigned arm_opcode_count = sizeof arm_opcode_table / sizeof arm_opcode_table[0];
