// ELF definitions shared by every program that handles ELF itself:
// record layouts, constants and their public values, and readers/writers
// of the records in either class and byte order.
#ifndef VELMOR_ELF_ELF_H
#define VELMOR_ELF_ELF_H

#include <cstddef>
#include <cstdint>

#include "elf/byteorder.h"

namespace elf {

// ---------------------------------------------------------------- e_ident
constexpr unsigned EI_MAG0 = 0, EI_MAG1 = 1, EI_MAG2 = 2, EI_MAG3 = 3;
// EI_CLASS and EI_DATA have to be looked at before the rest of the header is decoded: they decide
// field widths and byte order, while e_ident itself is single bytes and reads the same in any
// file.
constexpr unsigned EI_CLASS = 4, EI_DATA = 5, EI_VERSION = 6, EI_OSABI = 7,
                   EI_ABIVERSION = 8, EI_PAD = 9, EI_NIDENT = 16;
constexpr unsigned char ELFMAG0 = 0x7f, ELFMAG1 = 'E', ELFMAG2 = 'L', ELFMAG3 = 'F';
// Both valid classes are nonzero, as are both valid data encodings below, so a flag such as
// File_records::is64 has to come from a comparison with ELFCLASS64 and not from converting the
// byte to bool.
constexpr unsigned char ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2;
constexpr unsigned char ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2;
constexpr unsigned char EV_NONE = 0, EV_CURRENT = 1;

enum : unsigned char {
  // Some values carry two names (3 and 65), so a switch cannot list both as cases. Value 65 means
  // different things on different machines and needs e_machine beside it.
  ELFOSABI_NONE = 0, ELFOSABI_HPUX = 1, ELFOSABI_NETBSD = 2, ELFOSABI_ZOV = 3,
  ELFOSABI_LINUX = 3, ELFOSABI_SOLARIS = 6, ELFOSABI_AIX = 7, ELFOSABI_IRIX = 8,
  ELFOSABI_FREEBSD = 9, ELFOSABI_TRU64 = 10, ELFOSABI_MODESTO = 11,
  ELFOSABI_OPENBSD = 12, ELFOSABI_OPENVMS = 13, ELFOSABI_NSK = 14,
  ELFOSABI_AROS = 15, ELFOSABI_FENIXOS = 16, ELFOSABI_CLOUDABI = 17,
  ELFOSABI_OPENVOS = 18, ELFOSABI_C6000_ELFABI = 64, ELFOSABI_C6000_LINUX = 65,
  ELFOSABI_ARM_FDPIC = 65, ELFOSABI_ARM = 97, ELFOSABI_STANDALONE = 255,
};

// ---------------------------------------------------------------- e_type
enum : uint16_t {
  ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4,
  // The OS and processor ranges include both of their ends.
  ET_LOOS = 0xfe00, ET_HIOS = 0xfeff, ET_LOPROC = 0xff00, ET_HIPROC = 0xffff,
};

// ---------------------------------------------------------------- e_machine
enum : uint16_t {
  // The fixed 16-bit type matches Ehdr::e_machine, so a decoded field compares with these names
  // without a cast; EM_LOONGARCH (258) would not fit in a byte.
  EM_NONE = 0, EM_M32 = 1, EM_SPARC = 2, EM_386 = 3, EM_68K = 4, EM_88K = 5,
  EM_IAMCU = 6, EM_860 = 7, EM_MIPS = 8, EM_S370 = 9, EM_MIPS_RS3_LE = 10,
  EM_PARISC = 15, EM_VPP500 = 17, EM_SPARC32PLUS = 18, EM_960 = 19, EM_PPC = 20,
  EM_PPC64 = 21, EM_S390 = 22, EM_SPU = 23, EM_V800 = 36, EM_FR20 = 37,
  EM_RH32 = 38, EM_RCE = 39, EM_ARM = 40, EM_ALPHA_OLD = 41, EM_SH = 42,
  EM_SPARCV9 = 43, EM_TRICORE = 44, EM_ARC = 45, EM_H8_300 = 46,
  EM_H8_300H = 47, EM_H8S = 48, EM_H8_500 = 49, EM_IA_64 = 50, EM_MIPS_X = 51,
  EM_COLDFIRE = 52, EM_68HC12 = 53, EM_MMA = 54, EM_PCP = 55, EM_NCPU = 56,
  EM_NDR1 = 57, EM_STARCORE = 58, EM_ME16 = 59, EM_ST100 = 60, EM_TINYJ = 61,
  EM_X86_64 = 62, EM_PDSP = 63, EM_PDP10 = 64, EM_PDP11 = 65, EM_FX66 = 66,
  EM_ST9PLUS = 67, EM_ST7 = 68, EM_68HC16 = 69, EM_68HC11 = 70,
  EM_68HC08 = 71, EM_68HC05 = 72, EM_SVX = 73, EM_ST19 = 74, EM_VAX = 75,
  EM_CRIS = 76, EM_JAVELIN = 77, EM_FIREPATH = 78, EM_ZSP = 79, EM_MMIX = 80,
  EM_HUANY = 81, EM_PRISM = 82, EM_AVR = 83, EM_FR30 = 84, EM_D10V = 85,
  EM_D30V = 86, EM_V850 = 87, EM_M32R = 88, EM_MN10300 = 89, EM_MN10200 = 90,
  EM_PJ = 91, EM_OPENRISC = 92, EM_ARC_COMPACT = 93, EM_XTENSA = 94,
  EM_VIDEOCORE = 95, EM_TMM_GPP = 96, EM_NS32K = 97, EM_TPC = 98,
  EM_SNP1K = 99, EM_ST200 = 100, EM_IP2K = 101, EM_MAX = 102, EM_CR = 103,
  EM_F2MC16 = 104, EM_MSP430 = 105, EM_BLACKFIN = 106, EM_SE_C33 = 107,
  EM_SEP = 108, EM_ARCA = 109, EM_UNICORE = 110, EM_ALTERA_NIOS2 = 113,
  EM_CRX = 114, EM_XGATE = 115, EM_C166 = 116, EM_M16C = 117,
  EM_DSPIC30F = 118, EM_CE = 119, EM_M32C = 120, EM_TSK3000 = 131,
  EM_RS08 = 132, EM_SHARC = 133, EM_ECOG2 = 134, EM_SCORE = 135,
  EM_DSP24 = 136, EM_VIDEOCORE3 = 137, EM_LATTICEMICO32 = 138,
  EM_SE_C17 = 139, EM_TI_C6000 = 140, EM_TI_C2000 = 141, EM_TI_C5500 = 142,
  EM_TI_PRU = 144, EM_MMDSP_PLUS = 160, EM_CYPRESS_M8C = 161, EM_R32C = 162,
  EM_TRIMEDIA = 163, EM_QDSP6 = 164, EM_8051 = 165, EM_STXP7X = 166,
  EM_NDS32 = 167, EM_ECOG1X = 168, EM_MAXQ30 = 169, EM_XIMO16 = 170,
  EM_MANIK = 171, EM_CRAYNV2 = 172, EM_RX = 173, EM_METAG = 174,
  EM_MCST_ELBRUS = 175, EM_ECOG16 = 176, EM_CR16 = 177, EM_ETPU = 178,
  EM_SLE9X = 179, EM_L1OM = 180, EM_K1OM = 181, EM_AARCH64 = 183,
  EM_AVR32 = 185, EM_STM8 = 186, EM_TILE64 = 187, EM_TILEPRO = 188,
  EM_MICROBLAZE = 189, EM_CUDA = 190, EM_TILEGX = 191, EM_CLOUDSHIELD = 192,
  EM_COREA_1ST = 193, EM_COREA_2ND = 194, EM_ARC_COMPACT2 = 195,
  EM_OPEN8 = 196, EM_RL78 = 197, EM_VIDEOCORE5 = 198, EM_78K0R = 199,
  EM_56800EX = 200, EM_BA1 = 201, EM_BA2 = 202, EM_XCORE = 203,
  EM_MCHP_PIC = 204, EM_KM32 = 210, EM_KMX32 = 211, EM_KMX16 = 212,
  EM_KMX8 = 213, EM_KVARC = 214, EM_CDP = 215, EM_COGE = 216,
  EM_COOL = 217, EM_NORC = 218, EM_CSR_KALIMBA = 219, EM_Z80 = 220,
  EM_VISIUM = 221, EM_FT32 = 222, EM_MOXIE = 223, EM_AMDGPU = 224,
  EM_RISCV = 243, EM_LANAI = 244, EM_BPF = 247, EM_CSKY = 252,
  EM_LOONGARCH = 258,
};

// ---------------------------------------------------------------- sections
enum : uint16_t {
  // Values from SHN_LORESERVE up are markers and not places in the section table, so test for them
  // before indexing with st_shndx. SHN_XINDEX says that the real index did not fit in 16 bits: for
  // a symbol it is in the SHT_SYMTAB_SHNDX section, for e_shstrndx in sh_link of section header 0.
  SHN_UNDEF = 0, SHN_LORESERVE = 0xff00, SHN_LOPROC = 0xff00,
  SHN_HIPROC = 0xff1f, SHN_LOOS = 0xff20, SHN_HIOS = 0xff3f,
  SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2, SHN_XINDEX = 0xffff,
  SHN_HIRESERVE = 0xffff,
};

enum : uint32_t {
  SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3,
  SHT_RELA = 4, SHT_HASH = 5, SHT_DYNAMIC = 6, SHT_NOTE = 7, SHT_NOBITS = 8,
  SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11, SHT_INIT_ARRAY = 14,
  SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16, SHT_GROUP = 17,
  SHT_SYMTAB_SHNDX = 18, SHT_RELR = 19, SHT_LOOS = 0x60000000,
  SHT_ZOV_INCREMENTAL_INPUTS = 0x6fff4700,
  SHT_ZOV_ATTRIBUTES = 0x6ffffff5, SHT_ZOV_HASH = 0x6ffffff6,
  SHT_ZOV_LIBLIST = 0x6ffffff7, SHT_CHECKSUM = 0x6ffffff8,
  SHT_SUNW_move = 0x6ffffffa, SHT_SUNW_COMDAT = 0x6ffffffb,
  SHT_SUNW_syminfo = 0x6ffffffc,
  SHT_ZOV_verdef = 0x6ffffffd, SHT_ZOV_verneed = 0x6ffffffe,
  SHT_ZOV_versym = 0x6fffffff, SHT_HIOS = 0x6fffffff,
  // Types from here to SHT_HIPROC depend on e_machine: 0x70000001 is SHT_ARM_EXIDX in an ARM file
  // and SHT_X86_64_UNWIND in an x86-64 one, so a test on sh_type alone can match the wrong kind of
  // section.
  SHT_LOPROC = 0x70000000, SHT_HIPROC = 0x7fffffff,
  SHT_LOUSER = 0x80000000, SHT_HIUSER = 0xffffffff,
  // ARM
  SHT_ARM_EXIDX = 0x70000001, SHT_ARM_PREEMPTMAP = 0x70000002,
  SHT_ARM_ATTRIBUTES = 0x70000003, SHT_ARM_DEBUGOVERLAY = 0x70000004,
  SHT_ARM_OVERLAYSECTION = 0x70000005,
  // x86-64
  SHT_X86_64_UNWIND = 0x70000001,
  // MIPS
  SHT_MIPS_LIBLIST = 0x70000000, SHT_MIPS_CONFLICT = 0x70000002,
  SHT_MIPS_GPTAB = 0x70000003, SHT_MIPS_UCODE = 0x70000004,
  SHT_MIPS_DEBUG = 0x70000005, SHT_MIPS_REGINFO = 0x70000006,
  SHT_MIPS_OPTIONS = 0x7000000d, SHT_MIPS_DWARF = 0x7000001e,
  SHT_MIPS_ABIFLAGS = 0x7000002a,
};

enum : uint64_t {
  // The 64-bit type matters for masks: ~SHF_GROUP is then a 64-bit value, and and-ing it with
  // sh_flags clears one bit. Were the type 32 bits wide, the same expression would also clear the
  // upper half of the flags.
  SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4, SHF_MERGE = 0x10,
  SHF_STRINGS = 0x20, SHF_INFO_LINK = 0x40, SHF_LINK_ORDER = 0x80,
  SHF_OS_NONCONFORMING = 0x100, SHF_GROUP = 0x200, SHF_TLS = 0x400,
  SHF_COMPRESSED = 0x800, SHF_ZOV_MBIND = 0x01000000,
  // The two masks do not tell generic bits from machine bits cleanly: SHF_MIPS_NOSTRIP
  // (0x08000000) falls inside SHF_MASKOS, and 0x10000000 is SHF_X86_64_LARGE or SHF_MIPS_GPREL
  // according to e_machine.
  SHF_MASKOS = 0x0ff00000, SHF_MASKPROC = 0xf0000000,
  SHF_EXCLUDE = 0x80000000, SHF_ARM_PURECODE = 0x20000000,
  SHF_X86_64_LARGE = 0x10000000, SHF_MIPS_GPREL = 0x10000000, SHF_MIPS_NOSTRIP = 0x08000000,
};

// These are bits of the first word of an SHT_GROUP section; the words after it are the section
// indexes of the members.
constexpr uint32_t GRP_COMDAT = 0x1, GRP_MASKOS = 0x0ff00000, GRP_MASKPROC = 0xf0000000;

// Values of Chdr::ch_type. The header decodes alike for either, so check the type before passing
// the data behind it to inflate_section, which takes zlib streams.
enum : uint32_t { ELFCOMPRESS_ZLIB = 1, ELFCOMPRESS_ZSTD = 2 };

// ---------------------------------------------------------------- symbols
enum : unsigned char {
  // A binding has four bits in st_info, hence the ceiling of 15. Value 10 is both the start of the
  // OS range and STB_ZOV_UNIQUE, so a range test also catches the latter.
  STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2, STB_LOOS = 10,
  STB_ZOV_UNIQUE = 10, STB_HIOS = 12, STB_LOPROC = 13, STB_HIPROC = 15,
};
enum : unsigned char {
  // STT_ARM_TFUNC shares 13 with STT_LOPROC and has its meaning only in ARM files.
  STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3, STT_FILE = 4,
  STT_COMMON = 5, STT_TLS = 6, STT_LOOS = 10, STT_ZOV_IFUNC = 10,
  STT_HIOS = 12, STT_LOPROC = 13, STT_ARM_TFUNC = 13, STT_HIPROC = 15,
};
enum : unsigned char {
  // The numbers are not a scale of strictness: among the nonzero values the smaller one constrains
  // more, but 0 constrains least. Merging two visibilities therefore cannot be a plain minimum or
  // maximum; STV_DEFAULT has to give way to the other value first.
  STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3,
};
// The high half of st_info is the binding and the low half the type: 0x12 splits into 1
// (STB_GLOBAL) and 2 (STT_FUNC).
constexpr unsigned char elf_st_bind(unsigned char info) { return info >> 4; }
constexpr unsigned char elf_st_type(unsigned char info) { return info & 0xf; }
// Inverse of the two functions above for values up to 15. The type is masked so that it cannot
// spill into the binding, and the cast drops the bits of a binding above 15.
constexpr unsigned char elf_st_info(unsigned char bind, unsigned char type) {
  return static_cast<unsigned char>((bind << 4) | (type & 0xf));
}
// The upper six bits of st_other are dropped here but may carry machine flags, such as
// STO_MIPS_PLT (0x8) or STO_MICROMIPS (0x80). Code that changes a visibility has to keep them when
// it writes the byte back.
constexpr unsigned char elf_st_visibility(unsigned char other) { return other & 3; }

// ---------------------------------------------------------------- segments
enum : uint32_t {
  PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3, PT_NOTE = 4,
  PT_SHLIB = 5, PT_PHDR = 6, PT_TLS = 7, PT_LOOS = 0x60000000,
  PT_ZOV_EH_FRAME = 0x6474e550, PT_ZOV_STACK = 0x6474e551,
  PT_ZOV_RELRO = 0x6474e552, PT_ZOV_PROPERTY = 0x6474e553,
  PT_LOSUNW = 0x6ffffffa, PT_SUNWBSS = 0x6ffffffa, PT_SUNWSTACK = 0x6ffffffb,
  PT_SUNWDTRACE = 0x6ffffffc, PT_SUNWCAP = 0x6ffffffd, PT_HISUNW = 0x6fffffff,
  PT_HIOS = 0x6fffffff, PT_LOPROC = 0x70000000, PT_HIPROC = 0x7fffffff,
  // As with section types, these numbers are reused between machines: 0x70000001 is PT_ARM_EXIDX
  // or PT_MIPS_RTPROC, so e_machine has to be known first.
  PT_ARM_EXIDX = 0x70000001, PT_MIPS_REGINFO = 0x70000000,
  PT_MIPS_RTPROC = 0x70000001, PT_MIPS_OPTIONS = 0x70000002,
  PT_MIPS_ABIFLAGS = 0x70000003, PT_SUNW_UNWIND = 0x6464e550,
};
// The bits are in another order than the section flags: SHF_EXECINSTR is 4 but PF_X is 1, and 4
// here means readable. Segment flags have to be translated from sh_flags one by one; copying them
// would turn code into plain readable data.
enum : uint32_t { PF_X = 0x1, PF_W = 0x2, PF_R = 0x4, PF_MASKOS = 0x0ff00000, PF_MASKPROC = 0xf0000000 };

// ---------------------------------------------------------------- dynamic
enum : int64_t {
  // Signed like Dyn::d_tag, so decoded tags compare without a sign mismatch. DT_NULL ends the
  // dynamic array, and entries after the first one are not part of it.
  DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_PLTGOT = 3, DT_HASH = 4,
  DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7, DT_RELASZ = 8, DT_RELAENT = 9,
  DT_STRSZ = 10, DT_SYMENT = 11, DT_INIT = 12, DT_FINI = 13, DT_SONAME = 14,
  DT_RPATH = 15, DT_SYMBOLIC = 16, DT_REL = 17, DT_RELSZ = 18, DT_RELENT = 19,
  DT_PLTREL = 20, DT_DEBUG = 21, DT_TEXTREL = 22, DT_JMPREL = 23,
  DT_BIND_NOW = 24, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26,
  DT_INIT_ARRAYSZ = 27, DT_FINI_ARRAYSZ = 28, DT_RUNPATH = 29, DT_FLAGS = 30,
  // DT_ENCODING is not a tag of its own but marks where a rule starts, hence the value shared with
  // DT_PREINIT_ARRAY. From there up to DT_LOOS an even tag holds an address and an odd one a plain
  // value: DT_RELR (36) is an address, DT_RELRSZ (35) a size.
  DT_ENCODING = 32, DT_PREINIT_ARRAY = 32, DT_PREINIT_ARRAYSZ = 33,
  DT_SYMTAB_SHNDX = 34, DT_RELRSZ = 35, DT_RELR = 36, DT_RELRENT = 37,
  DT_LOOS = 0x6000000d, DT_HIOS = 0x6ffff000,
  DT_VALRNGLO = 0x6ffffd00, DT_ZOV_PRELINKED = 0x6ffffdf5,
  DT_ZOV_CONFLICTSZ = 0x6ffffdf6, DT_ZOV_LIBLISTSZ = 0x6ffffdf7,
  DT_CHECKSUM = 0x6ffffdf8, DT_PLTPADSZ = 0x6ffffdf9, DT_MOVEENT = 0x6ffffdfa,
  DT_MOVESZ = 0x6ffffdfb, DT_FEATURE = 0x6ffffdfc, DT_POSFLAG_1 = 0x6ffffdfd,
  DT_SYMINSZ = 0x6ffffdfe, DT_SYMINENT = 0x6ffffdff, DT_VALRNGHI = 0x6ffffdff,
  DT_ADDRRNGLO = 0x6ffffe00, DT_ZOV_HASH = 0x6ffffef5, DT_TLSDESC_PLT = 0x6ffffef6,
  DT_TLSDESC_GOT = 0x6ffffef7, DT_ZOV_CONFLICT = 0x6ffffef8,
  DT_ZOV_LIBLIST = 0x6ffffef9, DT_CONFIG = 0x6ffffefa, DT_DEPAUDIT = 0x6ffffefb,
  DT_AUDIT = 0x6ffffefc, DT_PLTPAD = 0x6ffffefd, DT_MOVETAB = 0x6ffffefe,
  DT_SYMINFO = 0x6ffffeff, DT_ADDRRNGHI = 0x6ffffeff,
  DT_VERSYM = 0x6ffffff0, DT_RELACOUNT = 0x6ffffff9, DT_RELCOUNT = 0x6ffffffa,
  DT_FLAGS_1 = 0x6ffffffb, DT_VERDEF = 0x6ffffffc, DT_VERDEFNUM = 0x6ffffffd,
  DT_VERNEED = 0x6ffffffe, DT_VERNEEDNUM = 0x6fffffff,
  DT_LOPROC = 0x70000000, DT_HIPROC = 0x7fffffff,
  DT_MIPS_RLD_VERSION = 0x70000001, DT_MIPS_FLAGS = 0x70000005,
  DT_MIPS_BASE_ADDRESS = 0x70000006, DT_MIPS_LOCAL_GOTNO = 0x7000000a,
  DT_MIPS_SYMTABNO = 0x70000011, DT_MIPS_GOTSYM = 0x70000013, DT_MIPS_RLD_MAP = 0x70000016,
  DT_MIPS_PLTGOT = 0x70000032, DT_MIPS_RLD_MAP_REL = 0x70000035,
  // These are not dynamic tags: RHF_NOTPOT is a bit in the value of DT_MIPS_FLAGS, and the STO_
  // names are st_other bits. Comparing them with d_tag would match unrelated entries, since 2 is
  // DT_PLTRELSZ and 8 is DT_RELASZ.
  RHF_NOTPOT = 2, STO_MIPS_PLT = 0x8, STO_MICROMIPS = 0x80, STO_MIPS_PIC = 0x20,
  // These three lie between DT_LOPROC and DT_HIPROC without belonging to one processor, so handle
  // them before any range test for machine tags.
  DT_AUXILIARY = 0x7ffffffd, DT_USED = 0x7ffffffe, DT_FILTER = 0x7fffffff,
};
// PowerPC: the GOT header (32-bit), the lazy-binding code and the
// loader options (64-bit).
enum : int64_t {
  // The first two share a number; whether the file is 32-bit or 64-bit PowerPC decides which one
  // it is.
  DT_PPC_GOT = 0x70000000, DT_PPC64_GLINK = 0x70000000, DT_PPC64_OPT = 0x70000003,
};

enum : uint32_t {
  // Bits of the DT_FLAGS value, not to be mixed with the DT_FLAGS_1 bits below: immediate binding
  // is 0x8 here but 0x1 there, where 0x8 is DF_1_NODELETE.
  DF_ORIGIN = 0x1, DF_SYMBOLIC = 0x2, DF_TEXTREL = 0x4, DF_BIND_NOW = 0x8,
  DF_STATIC_TLS = 0x10,
};
enum : uint32_t {
  DF_1_NOW = 0x1, DF_1_GLOBAL = 0x2, DF_1_GROUP = 0x4, DF_1_NODELETE = 0x8,
  DF_1_LOADFLTR = 0x10, DF_1_INITFIRST = 0x20, DF_1_NOOPEN = 0x40,
  DF_1_ORIGIN = 0x80, DF_1_DIRECT = 0x100, DF_1_TRANS = 0x200,
  DF_1_INTERPOSE = 0x400, DF_1_NODEFLIB = 0x800, DF_1_NODUMP = 0x1000,
  DF_1_CONFALT = 0x2000, DF_1_ENDFILTEE = 0x4000, DF_1_DISPRELDNE = 0x8000,
  DF_1_DISPRELPND = 0x10000, DF_1_NODIRECT = 0x20000, DF_1_IGNMULDEF = 0x40000,
  DF_1_NOKSYMS = 0x80000, DF_1_NOHDR = 0x100000, DF_1_EDITED = 0x200000,
  DF_1_NORELOC = 0x400000, DF_1_SYMINTPOSE = 0x800000,
  DF_1_GLOBAUDIT = 0x1000000, DF_1_SINGLETON = 0x2000000, DF_1_STUB = 0x4000000,
  DF_1_PIE = 0x8000000,
};

// ---------------------------------------------------------------- versions
enum : uint16_t {
  VER_DEF_NONE = 0, VER_DEF_CURRENT = 1, VER_NEED_NONE = 0, VER_NEED_CURRENT = 1,
  VER_FLG_BASE = 0x1, VER_FLG_WEAK = 0x2, VER_FLG_INFO = 0x4,
  VER_NDX_LOCAL = 0, VER_NDX_GLOBAL = 1, VER_NDX_LORESERVE = 0xff00,
  // A version-table entry is a 15-bit index plus a hidden bit: 0x8002 is index 2, hidden. Mask
  // with VERSYM_VERSION before looking an index up, but compare with the reserved values first,
  // because masking turns 0xff01 into 0x7f01.
  VER_NDX_ELIMINATE = 0xff01, VERSYM_HIDDEN = 0x8000, VERSYM_VERSION = 0x7fff,
};

// ---------------------------------------------------------------- notes
enum : uint32_t {
  // A note type has a meaning only together with the note's owner name: 1 is NT_ZOV_ABI_TAG under
  // one owner and NT_PRSTATUS in a core file.
  NT_ZOV_ABI_TAG = 1, NT_ZOV_HWCAP = 2, NT_ZOV_BUILD_ID = 3,
  NT_ZOV_VANTOR_VERSION = 4, NT_ZOV_PROPERTY_TYPE_0 = 5,
  NT_ZOV_BUILD_ATTRIBUTE_OPEN = 0x100, NT_ZOV_BUILD_ATTRIBUTE_FUNC = 0x101,
  // core files
  NT_PRSTATUS = 1, NT_FPREGSET = 2, NT_PRPSINFO = 3, NT_TASKSTRUCT = 4,
  NT_AUXV = 6, NT_PSTATUS = 10, NT_FPREGS = 12, NT_PSINFO = 13,
  NT_LWPSTATUS = 16, NT_LWPSINFO = 17, NT_WIN32PSTATUS = 18,
  NT_PRXFPREG = 0x46e62b7f, NT_SIGINFO = 0x53494749, NT_FILE = 0x46494c45,
  NT_ARM_VFP = 0x400, NT_ARM_TLS = 0x401, NT_ARM_HW_BREAK = 0x402,
  NT_ARM_HW_WATCH = 0x403, NT_ARM_SYSTEM_CALL = 0x404, NT_ARM_SVE = 0x405,
};

// ---------------------------------------------------------------- ARM
enum : uint32_t {
  EF_ARM_RELEXEC = 0x01, EF_ARM_HASENTRY = 0x02, EF_ARM_INTERWORK = 0x04,
  EF_ARM_APCS_26 = 0x08, EF_ARM_APCS_FLOAT = 0x10, EF_ARM_PIC = 0x20,
  EF_ARM_ALIGN8 = 0x40, EF_ARM_NEW_ABI = 0x80, EF_ARM_OLD_ABI = 0x100,
  EF_ARM_SOFT_FLOAT = 0x200, EF_ARM_VFP_FLOAT = 0x400,
  EF_ARM_MAVERICK_FLOAT = 0x800,
  // From here low bits named above get second names, and the EF_ARM_EABIMASK field decides which
  // set applies: 0x04 is EF_ARM_INTERWORK without an EABI version but can be EF_ARM_SYMSARESORTED
  // with one. For e_flags 0x05000400 the masked field is EF_ARM_EABI_VER5, so 0x400 reads as
  // EF_ARM_ABI_FLOAT_HARD.
  EF_ARM_SYMSARESORTED = 0x04, EF_ARM_DYNSYMSUSESEGIDX = 0x08,
  EF_ARM_MAPSYMSFIRST = 0x10,
  EF_ARM_LE8 = 0x00400000, EF_ARM_BE8 = 0x00800000,
  EF_ARM_ABI_FLOAT_SOFT = 0x200, EF_ARM_ABI_FLOAT_HARD = 0x400,
  EF_ARM_EABIMASK = 0xff000000,
  EF_ARM_EABI_UNKNOWN = 0x00000000, EF_ARM_EABI_VER1 = 0x01000000,
  EF_ARM_EABI_VER2 = 0x02000000, EF_ARM_EABI_VER3 = 0x03000000,
  EF_ARM_EABI_VER4 = 0x04000000, EF_ARM_EABI_VER5 = 0x05000000,
};

// ARM EABI build-attribute tags (vendor "aeabi") and Tag_CPU_arch values.
enum : int {
  Tag_CPU_raw_name = 4, Tag_CPU_name = 5, Tag_CPU_arch = 6, Tag_CPU_arch_profile = 7,
  Tag_ARM_ISA_use = 8, Tag_THUMB_ISA_use = 9, Tag_FP_arch = 10, Tag_WMMX_arch = 11,
  Tag_Advanced_SIMD_arch = 12, Tag_PCS_config = 13, Tag_ABI_PCS_R9_use = 14,
  Tag_ABI_PCS_RW_data = 15, Tag_ABI_PCS_RO_data = 16, Tag_ABI_PCS_GOT_use = 17,
  Tag_ABI_PCS_wchar_t = 18, Tag_ABI_FP_rounding = 19, Tag_ABI_FP_denormal = 20,
  Tag_ABI_FP_exceptions = 21, Tag_ABI_FP_user_exceptions = 22, Tag_ABI_FP_number_model = 23,
  Tag_ABI_align_needed = 24, Tag_ABI_align_preserved = 25, Tag_ABI_enum_size = 26,
  Tag_ABI_HardFP_use = 27, Tag_ABI_VFP_args = 28, Tag_ABI_WMMX_args = 29,
  Tag_ABI_optimization_goals = 30, Tag_ABI_FP_optimization_goals = 31, Tag_compatibility = 32,
  Tag_CPU_unaligned_access = 34, Tag_FP_HP_extension = 36, Tag_ABI_FP_16bit_format = 38,
  Tag_MPextension_use = 42, Tag_DIV_use = 44, Tag_nodefaults = 64,
  Tag_also_compatible_with = 65, Tag_T2EE_use = 66, Tag_conformance = 67,
  Tag_Virtualization_use = 68, Tag_MPextension_use_legacy = 70,
};
enum : int {
  // The numbers are identifiers and not a ranking: TAG_CPU_ARCH_V6_M (11) is above TAG_CPU_ARCH_V7
  // (10) though it is the smaller architecture, so a greater-than test does not answer what a CPU
  // can do.
  TAG_CPU_ARCH_PRE_V4 = 0, TAG_CPU_ARCH_V4 = 1, TAG_CPU_ARCH_V4T = 2, TAG_CPU_ARCH_V5T = 3,
  TAG_CPU_ARCH_V5TE = 4, TAG_CPU_ARCH_V5TEJ = 5, TAG_CPU_ARCH_V6 = 6, TAG_CPU_ARCH_V6KZ = 7,
  TAG_CPU_ARCH_V6T2 = 8, TAG_CPU_ARCH_V6K = 9, TAG_CPU_ARCH_V7 = 10, TAG_CPU_ARCH_V6_M = 11,
  TAG_CPU_ARCH_V6S_M = 12, TAG_CPU_ARCH_V7E_M = 13, TAG_CPU_ARCH_V8 = 14,
  // Has to move along when a later architecture is added above, or range checks against it will
  // reject the new value.
  MAX_TAG_CPU_ARCH = TAG_CPU_ARCH_V8,
};

// ARM relocation codes (ELF for the ARM Architecture), from their one list;
// the other families' lists stand beside it in elf/relocs/.
enum : uint32_t {
// Each entry of the list expands to one enumerator. The macro is undefined after the include so
// that the next list can define it again, and other code can expand the same list in another way.
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/arm.def"
#undef ELF_RELOC
};

// MIPS relocation codes and header flags.
enum : uint32_t {
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/mips.def"
#undef ELF_RELOC
};
enum : uint32_t {
  EF_MIPS_NOREORDER = 0x1, EF_MIPS_PIC = 0x2, EF_MIPS_CPIC = 0x4, EF_MIPS_ABI2 = 0x20,
  // EF_MIPS_ABI, EF_MIPS_MACH and EF_MIPS_ARCH are masks over whole fields, so mask first and then
  // compare for equality. EF_MIPS_ABI_EABI32 (0x3000) contains the bits of both O32 and O64, and a
  // bare bit test for O32 would accept it.
  EF_MIPS_32BITMODE = 0x100, EF_MIPS_NAN2008 = 0x400, EF_MIPS_ABI = 0x0000f000,
  EF_MIPS_ABI_O32 = 0x1000, EF_MIPS_ABI_O64 = 0x2000, EF_MIPS_ABI_EABI32 = 0x3000,
  EF_MIPS_ABI_EABI64 = 0x4000, EF_MIPS_MACH = 0x00ff0000, EF_MIPS_MICROMIPS = 0x02000000,
  EF_MIPS_ARCH_ASE_M16 = 0x04000000, EF_MIPS_ARCH_ASE = 0x0f000000, EF_MIPS_ARCH = 0xf0000000,
};
// x86-64 and i386 relocation codes, from their lists.
enum : uint32_t {
// Both lists land in one enum, so the macro has to stay defined through both includes and no name
// may occur in both. Codes may repeat, so a number alone does not tell the two machines apart.
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/x86_64.def"
#include "elf/relocs/i386.def"
#undef ELF_RELOC
};
// AArch64 relocation codes (ELF for the 64-bit ARM Architecture).
enum : uint32_t {
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/aarch64.def"
#undef ELF_RELOC
};

// ---------------------------------------------------------------- records
// Host-side images of the ELF records, wide enough for both classes.
struct Ehdr {
  unsigned char e_ident[EI_NIDENT];
  uint16_t e_type, e_machine;
  uint32_t e_version;
  uint64_t e_entry, e_phoff, e_shoff;
  uint32_t e_flags;
  // Kept as stored, escapes included: when a count does not fit, e_shnum is 0 and the real one is
  // in sh_size of section header 0, and an e_phnum of 0xffff sends the reader to sh_info of that
  // same header. Callers have to resolve these before looping.
  uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};
// The in-memory size of this and the other structs is not the size of the file record; step
// through a table with e_shentsize or Sizes. For SHT_NOBITS, sh_size counts memory and no file
// bytes stand behind sh_offset.
struct Shdr {
  uint32_t sh_name, sh_type;
  uint64_t sh_flags, sh_addr, sh_offset, sh_size;
  uint32_t sh_link, sh_info;
  uint64_t sh_addralign, sh_entsize;
};
// p_memsz may exceed p_filesz in a loaded segment; the bytes past the file part start as zero.
struct Phdr {
  uint32_t p_type, p_flags;
  uint64_t p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
};
struct Sym {
  uint32_t st_name;
  unsigned char st_info, st_other;
  uint16_t st_shndx;
  uint64_t st_value, st_size;
};
// The symbol and type are already taken out of r_info, whose split differs by class. For REL
// records the real addend sits in the bytes being relocated, so a zero here does not mean that
// there is none.
struct Rel {
  uint64_t r_offset;
  uint32_t r_sym, r_type;
  int64_t r_addend;  // 0 for REL
};
// One field serves for both the address and the plain-number reading of an entry; d_tag tells
// which it is.
struct Dyn {
  int64_t d_tag;
  uint64_t d_val;
};
// ch_size and ch_addralign describe the data once uncompressed, not the stored bytes.
struct Chdr {
  uint32_t ch_type;
  uint64_t ch_size, ch_addralign;
};

// Sizes of the file records per class.
template <int size> struct Sizes;
// Only the classes 32 and 64 are defined, so any other size fails to compile. These are the packed
// file sizes, to be used for offsets and bounds checks before a record is decoded.
template <> struct Sizes<32> {
  static constexpr unsigned ehdr = 52, shdr = 40, phdr = 32, sym = 16,
                            rel = 8, rela = 12, dyn = 8, chdr = 12, addr = 4;
};
template <> struct Sizes<64> {
  static constexpr unsigned ehdr = 64, shdr = 64, phdr = 56, sym = 24,
                            rel = 16, rela = 24, dyn = 16, chdr = 24, addr = 8;
};

// Readers and writers of the file records; p must hold the whole record.
template <int size, bool big>
struct Records {
  using E = Endian<big>;
  using S = Sizes<size>;
  static uint64_t addr(const unsigned char* p) {
    if constexpr (size == 32) return E::r32(p); else return E::r64(p);
  }
  // In 32-bit files the upper half is dropped without notice: 0x100000010 is stored as 0x10.
  // Callers have to check ranges beforehand. Negative numbers passed as unsigned survive, since
  // the low half of -4 is 0xfffffffc.
  static void put_addr(unsigned char* p, uint64_t v) {
    if constexpr (size == 32) E::w32(p, static_cast<uint32_t>(v)); else E::w64(p, v);
  }
  // The step of the cursors below; fields after the first address-sized one sit at offsets that
  // depend on it.
  static constexpr unsigned A = S::addr;

