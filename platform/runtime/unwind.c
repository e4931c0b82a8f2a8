/* The unwinder and the personality routines of the ARM exception-handling
   ABI.  Frames are found through the exception-index tables: the table of
   the module holding the address, through dl_iterate_phdr where the
   program has it (dynamic programs), else the program's own table between
   __exidx_start and __exidx_end, which the linker defines.  An entry
   gives the personality routine of the frame: one of the three compact
   routines below (pr0: up to three unwinding instructions; pr1 and pr2:
   more, with 16-bit or 32-bit scope descriptors for cleanups and catches)
   or a routine named by the table (the language runtimes' own, or the C
   routine below for C compiled with -fexceptions).

   The entry points capture the caller's registers in assembly and run the
   two phases of the ABI over copies of them: the virtual register set
   (struct halc_vrs, the context the personality routines receive).  The
   integer registers r0-r15 and the double registers d0-d31 are held; d8-d15
   (the callee-saved ones, on every VFP unit of the target) are captured at
   entry and restored with the core registers when a landing pad is
   entered. */
#include "runtime.h"

typedef unsigned long size_t_;

enum {
  _URC_OK = 0,
  _URC_NO_REASON = 0,
  _URC_FOREIGN_EXCEPTION_CAUGHT = 1,
  _URC_END_OF_STACK = 5,
  _URC_HANDLER_FOUND = 6,
  _URC_INSTALL_CONTEXT = 7,
  _URC_CONTINUE_UNWIND = 8,
  _URC_FAILURE = 9,
};

enum {
  _US_VIRTUAL_UNWIND_FRAME = 0,
  _US_UNWIND_FRAME_STARTING = 1,
  _US_UNWIND_FRAME_RESUME = 2,
  _US_ACTION_MASK = 3,
  _US_FORCE_UNWIND = 8,
  _US_END_OF_STACK = 16,
};

enum { _UA_SEARCH_PHASE = 1, _UA_CLEANUP_PHASE = 2, _UA_HANDLER_FRAME = 4, _UA_FORCE_UNWIND = 8, _UA_END_OF_STACK = 16 };

enum { _UVRSC_CORE = 0, _UVRSC_VFP = 1, _UVRSC_WMMXD = 3, _UVRSC_WMMXC = 4 };
enum { _UVRSD_UINT32 = 0, _UVRSD_VFPX = 1, _UVRSD_UINT64 = 3, _UVRSD_FLOAT = 4, _UVRSD_DOUBLE = 5 };
enum { _UVRSR_OK = 0, _UVRSR_NOT_IMPLEMENTED = 1, _UVRSR_FAILED = 2 };

typedef struct _Unwind_Control_Block _Unwind_Control_Block;
struct _Unwind_Control_Block {
  char exception_class[8];
  void (*exception_cleanup)(int, _Unwind_Control_Block*);
  struct {
    u32 reserved1; /* forced unwinding under way */
    u32 reserved2; /* personality routine of the frame last entered */
    u32 reserved3; /* forced unwinding: stop function */
    u32 reserved4; /* forced unwinding: its argument */
    u32 reserved5;
  } unwinder_cache;
  struct {
    u32 sp;
    u32 bitpattern[5];
  } barrier_cache;
  struct {
    u32 bitpattern[4];
  } cleanup_cache;
  struct {
    u32 fnstart;
    const u32* ehtp;
    u32 additional;
    u32 reserved1;
  } pr_cache;
  long long : 0;
};

struct halc_vrs {
  u32 core[16];
  u64 vfp[32];
  /* For the stop function of forced unwinding: the stack pointer once the
     frame is unwound (its canonical frame address). */
  u32 cfa;
};
typedef struct halc_vrs _Unwind_Context;

/* What the entry points push: d8-d15, then r0-r15 (r15 being the return
   address, r13 the caller's stack pointer). */
struct entry_regs {
  u64 d8_15[8];
  u32 core[16];
};

typedef int (*personality_routine)(int, _Unwind_Control_Block*, _Unwind_Context*);
/* The exception class is an array of eight characters here: the stop
   function receives its address. */
typedef int (*stop_function)(int, int, const char*, _Unwind_Control_Block*, _Unwind_Context*, void*);
typedef int (*trace_function)(_Unwind_Context*, void*);

int __aeabi_unwind_cpp_pr0(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context);
int __aeabi_unwind_cpp_pr1(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context);
int __aeabi_unwind_cpp_pr2(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context);
void __halc_unwind_install(struct halc_vrs* vrs) __attribute__((noreturn));

/* The C++ runtime's side of the compact routines' descriptors, when the
   program has one. */
extern int __cxa_begin_cleanup(_Unwind_Control_Block*) __attribute__((weak));
extern int __cxa_type_match(_Unwind_Control_Block*, const void* type, int is_reference, void** matched)
    __attribute__((weak));

/* ---- finding a frame's table entry ---- */

struct phdr32 {
  u32 p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, p_align;
};
struct dl_phdr_info {
  u32 dlpi_addr;
  const char* dlpi_name;
  const struct phdr32* dlpi_phdr;
  u16 dlpi_phnum;
};
extern int dl_iterate_phdr(int (*)(struct dl_phdr_info*, size_t_, void*), void*) __attribute__((weak));
extern const u32 __exidx_start[] __attribute__((weak));
extern const u32 __exidx_end[] __attribute__((weak));

enum { PT_LOAD = 1, PT_ARM_EXIDX = 0x70000001 };

struct table_search {
  u32 pc;
  const u32* start;
  u32 count; /* entries of two words */
};

static int find_module(struct dl_phdr_info* info, size_t_ size, void* data) {
  struct table_search* s = (struct table_search*)data;
  (void)size;
  int holds = 0;
  const u32* table = 0;
  u32 count = 0;
  for (u32 i = 0; i < info->dlpi_phnum; ++i) {
    const struct phdr32* p = &info->dlpi_phdr[i];
    u32 start = info->dlpi_addr + p->p_vaddr;
    if (p->p_type == PT_LOAD && s->pc >= start && s->pc - start < p->p_memsz) holds = 1;
    if (p->p_type == PT_ARM_EXIDX) {
      table = (const u32*)start;
      count = p->p_memsz / 8;
    }
  }
  if (!holds) return 0;
  s->start = table;
  s->count = count;
  return 1;
}

static u32 prel31(const u32* where) { return (u32)where + (u32)((s32)(*where << 1) >> 1); }

/* The entry whose function holds pc (the last one starting at or below
   it), or null. */
static const u32* find_entry(u32 pc) {
  struct table_search s = {pc, 0, 0};
  if (dl_iterate_phdr) {
    if (!dl_iterate_phdr(find_module, &s)) return 0;
  } else if (__exidx_start && __exidx_end) {
    s.start = __exidx_start;
    s.count = (u32)(__exidx_end - __exidx_start) / 2;
  }
  if (!s.start || s.count == 0 || prel31(s.start) > pc) return 0;
  u32 lo = 0, hi = s.count;
  while (hi - lo > 1) {
    u32 mid = lo + (hi - lo) / 2;
    if (prel31(s.start + 2 * mid) <= pc)
      lo = mid;
    else
      hi = mid;
  }
  return s.start + 2 * lo;
}

/* Fills the control block's personality cache for the frame whose return
   address is pc, and returns its personality routine (null when the frame
   cannot be unwound: no entry, or one marked so). */
static personality_routine frame_routine(_Unwind_Control_Block* ucbp, u32 pc) {
  static const personality_routine compact[3] = {__aeabi_unwind_cpp_pr0, __aeabi_unwind_cpp_pr1,
                                                 __aeabi_unwind_cpp_pr2};
  /* A return address lies after the call, perhaps past the function's end. */
  const u32* e = find_entry((pc & ~1u) - 2);
  if (!e || e[1] == 1) return 0;
  personality_routine pr;
  ucbp->pr_cache.fnstart = prel31(e);
  if (e[1] & 0x80000000u) {
    ucbp->pr_cache.ehtp = e + 1;
    ucbp->pr_cache.additional = 1;
    u32 index = (e[1] >> 24) & 0x7f;
    if (index > 2) return 0;
    pr = compact[index];
  } else {
    const u32* t = (const u32*)prel31(e + 1);
    ucbp->pr_cache.ehtp = t;
    ucbp->pr_cache.additional = 0;
    if (t[0] & 0x80000000u) {
      u32 index = (t[0] >> 24) & 0x7f;
      if (index > 2) return 0;
      pr = compact[index];
    } else {
      pr = (personality_routine)prel31(t);
    }
  }
  ucbp->unwinder_cache.reserved2 = (u32)pr;
  return pr;
}

/* ---- the virtual register set ---- */

/* Word by word: the library calls no memcpy (a static program's C library
   may not have resolved its own yet). */
static void vrs_copy(struct halc_vrs* to, const struct halc_vrs* from) {
  u32* t = (u32*)to;
  const u32* f = (const u32*)from;
  for (unsigned i = 0; i < sizeof *to / 4; ++i) t[i] = f[i];
}