  // The fixed part ends at 24 in both classes. Three addresses then put e_flags at 36 or 48, and
  // the six halfwords end at 52 or 64, matching Sizes::ehdr. Neither the magic nor the class is
  // tested, so the caller must have picked this instantiation from e_ident.
  static Ehdr ehdr(const unsigned char* p) {
    Ehdr h{};
    for (unsigned i = 0; i < EI_NIDENT; ++i) h.e_ident[i] = p[i];
    h.e_type = E::r16(p + 16);
    h.e_machine = E::r16(p + 18);
    h.e_version = E::r32(p + 20);
    const unsigned char* q = p + 24;
    h.e_entry = addr(q); q += A;
    h.e_phoff = addr(q); q += A;
    h.e_shoff = addr(q); q += A;
    h.e_flags = E::r32(q); q += 4;
    h.e_ehsize = E::r16(q); h.e_phentsize = E::r16(q + 2); h.e_phnum = E::r16(q + 4);
    h.e_shentsize = E::r16(q + 6); h.e_shnum = E::r16(q + 8); h.e_shstrndx = E::r16(q + 10);
    return h;
  }
  // e_ident is copied as given, so its class and data bytes must already agree with size and big;
  // otherwise the file would announce a layout other than the one written.
  static void put_ehdr(unsigned char* p, const Ehdr& h) {
    for (unsigned i = 0; i < EI_NIDENT; ++i) p[i] = h.e_ident[i];
    E::w16(p + 16, h.e_type);
    E::w16(p + 18, h.e_machine);
    E::w32(p + 20, h.e_version);
    unsigned char* q = p + 24;
    put_addr(q, h.e_entry); q += A;
    put_addr(q, h.e_phoff); q += A;
    put_addr(q, h.e_shoff); q += A;
    E::w32(q, h.e_flags); q += 4;
    E::w16(q, h.e_ehsize); E::w16(q + 2, h.e_phentsize); E::w16(q + 4, h.e_phnum);
    E::w16(q + 6, h.e_shentsize); E::w16(q + 8, h.e_shnum); E::w16(q + 10, h.e_shstrndx);
  }