static void vrs_from_entry(struct halc_vrs* vrs, const struct entry_regs* entry) {
  for (int i = 0; i < 16; ++i) vrs->core[i] = entry->core[i];
  for (int i = 0; i < 32; ++i) vrs->vfp[i] = 0;
  for (int i = 0; i < 8; ++i) vrs->vfp[8 + i] = entry->d8_15[i];
  vrs->cfa = vrs->core[13];
}

int _Unwind_VRS_Get(_Unwind_Context* context, int regclass, u32 regno, int representation, void* valuep) {
  if (regclass == _UVRSC_CORE) {
    if (representation != _UVRSD_UINT32 || regno > 15) return _UVRSR_FAILED;
    *(u32*)valuep = context->core[regno];
    return _UVRSR_OK;
  }
  if (regclass == _UVRSC_VFP) {
    if ((representation != _UVRSD_VFPX && representation != _UVRSD_DOUBLE) || regno > 31) return _UVRSR_FAILED;
    __builtin_memcpy(valuep, &context->vfp[regno], 8);
    return _UVRSR_OK;
  }
  return _UVRSR_NOT_IMPLEMENTED;
}

int _Unwind_VRS_Set(_Unwind_Context* context, int regclass, u32 regno, int representation, void* valuep) {
  if (regclass == _UVRSC_CORE) {
    if (representation != _UVRSD_UINT32 || regno > 15) return _UVRSR_FAILED;
    context->core[regno] = *(const u32*)valuep;
    return _UVRSR_OK;
  }
  if (regclass == _UVRSC_VFP) {
    if ((representation != _UVRSD_VFPX && representation != _UVRSD_DOUBLE) || regno > 31) return _UVRSR_FAILED;
    __builtin_memcpy(&context->vfp[regno], valuep, 8);
    return _UVRSR_OK;
  }
  return _UVRSR_NOT_IMPLEMENTED;
}

/* Core registers: the discriminator is a mask of r0-r15; the stack
   pointer moves past them unless it is itself popped.  VFP registers: the
   first register in the upper half, the count in the lower; the VFPX
   form (saved by FSTMFDX) has one more word after them. */
int _Unwind_VRS_Pop(_Unwind_Context* context, int regclass, u32 discriminator, int representation) {
  const u32* vsp = (const u32*)context->core[13];
  if (regclass == _UVRSC_CORE) {
    if (representation != _UVRSD_UINT32 || discriminator > 0xffff) return _UVRSR_FAILED;
    u32 mask = discriminator;
    for (int i = 0; i < 16; ++i)
      if (mask & (1u << i)) context->core[i] = *vsp++;
    if (!(mask & (1u << 13))) context->core[13] = (u32)vsp;
    return _UVRSR_OK;
  }
  if (regclass == _UVRSC_VFP) {
    u32 first = discriminator >> 16, count = discriminator & 0xffff;
    if (representation != _UVRSD_VFPX && representation != _UVRSD_DOUBLE) return _UVRSR_FAILED;
    if (first + count > (representation == _UVRSD_VFPX ? 16u : 32u)) return _UVRSR_FAILED;
    for (u32 i = 0; i < count; ++i) {
      __builtin_memcpy(&context->vfp[first + i], vsp, 8);
      vsp += 2;
    }
    if (representation == _UVRSD_VFPX) ++vsp;
    context->core[13] = (u32)vsp;
    return _UVRSR_OK;
  }
  return _UVRSR_NOT_IMPLEMENTED;
}

/* ---- the unwinding instructions ---- */

struct opcode_reader {
  const u32* next; /* following words */
  u32 words_left;
  u32 word;
  int bytes_left; /* in word, most significant first */
};

static int next_opcode(struct opcode_reader* r) {
  if (r->bytes_left == 0) {
    if (r->words_left == 0) return 0xb0; /* finish */
    r->word = *r->next++;
    --r->words_left;
    r->bytes_left = 4;
  }
  --r->bytes_left;
  return (int)((r->word >> (8 * r->bytes_left)) & 0xff);
}

static int pop_vfp(_Unwind_Context* context, u32 first, u32 count, int representation) {
  return _Unwind_VRS_Pop(context, _UVRSC_VFP, first << 16 | count, representation) == _UVRSR_OK;
}

/* Runs the instructions to their end; the frame's caller is then in the
   virtual register set.  Returns _URC_OK or _URC_FAILURE. */