  // Inline, so that a caller's unused fields cost nothing: section loops
  // of a large link decode millions of these for a field or two.
  __attribute__((always_inline)) static Shdr shdr(const unsigned char* p) {
    Shdr s{};
    s.sh_name = E::r32(p);
    s.sh_type = E::r32(p + 4);
    const unsigned char* q = p + 8;
    s.sh_flags = addr(q); q += A;
    s.sh_addr = addr(q); q += A;
    s.sh_offset = addr(q); q += A;
    s.sh_size = addr(q); q += A;
    // These two are four bytes each in both classes, so the cursor moves by 8 here and not by 2 *
    // A. The record then ends at 40 or 64 bytes.
    s.sh_link = E::r32(q); s.sh_info = E::r32(q + 4); q += 8;
    s.sh_addralign = addr(q); q += A;
    s.sh_entsize = addr(q);
    return s;
  }
  static void put_shdr(unsigned char* p, const Shdr& s) {
    E::w32(p, s.sh_name);
    E::w32(p + 4, s.sh_type);
    unsigned char* q = p + 8;
    put_addr(q, s.sh_flags); q += A;
    put_addr(q, s.sh_addr); q += A;
    put_addr(q, s.sh_offset); q += A;
    put_addr(q, s.sh_size); q += A;
    E::w32(q, s.sh_link); E::w32(q + 4, s.sh_info); q += 8;
    put_addr(q, s.sh_addralign); q += A;
    put_addr(q, s.sh_entsize);
  }