static int run_opcodes(_Unwind_Context* context, struct opcode_reader* r) {
  int pc_set = 0;
  for (;;) {
    int op = next_opcode(r);
    if (!(op & 0x80)) {
      u32 offset = ((u32)(op & 0x3f) << 2) + 4;
      context->core[13] += op & 0x40 ? 0 - offset : offset;
      continue;
    }
    switch (op & 0xf0) {
      case 0x80: {
        u32 mask = ((u32)(op & 0x0f) << 12) | ((u32)next_opcode(r) << 4);
        if (mask == 0) return _URC_FAILURE; /* refuse to unwind */
        if (_Unwind_VRS_Pop(context, _UVRSC_CORE, mask, _UVRSD_UINT32) != _UVRSR_OK) return _URC_FAILURE;
        if (mask & (1u << 15)) pc_set = 1;
        continue;
      }
      case 0x90: {
        int reg = op & 0x0f;
        if (reg == 13 || reg == 15) return _URC_FAILURE;
        context->core[13] = context->core[reg];
        continue;
      }
      case 0xa0: {
        u32 mask = ((1u << ((op & 7) + 1)) - 1) << 4;
        if (op & 8) mask |= 1u << 14;
        if (_Unwind_VRS_Pop(context, _UVRSC_CORE, mask, _UVRSD_UINT32) != _UVRSR_OK) return _URC_FAILURE;
        continue;
      }
      case 0xb0:
        if (op == 0xb0) {
          if (!pc_set) context->core[15] = context->core[14];
          return _URC_OK;
        }
        if (op == 0xb1) {
          int mask = next_opcode(r);
          if (mask == 0 || (mask & 0xf0)) return _URC_FAILURE;
          if (_Unwind_VRS_Pop(context, _UVRSC_CORE, (u32)mask, _UVRSD_UINT32) != _UVRSR_OK) return _URC_FAILURE;
          continue;
        }
        if (op == 0xb2) {
          u32 value = 0;
          int shift = 0, byte;
          do {
            byte = next_opcode(r);
            if (shift < 32) value |= (u32)(byte & 0x7f) << shift;
            shift += 7;
          } while (byte & 0x80);
          context->core[13] += 0x204 + (value << 2);
          continue;
        }
        if (op == 0xb3) {
          int regs = next_opcode(r);
          if (!pop_vfp(context, (u32)regs >> 4, (u32)(regs & 0xf) + 1, _UVRSD_VFPX)) return _URC_FAILURE;
          continue;
        }
        if ((op & 0xfc) == 0xb4) return _URC_FAILURE;
        if (!pop_vfp(context, 8, (u32)(op & 7) + 1, _UVRSD_VFPX)) return _URC_FAILURE;
        continue;
      case 0xc0:
        if (op == 0xc8 || op == 0xc9) {
          int regs = next_opcode(r);
          u32 first = (u32)regs >> 4 | (op == 0xc8 ? 16u : 0u);
          if (!pop_vfp(context, first, (u32)(regs & 0xf) + 1, _UVRSD_DOUBLE)) return _URC_FAILURE;
          continue;
        }
        return _URC_FAILURE; /* iWMMXt registers, or spare */
      case 0xd0:
        if (op & 8) return _URC_FAILURE;
        if (!pop_vfp(context, 8, (u32)(op & 7) + 1, _UVRSD_DOUBLE)) return _URC_FAILURE;
        continue;
      default:
        return _URC_FAILURE;
    }
  }
}

/* Unwinds the frame of a generic-model entry whose table entry holds the
   instructions after the personality word (the count of further words in
   the top byte, then three instruction bytes): what the language
   runtimes' personality routines call. */
int __gnu_unwind_frame(_Unwind_Control_Block* ucbp, _Unwind_Context* context) {
  const u32* w = ucbp->pr_cache.ehtp + 1;
  struct opcode_reader r = {w + 1, w[0] >> 24, w[0], 3};
  return run_opcodes(context, &r) == _URC_OK ? _URC_OK : _URC_FAILURE;
}

/* The language-specific data after a generic-model entry's instructions,
   and the start of the frame's function, for the language runtimes.  The
   control block is in r12 of the context while a personality runs. */
void* _Unwind_GetLanguageSpecificData(_Unwind_Context* context) {
  const _Unwind_Control_Block* ucbp = (const _Unwind_Control_Block*)context->core[12];
  const u32* w = ucbp->pr_cache.ehtp + 1;
  return (void*)(w + 1 + (w[0] >> 24));
}

u32 _Unwind_GetRegionStart(_Unwind_Context* context) {
  return ((const _Unwind_Control_Block*)context->core[12])->pr_cache.fnstart;
}