  // No shared cursor here, because the order of fields differs: p_flags is at 24 in the 32-bit
  // record but at 4 in the 64-bit one, where it keeps the eight-byte fields aligned.
  static Phdr phdr(const unsigned char* p) {
    Phdr h{};
    h.p_type = E::r32(p);
    if constexpr (size == 32) {
      h.p_offset = E::r32(p + 4); h.p_vaddr = E::r32(p + 8); h.p_paddr = E::r32(p + 12);
      h.p_filesz = E::r32(p + 16); h.p_memsz = E::r32(p + 20); h.p_flags = E::r32(p + 24);
      h.p_align = E::r32(p + 28);
    } else {
      h.p_flags = E::r32(p + 4);
      h.p_offset = E::r64(p + 8); h.p_vaddr = E::r64(p + 16); h.p_paddr = E::r64(p + 24);
      h.p_filesz = E::r64(p + 32); h.p_memsz = E::r64(p + 40); h.p_align = E::r64(p + 48);
    }
    return h;
  }
  static void put_phdr(unsigned char* p, const Phdr& h) {
    E::w32(p, h.p_type);
    if constexpr (size == 32) {
      E::w32(p + 4, uint32_t(h.p_offset)); E::w32(p + 8, uint32_t(h.p_vaddr));
      E::w32(p + 12, uint32_t(h.p_paddr)); E::w32(p + 16, uint32_t(h.p_filesz));
      E::w32(p + 20, uint32_t(h.p_memsz)); E::w32(p + 24, h.p_flags);
      E::w32(p + 28, uint32_t(h.p_align));
    } else {
      E::w32(p + 4, h.p_flags);
      E::w64(p + 8, h.p_offset); E::w64(p + 16, h.p_vaddr); E::w64(p + 24, h.p_paddr);
      E::w64(p + 32, h.p_filesz); E::w64(p + 40, h.p_memsz); E::w64(p + 48, h.p_align);
    }
  }

  // The classes order the fields differently: value and size come before the small fields in
  // 32-bit files and after them in 64-bit ones. st_shndx is returned raw, so it may be SHN_XINDEX
  // or another reserved value.
  static Sym sym(const unsigned char* p) {
    Sym s{};
    s.st_name = E::r32(p);
    if constexpr (size == 32) {
      s.st_value = E::r32(p + 4); s.st_size = E::r32(p + 8);
      s.st_info = p[12]; s.st_other = p[13]; s.st_shndx = E::r16(p + 14);
    } else {
      s.st_info = p[4]; s.st_other = p[5]; s.st_shndx = E::r16(p + 6);
      s.st_value = E::r64(p + 8); s.st_size = E::r64(p + 16);
    }
    return s;
  }
  // st_shndx is written as it stands. For a section numbered SHN_LORESERVE or higher the caller
  // has to pass SHN_XINDEX and put the real index in the SHT_SYMTAB_SHNDX section.
  static void put_sym(unsigned char* p, const Sym& s) {
    E::w32(p, s.st_name);
    if constexpr (size == 32) {
      E::w32(p + 4, uint32_t(s.st_value)); E::w32(p + 8, uint32_t(s.st_size));
      p[12] = s.st_info; p[13] = s.st_other; E::w16(p + 14, s.st_shndx);
    } else {
      p[4] = s.st_info; p[5] = s.st_other; E::w16(p + 6, s.st_shndx);
      E::w64(p + 8, s.st_value); E::w64(p + 16, s.st_size);
    }
  }