/* The canonical frame address of the table-driven unwinders: the caller's
   stack pointer, where the stop function of forced unwinding is told it
   (the C library's thread cancellation compares it with its jump
   buffers); elsewhere the frame's own stack pointer. */
u32 _Unwind_GetCFA(_Unwind_Context* context) { return context->cfa; }

/* ---- the compact personality routines ---- */

/* Scans the descriptors from d (scopes of 16-bit or, for pr2, 32-bit
   length and offset; the low bits of the two give the kind) for the
   frame in context.  Returns _URC_CONTINUE_UNWIND when the frame is to be
   unwound; otherwise the result for the unwinder. */
static int scan_descriptors(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context, const u32* d,
                            int wide) {
  int action = state & _US_ACTION_MASK;
  int forced = state & _US_FORCE_UNWIND;
  u32 pc = (context->core[15] & ~1u) - 2;
  while (*d) {
    const u32* descriptor = d;
    u32 length, offset;
    if (wide) {
      length = d[0];
      offset = d[1];
      d += 2;
    } else {
      length = d[0] & 0xffff;
      offset = d[0] >> 16;
      d += 1;
    }
    u32 start = ucbp->pr_cache.fnstart + (offset & ~1u);
    int in_range = pc >= start && pc - start < (length & ~1u);
    switch ((offset & 1) << 1 | (length & 1)) {
      case 0: /* cleanup: the landing pad */
        if (in_range && action != _US_VIRTUAL_UNWIND_FRAME) {
          if (__cxa_begin_cleanup && !__cxa_begin_cleanup(ucbp)) return _URC_FAILURE;
          ucbp->cleanup_cache.bitpattern[0] = (u32)(d + 1);
          context->core[15] = prel31(d) | (context->core[15] & 1);
          context->core[0] = (u32)ucbp;
          return _URC_INSTALL_CONTEXT;
        }
        d += 1;
        break;
      case 1: { /* catch: the landing pad (top bit: by reference), the type */
        u32 type_word = d[1];
        if (in_range && !forced) {
          if (action == _US_VIRTUAL_UNWIND_FRAME) {
            void* matched = (void*)(ucbp + 1);
            int match = type_word == 0xffffffffu || type_word == 0xfffffffeu;
            if (!match && __cxa_type_match) {
              const void* type = (const void*)*(const u32*)prel31(d + 1);
              match = __cxa_type_match(ucbp, type, (int)(d[0] >> 31), &matched);
            }
            if (match) {
              ucbp->barrier_cache.sp = context->core[13];
              ucbp->barrier_cache.bitpattern[0] = (u32)matched;
              ucbp->barrier_cache.bitpattern[1] = (u32)descriptor;
              return _URC_HANDLER_FOUND;
            }
          } else if (ucbp->barrier_cache.sp == context->core[13] &&
                     ucbp->barrier_cache.bitpattern[1] == (u32)descriptor) {
            context->core[15] = prel31(d) | (context->core[15] & 1);
            context->core[0] = (u32)ucbp;
            return _URC_INSTALL_CONTEXT;
          }
        }
        d += 2;
        break;
      }
      case 2: { /* exception specification: the count (top bit: a landing
                   pad follows the types), the types */
        u32 count = d[0] & 0x7fffffffu;
        d += 1 + count + (d[0] >> 31);
        break;
      }
      default:
        return _URC_FAILURE;
    }
  }
  return _URC_CONTINUE_UNWIND;
}

static int compact_personality(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context, int index) {
  const u32* t = ucbp->pr_cache.ehtp;
  struct opcode_reader r = {t + 1, 0, t[0], 3};
  if (index != 0) {
    r.words_left = (t[0] >> 16) & 0xff;
    r.bytes_left = 2;
  }
  context->core[12] = (u32)ucbp;
  int action = state & _US_ACTION_MASK;
  if (!(ucbp->pr_cache.additional & 1) &&
      !((state & _US_FORCE_UNWIND) && action == _US_VIRTUAL_UNWIND_FRAME)) {
    const u32* d = action == _US_UNWIND_FRAME_RESUME ? (const u32*)ucbp->cleanup_cache.bitpattern[0]
                                                     : t + 1 + r.words_left;
    int result = scan_descriptors(state, ucbp, context, d, index == 2);
    if (result != _URC_CONTINUE_UNWIND) return result;
  }
  return run_opcodes(context, &r) == _URC_OK ? _URC_CONTINUE_UNWIND : _URC_FAILURE;
}

int __aeabi_unwind_cpp_pr0(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context) {
  return compact_personality(state, ucbp, context, 0);
}

int __aeabi_unwind_cpp_pr1(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context) {
  return compact_personality(state, ucbp, context, 1);
}