  // r_info split: 8-bit type in 32-bit files, 32-bit type in 64-bit files.
  static Rel rel(const unsigned char* p, bool with_addend) {
    Rel r{};
    r.r_offset = addr(p);
    uint64_t info = addr(p + A);
    if constexpr (size == 32) {
      // A 32-bit r_info of 0x502 gives symbol 5 and type 2; in a 64-bit file the same pair is
      // 0x500000002.
      r.r_sym = static_cast<uint32_t>(info >> 8);
      r.r_type = static_cast<uint32_t>(info & 0xff);
    } else {
      r.r_sym = static_cast<uint32_t>(info >> 32);
      r.r_type = static_cast<uint32_t>(info & 0xffffffff);
    }
    // Without an addend the bytes after r_info are not touched, so the last REL record of a table
    // can end right there, and r_addend stays 0.
    if (with_addend) {
      // The step through int32_t extends the sign: 0xfffffffc becomes -4, where a direct widening
      // would give 4294967292.
      if constexpr (size == 32) r.r_addend = static_cast<int32_t>(E::r32(p + 8));
      else r.r_addend = static_cast<int64_t>(E::r64(p + 16));
    }
    return r;
  }
  static void put_rel(unsigned char* p, const Rel& r, bool with_addend) {
    put_addr(p, r.r_offset);
    uint64_t info;
    // The type is masked so that a code above 255 cannot change the symbol index. The index has 24
    // bits here, and put_addr drops what lies above them.
    if constexpr (size == 32) info = (uint64_t(r.r_sym) << 8) | (r.r_type & 0xff);
    else info = (uint64_t(r.r_sym) << 32) | r.r_type;
    put_addr(p + A, info);
    // When with_addend is false r_addend is ignored, so the caller has to store a nonzero addend
    // in the section's bytes.
    if (with_addend) put_addr(p + 2 * A, static_cast<uint64_t>(r.r_addend));
  }