int __aeabi_unwind_cpp_pr2(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context) {
  return compact_personality(state, ucbp, context, 2);
}

/* ---- the C personality routine ----
   For C compiled with -fexceptions (cleanup attributes), and for the C
   library's own such code: the language-specific data is a call-site table
   of landing pads.  Only cleanups exist in C: in the second phase the
   landing pad of the call site is entered with the control block in r0;
   otherwise the frame is unwound. */

enum {
  pe_absptr = 0x00,
  pe_uleb128 = 0x01,
  pe_udata2 = 0x02,
  pe_udata4 = 0x03,
  pe_udata8 = 0x04,
  pe_sleb128 = 0x09,
  pe_sdata2 = 0x0a,
  pe_sdata4 = 0x0b,
  pe_sdata8 = 0x0c,
  pe_pcrel = 0x10,
  pe_indirect = 0x80,
  pe_omit = 0xff,
};

static u32 read_uleb(const u8** p) {
  u32 v = 0;
  int shift = 0;
  u8 b;
  do {
    b = *(*p)++;
    if (shift < 32) v |= (u32)(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  return v;
}

static u32 read_sleb(const u8** p) {
  u32 v = 0;
  int shift = 0;
  u8 b;
  do {
    b = *(*p)++;
    if (shift < 32) v |= (u32)(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  if (shift < 32 && (b & 0x40)) v |= ~0u << shift;
  return v;
}

/* One encoded value; *ok is cleared for an encoding this target never
   writes (text- or data-relative). */
static u32 read_encoded(const u8** p, int encoding, int* ok) {
  const u8* start = *p;
  u32 v;
  switch (encoding & 0x0f) {
    case pe_absptr:
    case pe_udata4:
    case pe_sdata4: v = (u32)(*p)[0] | (u32)(*p)[1] << 8 | (u32)(*p)[2] << 16 | (u32)(*p)[3] << 24; *p += 4; break;
    case pe_uleb128: v = read_uleb(p); break;
    case pe_sleb128: v = read_sleb(p); break;
    case pe_udata2: v = (u32)(*p)[0] | (u32)(*p)[1] << 8; *p += 2; break;
    case pe_sdata2: v = (u32)(s32)(short)((*p)[0] | (*p)[1] << 8); *p += 2; break;
    case pe_udata8:
    case pe_sdata8: v = (u32)(*p)[0] | (u32)(*p)[1] << 8 | (u32)(*p)[2] << 16 | (u32)(*p)[3] << 24; *p += 8; break;
    default: *ok = 0; return 0;
  }
  if (v == 0) return 0;
  switch (encoding & 0x70) {
    case 0: break;
    case pe_pcrel: v += (u32)start; break;
    default: *ok = 0; return 0;
  }
  if (encoding & pe_indirect) v = *(const u32*)v;
  return v;
}

int __gcc_personality_v0(int state, _Unwind_Control_Block* ucbp, _Unwind_Context* context) {
  context->core[12] = (u32)ucbp;
  if ((state & _US_ACTION_MASK) == _US_UNWIND_FRAME_STARTING) {
    const u8* p = (const u8*)_Unwind_GetLanguageSpecificData(context);
    int ok = 1;
    u32 start = ucbp->pr_cache.fnstart;
    int lp_encoding = *p++;
    u32 lp_start = lp_encoding == pe_omit ? start : read_encoded(&p, lp_encoding, &ok);
    if (*p++ != pe_omit) read_uleb(&p); /* types: none in C */
    int cs_encoding = *p++;
    u32 length = read_uleb(&p);
    const u8* end = p + length;
    u32 ip = (context->core[15] & ~1u) - 1;
    while (ok && p < end) {
      u32 cs_start = read_encoded(&p, cs_encoding, &ok);
      u32 cs_length = read_encoded(&p, cs_encoding, &ok);
      u32 pad = read_encoded(&p, cs_encoding, &ok);
      read_uleb(&p);
      if (ip < start + cs_start) break;
      if (ip - (start + cs_start) < cs_length) {
        if (!pad) break;
        context->core[0] = (u32)ucbp;
        context->core[1] = 0;
        context->core[15] = (lp_start + pad) | (context->core[15] & 1); /* the frame's state */
        return _URC_INSTALL_CONTEXT;
      }
    }
    if (!ok) return _URC_FAILURE;
  }
  return __gnu_unwind_frame(ucbp, context) == _URC_OK ? _URC_CONTINUE_UNWIND : _URC_FAILURE;
}

/* ---- the phases ---- */

/* A frame that returns to address 0 ends the stack; so does a chain
   longer than any real one (a table that loops). */
enum { frame_limit = 1 << 20 };

static int phase2(_Unwind_Control_Block* ucbp, struct halc_vrs* vrs, int resuming) {
  for (int n = 0; n < frame_limit; ++n) {
    int result;
    if (resuming) {
      resuming = 0;
      vrs->core[12] = (u32)ucbp;
      result = ((personality_routine)ucbp->unwinder_cache.reserved2)(_US_UNWIND_FRAME_RESUME, ucbp, vrs);
    } else {
      personality_routine pr = frame_routine(ucbp, vrs->core[15]);
      if (!pr) return _URC_FAILURE;
      vrs->core[12] = (u32)ucbp;
      result = pr(_US_UNWIND_FRAME_STARTING, ucbp, vrs);
    }
    if (result == _URC_INSTALL_CONTEXT) __halc_unwind_install(vrs);
    if (result != _URC_CONTINUE_UNWIND || vrs->core[15] == 0) return _URC_FAILURE;
  }
  return _URC_FAILURE;
}

/* Each frame is unwound by its personality routine on a copy first, so
   that the stop function sees the frame together with its canonical frame
   address; then the copy becomes the next frame (or the landing pad the
   routine chose is entered). */
static int forced_phase2(_Unwind_Control_Block* ucbp, struct halc_vrs* vrs, int resuming) {
  stop_function stop = (stop_function)ucbp->unwinder_cache.reserved3;
  void* stop_arg = (void*)ucbp->unwinder_cache.reserved4;
  for (int n = 0; n < frame_limit; ++n) {
    personality_routine pr = resuming ? (personality_routine)ucbp->unwinder_cache.reserved2
                                      : vrs->core[15] ? frame_routine(ucbp, vrs->core[15]) : 0;
    struct halc_vrs next;
    vrs_copy(&next, vrs);
    int result = _URC_FAILURE;
    if (pr) {
      next.core[12] = (u32)ucbp;
      result = pr((resuming ? _US_UNWIND_FRAME_RESUME : _US_UNWIND_FRAME_STARTING) | _US_FORCE_UNWIND, ucbp, &next);
    }
    resuming = 0;
    vrs->cfa = result == _URC_CONTINUE_UNWIND ? next.core[13] : vrs->core[13];
    int actions = _UA_FORCE_UNWIND | _UA_CLEANUP_PHASE | (pr ? 0 : _UA_END_OF_STACK);
    if (stop(1, actions, ucbp->exception_class, ucbp, vrs, stop_arg) != _URC_NO_REASON) return _URC_FAILURE;
    if (!pr) return _URC_END_OF_STACK;
    vrs_copy(vrs, &next);
    vrs->cfa = vrs->core[13];
    if (result == _URC_INSTALL_CONTEXT) __halc_unwind_install(vrs);
    if (result != _URC_CONTINUE_UNWIND) return _URC_FAILURE;
  }
  return _URC_FAILURE;
}

__attribute__((visibility("hidden"))) int __halc_unwind_raise(_Unwind_Control_Block* ucbp, const struct entry_regs* entry) {
  struct halc_vrs vrs;
  vrs_from_entry(&vrs, entry);
  ucbp->unwinder_cache.reserved1 = 0;
  for (int n = 0;; ++n) {
    personality_routine pr = vrs.core[15] && n < frame_limit ? frame_routine(ucbp, vrs.core[15]) : 0;
    if (!pr) return _URC_FAILURE;
    vrs.core[12] = (u32)ucbp;
    int result = pr(_US_VIRTUAL_UNWIND_FRAME, ucbp, &vrs);
    if (result == _URC_HANDLER_FOUND) break;
    if (result != _URC_CONTINUE_UNWIND) return _URC_FAILURE;
  }
  vrs_from_entry(&vrs, entry);
  return phase2(ucbp, &vrs, 0);
}

__attribute__((visibility("hidden"))) int __halc_unwind_forced(_Unwind_Control_Block* ucbp, stop_function stop, void* stop_arg,
                         const struct entry_regs* entry) {
  struct halc_vrs vrs;
  vrs_from_entry(&vrs, entry);
  ucbp->unwinder_cache.reserved1 = 1;
  ucbp->unwinder_cache.reserved3 = (u32)stop;
  ucbp->unwinder_cache.reserved4 = (u32)stop_arg;
  return forced_phase2(ucbp, &vrs, 0);
}

/* From a cleanup's landing pad: unwinding goes on from the frame that
   entered it.  It never returns. */
__attribute__((visibility("hidden"))) void __halc_unwind_resume(_Unwind_Control_Block* ucbp, const struct entry_regs* entry) {
  struct halc_vrs vrs;
  vrs_from_entry(&vrs, entry);
  if (ucbp->unwinder_cache.reserved1)
    forced_phase2(ucbp, &vrs, 1);
  else
    phase2(ucbp, &vrs, 1);
  __builtin_trap();
}

__attribute__((visibility("hidden"))) int __halc_unwind_backtrace(trace_function trace, void* arg, const struct entry_regs* entry) {
  struct halc_vrs vrs;
  _Unwind_Control_Block ucb;
  ucb.unwinder_cache.reserved1 = 0;
  vrs_from_entry(&vrs, entry);
  for (int n = 0; n < frame_limit; ++n) {
    personality_routine pr = vrs.core[15] ? frame_routine(&ucb, vrs.core[15]) : 0;
    if (!pr) return _URC_END_OF_STACK;
    vrs.core[12] = (u32)&ucb;
    if (trace(&vrs, arg) != _URC_NO_REASON) return _URC_FAILURE;
    if (pr(_US_VIRTUAL_UNWIND_FRAME | _US_FORCE_UNWIND, &ucb, &vrs) != _URC_CONTINUE_UNWIND) return _URC_FAILURE;
  }
  return _URC_FAILURE;
}

void _Unwind_Complete(_Unwind_Control_Block* ucbp) { (void)ucbp; }

void _Unwind_DeleteException(_Unwind_Control_Block* ucbp) {
  if (ucbp->exception_cleanup) ucbp->exception_cleanup(_URC_FOREIGN_EXCEPTION_CAUGHT, ucbp);
}

/* The entry points: each pushes r0-r12, the caller's stack pointer, the
   return address (as r14 and as r15) and d8-d15, and hands their address
   to the C routine above as its last argument.  A routine that returns
   (a failure) returns to the caller with its result. */
#define UNWIND_ENTRY(name, routine, last_arg)                  \
  "  .global " name "\n"                                     \
  "  .hidden " name "\n"                                     \
  "  .type " name ", %function\n"                            \
  name ":\n"                                                 \
  "  .fnstart\n"                                             \
  "  .cantunwind\n"                                          \
  "  mov ip, sp\n"                                           \
  "  push {lr}\n"                                            \
  "  push {ip, lr}\n"                                        \
  "  push {r0-r12}\n"                                        \
  "  vpush {d8-d15}\n"                                       \
  "  mov " last_arg ", sp\n"                                 \
  "  bl " routine "\n"                                       \
  "  add sp, sp, #64\n"                                      \
  "  ldr lr, [sp, #56]\n"                                    \
  "  add sp, sp, #64\n"                                      \
  "  bx lr\n"                                                \
  "  .fnend\n"                                               \
  "  .size " name ", . - " name "\n"

#if defined(__arm__)
__asm__(
    "  .syntax unified\n"
    "  .arm\n"
    "  .text\n"
    "  .align 2\n"
    UNWIND_ENTRY("_Unwind_RaiseException", "__halc_unwind_raise", "r1")
    UNWIND_ENTRY("_Unwind_Resume", "__halc_unwind_resume", "r1")
    UNWIND_ENTRY("_Unwind_ForcedUnwind", "__halc_unwind_forced", "r3")
    UNWIND_ENTRY("_Unwind_Backtrace", "__halc_unwind_backtrace", "r2")
    /* Enters a landing pad: d8-d15, then r1-r12 and lr from the set; r0
       and pc are put below the new stack pointer and popped from there. */
    "  .global __halc_unwind_install\n"
    "  .hidden __halc_unwind_install\n"
    "  .type __halc_unwind_install, %function\n"
    "__halc_unwind_install:\n"
    "  .fnstart\n"
    "  .cantunwind\n"
    "  add r1, r0, #128\n"
    "  vldmia r1, {d8-d15}\n"
    "  ldr r1, [r0, #52]\n"
    "  ldr r2, [r0, #60]\n"
    "  ldr r3, [r0]\n"
    "  str r2, [r1, #-4]\n"
    "  str r3, [r1, #-8]\n"
    "  ldr lr, [r0, #56]\n"
    "  add r0, r0, #4\n"
    "  ldm r0, {r1-r12}\n"
    "  ldr sp, [r0, #48]\n"
    "  sub sp, sp, #8\n"
    "  pop {r0, pc}\n"
    "  .fnend\n"
    "  .size __halc_unwind_install, . - __halc_unwind_install\n");
#endif