  static Dyn dyn(const unsigned char* p) {
    Dyn d{};
    if constexpr (size == 32) {
      // Sign-extended so that a tag has the same 64-bit value whichever class it came from; a
      // 32-bit tag with its top bit set becomes negative. The value below is zero-extended
      // instead.
      d.d_tag = static_cast<int32_t>(E::r32(p));
      d.d_val = E::r32(p + 4);
    } else {
      d.d_tag = static_cast<int64_t>(E::r64(p));
      d.d_val = E::r64(p + 8);
    }
    return d;
  }
  static void put_dyn(unsigned char* p, const Dyn& d) {
    put_addr(p, static_cast<uint64_t>(d.d_tag));
    put_addr(p + A, d.d_val);
  }

  // The 64-bit header has four reserved bytes after ch_type, which are skipped; this is why its
  // size starts at 8 and not at 4.
  static Chdr chdr(const unsigned char* p) {
    Chdr c{};
    c.ch_type = E::r32(p);
    if constexpr (size == 32) {
      c.ch_size = E::r32(p + 4); c.ch_addralign = E::r32(p + 8);
    } else {
      c.ch_size = E::r64(p + 8); c.ch_addralign = E::r64(p + 16);
    }
    return c;
  }
  static void put_chdr(unsigned char* p, const Chdr& c) {
    E::w32(p, c.ch_type);
    if constexpr (size == 32) {
      E::w32(p + 4, uint32_t(c.ch_size)); E::w32(p + 8, uint32_t(c.ch_addralign));
    } else {
      // The reserved word is cleared explicitly, so the output does not depend on what the buffer
      // held before.
      E::w32(p + 4, 0);
      E::w64(p + 8, c.ch_size); E::w64(p + 16, c.ch_addralign);
    }
  }
};

// The record readers of a class and byte order known only at run time, for
// readers that take a file of any kind; each call goes to the Records above.
template <typename F>
decltype(auto) with_records(bool is64, bool big, F&& f) {
  // Exactly one of the four calls runs, but f has to compile for all of them, and both return
  // statements must deduce the same type. The object passed is empty; its type alone carries the
  // class and byte order.
  if (is64) return big ? f(Records<64, true>{}) : f(Records<64, false>{});
  return big ? f(Records<32, true>{}) : f(Records<32, false>{});
}
// The defaults mean 32-bit little-endian, so set both flags from e_ident before the first read.
// Like the Records readers, these take no length: the caller has to make sure that the whole
// record for the chosen class is there.
struct File_records {
  bool is64 = false, big = false;
  Ehdr ehdr(const unsigned char* p) const {
    return with_records(is64, big, [p](auto r) { return r.ehdr(p); });
  }
  Shdr shdr(const unsigned char* p) const {
    return with_records(is64, big, [p](auto r) { return r.shdr(p); });
  }
  Phdr phdr(const unsigned char* p) const {
    return with_records(is64, big, [p](auto r) { return r.phdr(p); });
  }
  Sym sym(const unsigned char* p) const {
    return with_records(is64, big, [p](auto r) { return r.sym(p); });
  }
  Rel rel(const unsigned char* p, bool with_addend) const {
    // with_addend has to follow the section's type, true for SHT_RELA and false for SHT_REL; it
    // also decides whether the record is read to its RELA length.
    return with_records(is64, big, [=](auto r) { return r.rel(p, with_addend); });
  }
  Dyn dyn(const unsigned char* p) const {
    return with_records(is64, big, [p](auto r) { return r.dyn(p); });
  }
  Chdr chdr(const unsigned char* p) const {
    return with_records(is64, big, [p](auto r) { return r.chdr(p); });
  }
};

// True when the bytes start with the ELF magic.
inline bool is_elf_magic(const unsigned char* p, size_t n) {
  // The length is tested first, so a shorter buffer is not read. Four matching bytes are enough
  // for true, so the full header size still has to be checked before ehdr is called.
  return n >= 4 && p[0] == ELFMAG0 && p[1] == ELFMAG1 && p[2] == ELFMAG2 && p[3] == ELFMAG3;
}

}  // namespace elf

#endif
