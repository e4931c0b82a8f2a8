// IA-64 and PA-RISC unwind tables, with the IA-64 descriptor decoder.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dravo.h"
#include "dwarf_display.h"

namespace dravo {

using dwarf_display::decode_leb128;

// Prints unwind tables with a symbol name for each start address, choosing the IA-64 or the
// PA-RISC reader by machine. Both load the symbols, find the unwind sections, turn table words
// into addresses by adding the segment base, and then let relocations replace those addresses. The
// IA-64 reader also pairs each table with its info section and decodes the descriptors record by
// record. The decoder carries two pieces of state from one record to the next: whether the region
// is a body or a prologue, and the region length in current_rlen.
struct Unwind_symbols {
  Elf_symbol* syms = nullptr;
  uint64_t nsyms = 0;
  char* strtab = nullptr;
  uint64_t strtab_size = 0;
  std::vector<Elf_symbol> funcs;
  // The buffers are released with free, so they have to come from malloc. A copied object would
  // release them twice, which is why the struct is passed by reference.
  ~Unwind_symbols() {
    free(syms);
    free(strtab);
  }
};

// The last symbol table in the file wins: buffers from an earlier one are freed as the walk goes
// on. The pointers must be null or heap memory on entry. A second string table is reported and
// makes the result false, yet the outputs still hold the last tables read.
bool read_last_symbol_table(Elf_symbol** syms, uint64_t* nsyms, char** strtab, uint64_t* strtab_size,
                            const char* multiple) {
  bool ok = true;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if (s.sh_type != elf::SHT_SYMTAB || s.sh_link >= fs.section_count) continue;
    free(*syms);
    *syms = read_symbols(&s, nsyms);
    if (*strtab) {
      error("%s", multiple);
      ok = false;
      free(*strtab);
    }
    const Section& t = fs.sections[s.sh_link];
    *strtab = reinterpret_cast<char*>(read_file_block(nullptr, t.sh_offset, 1, t.sh_size, _("string table")));
    *strtab_size = *strtab ? t.sh_size : 0;
  }
  return ok;
}

static bool read_unwind_symbols(Unwind_symbols& u) {
  bool ok = read_last_symbol_table(&u.syms, &u.nsyms, &u.strtab, &u.strtab_size,
                                   _("Multiple auxillary string tables encountered\n"));
  u.funcs.clear();
  // Keeps copies of the function symbols with a nonzero value, sorted by address below for the
  // lookup in print_entry_line. The full table stays as well, because relocations refer to symbols
  // by their index in it.
  for (uint64_t k = 0; k < u.nsyms; ++k)
    if ((u.syms[k].st_info & 0xf) == elf::STT_FUNC && u.syms[k].st_value != 0) u.funcs.push_back(u.syms[k]);
  std::sort(u.funcs.begin(), u.funcs.end(),
            [](const Elf_symbol& a, const Elf_symbol& b) { return a.st_value < b.st_value; });
  return ok;
}

// The base of the loadable segment that holds the table, or false when
// the program headers cannot be read.
static bool segment_base(const Section& s, uint64_t* base) {
  // Without program headers, as in a relocatable object, *base is left alone and the result is
  // still true. It is also left alone when no LOAD segment contains the whole table.
  if (fs.e_phnum == 0) return true;
  if (!read_program_headers()) return false;
  for (unsigned i = 0; i < fs.e_phnum; ++i) {
    const Segment& g = fs.segments[i];
    if (g.p_type == elf::PT_LOAD && g.p_vaddr <= s.sh_addr && s.sh_addr + s.sh_size <= g.p_vaddr + g.p_memsz) {
      *base = g.p_vaddr;
      break;
    }
  }
  return true;
}

// If section is 0, offset is the table word plus the segment base. After a relocation, section is
// the symbol's section index and offset its value plus the addend.
struct Address {
  unsigned section = 0;
  uint64_t offset = 0;
};

// Leaves the bracket open on purpose: the PA-RISC caller closes it, and the IA-64 caller goes on
// with the info offset. The distance is in hex, so an entry 16 bytes into main starts with
// "<main+10>: [".
static void print_entry_line(const Unwind_symbols& u, const Address& start, const Address& end) {
  const char* name;
  uint64_t dist;
  lookup_symbol_by_address(u.funcs.data(), u.funcs.size(), u.strtab, u.strtab_size, start.offset, start.section,
                           &name, &dist);
  printf("\n<");
  if (name) {
    printf("%s", name);
    if (dist) printf("+%lx", (unsigned long)dist);
  }
  printf(">: [");
  print_address(start.offset, address_prefixed_hex);
  printf("-");
  print_address(end.offset, address_prefixed_hex);
}

// ---------------------------------------------------------------- descriptors

static uint64_t current_rlen;

static std::string numbered(char c, unsigned n) {
  char b[16];
  snprintf(b, sizeof b, "%c%u", c, n);
  return b;
}

// Bit 0 goes with the first name, so gr_mask(5) gives "r4,r6". The names array must have at least
// as many entries as bits.
static std::string mask_list(unsigned mask, unsigned bits, const char* const* names) {
  std::string s;
  for (unsigned b = 0; b < bits; ++b)
    if (mask & (1u << b)) {
      if (!s.empty()) s += ',';
      s += names[b];
    }
  return s;
}

static std::string gr_mask(unsigned m) {
  static const char* const n[] = {"r4", "r5", "r6", "r7"};
  return mask_list(m, 4, n);
}
static std::string br_mask(unsigned m) {
  static const char* const n[] = {"b1", "b2", "b3", "b4", "b5"};
  return mask_list(m, 5, n);
}
// The saved floating-point registers form two runs: bits 0 to 3 are f2 to f5 and bits 4 to 19 are
// f16 to f31. A mask of 0x11 gives "f2,f16".
static std::string fr_mask(unsigned m) {
  std::string s;
  for (unsigned b = 0; b < 20; ++b)
    if (m & (1u << b)) {
      if (!s.empty()) s += ',';
      s += numbered('f', b < 4 ? b + 2 : b + 12);
    }
  return s;
}

// Bits 5 and 6 choose the register file and the low five bits the number. 0x43 has kind 2 and
// number 3, "b3"; 0x61 has kind 3 and number 1, "psp" from the special list.
static std::string reg_name(unsigned field) {
  unsigned kind = (field >> 5) & 3, n = field & 0x1f;
  static const char* const special[] = {"pr", "psp", "@priunat", "rp", "ar.bsp", "ar.bspstore", "ar.rnat",
                                        "ar.unat", "ar.fpsr", "ar.pfs", "ar.lc", "Unknown11", "Unknown12",
                                        "Unknown13", "Unknown14", "Unknown15"};
  switch (kind) {
    case 0: return numbered('r', n);
    case 1: return numbered('f', n);
    case 2: return numbered('b', n);
  }
  return special[n & 0xf];
}

// The kind is split over two bytes: x is its high bit and bit 7 of target its low bit. With x 1
// and target 0x06 the kind is 2 and the name "b6".
static std::string treg_name(unsigned x, unsigned target) {
  unsigned kind = (x << 1) | ((target >> 7) & 1), n = target & 0x1f;
  switch (kind) {
    case 0: return numbered('r', n);
    case 1: return numbered('f', n);
    case 2: return numbered('b', n);
  }
  return "?";
}

// Reads one unsigned LEB128 number and moves *p past it, so the order of calls is the order of
// fields. Callers store each result in a variable first, since the arguments of a single printf
// call may be evaluated in any order.
static uint64_t uleb(const unsigned char** p, const unsigned char* end) {
  unsigned len;
  uint64_t v = decode_leb128(*p, &len, false, end);
  *p += len;
  return v;
}

// Gives 0 past the end, so a record cut short decodes with zero fields.
static unsigned byte_at(const unsigned char* p, const unsigned char* end) { return p < end ? *p : 0; }

// Decodes the four X records, which body and prologue regions share; which is 1 to 4. The names
// spelled "_p" carry a predicate register in the low six bits of the second byte.
static const unsigned char* decode_x_record(const unsigned char* p, const unsigned char* end, unsigned which) {
  unsigned b1 = byte_at(p + 1, end), b2 = byte_at(p + 2, end);
  const unsigned char* q;
  switch (which) {
    case 1: {
      q = p + 2;
      uint64_t t = uleb(&q, end), off = uleb(&q, end);
      // Bit 7 selects an offset from sp or from the previous sp. Offsets are stored in units of
      // four bytes, so a stored 6 prints as 0x18.
      if (b1 & 0x80)
        printf("\t%s:spill_sprel(reg=%s,t=%lu,spoff=0x%lx)\n", "X1", reg_name(b1 & 0x7f).c_str(),
               (unsigned long)uint32_t(t), (unsigned long)uint32_t(off * 4));
      else
        printf("\t%s:spill_psprel(reg=%s,t=%lu,pspoff=0x10-0x%lx)\n", "X1", reg_name(b1 & 0x7f).c_str(),
               (unsigned long)uint32_t(t), (unsigned long)uint32_t(off * 4));
      return q;
    }
    case 2: {
      q = p + 3;
      uint64_t t = uleb(&q, end);
      unsigned x = b1 >> 7;
      // When both the target byte and its extra kind bit are 0, the record means that the register
      // is restored, not that it is moved to r0.
      if (b2 == 0 && x == 0)
        printf("\t%s:restore(t=%lu,reg=%s)\n", "X2", (unsigned long)uint32_t(t), reg_name(b1 & 0x7f).c_str());
      else
        printf("\t%s:spill_reg(t=%lu,reg=%s,treg=%s)\n", "X2", (unsigned long)uint32_t(t),
               reg_name(b1 & 0x7f).c_str(), treg_name(x, b2).c_str());
      return q;
    }
    case 3: {
      q = p + 3;
      uint64_t t = uleb(&q, end), off = uleb(&q, end);
      if (b1 & 0x80)
        printf("\t%s:spill_sprel_p(qp=p%u,t=%lu,reg=%s,spoff=0x%lx)\n", "X3", b1 & 0x3f, (unsigned long)uint32_t(t),
               reg_name(b2 & 0x7f).c_str(), (unsigned long)uint32_t(off * 4));
      else
        printf("\t%s:spill_psprel_p(qp=p%u,t=%lu,reg=%s,pspoff=0x10-0x%lx)\n", "X3", b1 & 0x3f,
               (unsigned long)uint32_t(t), reg_name(b2 & 0x7f).c_str(), (unsigned long)uint32_t(off * 4));
      return q;
    }
    default: {
      unsigned b3 = byte_at(p + 3, end);
      q = p + 4;
      uint64_t t = uleb(&q, end);
      unsigned x = b2 >> 7;
      if (b3 == 0 && x == 0)
        printf("\t%s:restore_p(qp=p%u,t=%lu,reg=%s)\n", "X4", b1 & 0x3f, (unsigned long)uint32_t(t),
               reg_name(b2 & 0x7f).c_str());
      else
        printf("\t%s:spill_reg_p(qp=p%u,t=%lu,reg=%s,treg=%s)\n", "X4", b1 & 0x3f, (unsigned long)uint32_t(t),
               reg_name(b2 & 0x7f).c_str(), treg_name(x, b3).c_str());
      return q;
    }
  }
}

// Prints one record and returns the position after it. Bytes below 0x80 open a new region and set
// *body and current_rlen; other bytes are read according to *body, because the same value means
// different things in a body and in a prologue.
static const unsigned char* decode_ia64_unwind_record(const unsigned char* p, bool* body, const unsigned char* end) {
  unsigned b0 = *p;
  const unsigned char* q;
  if (b0 < 0x80) {  // region headers
    if (b0 < 0x40) {
      *body = b0 & 0x20;
      current_rlen = b0 & 0x1f;
      printf("    %s:%s(rlen=%lu)\n", "R1", *body ? "body" : "prologue", (unsigned long)current_rlen);
      return p + 1;
    }
    if (b0 < 0x60) {
      unsigned b1 = byte_at(p + 1, end);
      // The four mask bits straddle two bytes. For 0x46 0xa3 the mask is (6 << 1) | 1 = 13, which
      // names rp, ar.pfs and pr, and the save register is r35.
      unsigned mask = ((b0 & 7) << 1) | (b1 >> 7);
      q = p + 2;
      current_rlen = uleb(&q, end);
      static const char* const names[] = {"rp", "ar.pfs", "psp", "pr"};
      std::string m;
      for (int b = 3; b >= 0; --b)
        if (mask & (1u << b)) {
          if (!m.empty()) m += ',';
          m += names[3 - b];
        }
      printf("    %s:prologue_gr(mask=[%s],grsave=r%u,rlen=%lu)\n", "R2", m.c_str(), b1 & 0x7f,
             (unsigned long)uint32_t(current_rlen));
      *body = false;
      return q;
    }
    q = p + 1;
    current_rlen = uleb(&q, end);
    *body = (b0 & 3) == 1;
    printf("    %s:%s(rlen=%lu)\n", "R3", *body ? "body" : "prologue", (unsigned long)uint32_t(current_rlen));
    return q;
  }
  if (*body) {
    if (b0 < 0xc0) {
      printf((b0 & 0x20) ? "\t%s:copy_state(label=%lu)\n" : "\t%s:label_state(label=%lu)\n", "B1",
             (unsigned long)(b0 & 0x1f));
      return p + 1;
    }
    if (b0 < 0xe0) {
      q = p + 1;
      uint64_t t = uleb(&q, end);
      printf("\t%s:epilogue(t=%lu,ecount=%lu)\n", "B2", (unsigned long)uint32_t(t), (unsigned long)(b0 & 0x1f));
      return q;
    }
    if (b0 < 0xf0) {
      q = p + 1;
      uint64_t t = uleb(&q, end), e = uleb(&q, end);
      printf("\t%s:epilogue(t=%lu,ecount=%lu)\n", "B3", (unsigned long)uint32_t(t), (unsigned long)uint32_t(e));
      return q;
    }
    // The low three bits divide this last range: 0 is a label record whose bit 3 tells copy from
    // define, 1 to 4 are the X records, and the rest are unknown.
    unsigned low = b0 & 7;
    if (low == 0) {
      q = p + 1;
      uint64_t label = uleb(&q, end);
      printf((b0 & 8) ? "\t%s:copy_state(label=%lu)\n" : "\t%s:label_state(label=%lu)\n", "B4",
             (unsigned long)uint32_t(label));
      return q;
    }
    if (low <= 4) return decode_x_record(p, end, low);
    printf(_("Unknown code 0x%02x\n"), b0);
    return p + 1;
  }
  // Prologue state.
  unsigned b1 = byte_at(p + 1, end);
  if (b0 < 0xa0) {
    printf("\t%s:br_mem(brmask=[%s])\n", "P1", br_mask(b0 & 0x1f).c_str());
    return p + 1;
  }
  if (b0 < 0xb0) {
    printf("\t%s:br_gr(brmask=[%s],gr=r%u)\n", "P2", br_mask(((b0 & 0xf) << 1) | (b1 >> 7)).c_str(), b1 & 0x7f);
    return p + 2;
  }
  if (b0 < 0xb8) {
    // The selector again spans two bytes: 0xb0 0xa1 gives 1 with register 33, printed as
    // rp_gr(reg=r33). Selectors 6 and 11 have their own lines, which is why the name list has a
    // null at 6.
    unsigned r = ((b0 & 7) << 1) | (b1 >> 7), reg = b1 & 0x7f;
    static const char* const names[] = {"psp", "rp", "pfs", "pr", "unat", "lc", nullptr, "rnat", "bsp", "bspstore", "fpsr"};
    if (r == 6) printf("\t%s:rp_br(reg=b%u)\n", "P3", reg);
    else if (r == 11) printf("\t%s:priunat_gr(reg=r%u)\n", "P3", reg);
    else if (r <= 10) printf("\t%s:%s_gr(reg=r%u)\n", "P3", names[r], reg);
    else printf(_("Unknown code 0x%02x\n"), r);
    return p + 2;
  }
  if (b0 == 0xb8) {
    // The mask has two bits for each slot of the region, rounded up to whole bytes: a length of 10
    // needs 20 bits, so 3 bytes. The length comes from the region header decoded before, hence
    // current_rlen outlives the call.
    uint64_t nbytes = (current_rlen * 2 + 7) / 8;
    uint64_t left = uint64_t(end - p - 1);
    if (nbytes > left) {
      printf(_("\nERROR: unwind length too long (0x%lx > 0x%lx)\n\n"), (unsigned long)nbytes, (unsigned long)left);
      return p + 1;
    }
    printf("\t%s:spill_mask(imask=[", "P4");
    for (uint64_t i = 0; i < current_rlen; ++i) {
      // Slots are packed from the high bits down. Slot 5 is in the second mask byte at shift 4;
      // its value 0 to 3 picks '-', 'f', 'r' or 'b'. The comma after every three slots marks off
      // the bundles.
      unsigned f = (p[1 + i / 4] >> (6 - 2 * (i % 4))) & 3;
      if (i && i % 3 == 0) putchar(',');
      putchar("-frb"[f]);
    }
    printf("])\n");
    return p + 1 + nbytes;
  }
  if (b0 == 0xb9) {
    unsigned b2 = byte_at(p + 2, end), b3 = byte_at(p + 3, end);
    // The 20-bit mask takes the low half of the second byte and the two bytes after it. For 0x31
    // 0x00 0x01 the general mask is 3, "r4,r5", and the other is 0x10001, "f2,f28".
    unsigned fr = ((b1 & 0xf) << 16) | (b2 << 8) | b3;
    printf("\t%s:frgr_mem(grmask=[%s],frmask=[%s])\n", "P5", gr_mask(b1 >> 4).c_str(), fr_mask(fr).c_str());
    return p + 4;
  }
  if (b0 < 0xc0) {
    printf(_("Unknown code 0x%02x\n"), b0);
    return p + 1;
  }
  if (b0 < 0xd0) {
    printf("\t%s:fr_mem(frmask=[%s])\n", "P6", fr_mask(b0 & 0xf).c_str());
    return p + 1;
  }
  if (b0 < 0xe0) {
    printf("\t%s:gr_mem(grmask=[%s])\n", "P6", gr_mask(b0 & 0xf).c_str());
    return p + 1;
  }
  if (b0 < 0xf0) {
    unsigned r = b0 & 0xf;
    q = p + 1;
    uint64_t t = uleb(&q, end);
    static const char* const names[] = {"rp", "pfs", "pr", "lc", "unat", "fpsr"};
    switch (r) {
      case 0: {
        uint64_t size = uleb(&q, end);
        printf("\t%s:mem_stack_f(t=%lu,size=%lu)\n", "P7", (unsigned long)uint32_t(t), (unsigned long)uint32_t(size * 16));
        break;
      }
      case 1: printf("\t%s:mem_stack_v(t=%lu)\n", "P7", (unsigned long)uint32_t(t)); break;
      case 2: printf("\t%s:spill_base(pspoff=0x10-0x%lx)\n", "P7", (unsigned long)uint32_t(t * 4)); break;
      case 3: printf("\t%s:%s_sprel(spoff=0x%lx)\n", "P7", "psp", (unsigned long)uint32_t(t * 4)); break;
      default:
        // From 4 up the codes come in pairs, first when and then where a register is saved: 6 is
        // pfs_when and 9 is pr_psprel.
        if (r % 2 == 0) printf("\t%s:%s_when(t=%lu)\n", "P7", names[(r - 4) / 2], (unsigned long)uint32_t(t));
        else printf("\t%s:%s_psprel(pspoff=0x10-0x%lx)\n", "P7", names[(r - 5) / 2], (unsigned long)uint32_t(t * 4));
    }
    return q;
  }
  switch (b0) {
    case 0xf0: {
      q = p + 2;
      uint64_t v = uleb(&q, end);
      unsigned r = b1;
      static const char* const sprel[] = {"rp", "pfs", "pr", "lc", "unat", "fpsr"};
      static const char* const trio[] = {"bsp", "bspstore", "rnat"};
      if (r >= 1 && r <= 6) {
        printf("\t%s:%s_sprel(spoff=0x%lx)\n", "P8", sprel[r - 1], (unsigned long)uint32_t(v * 4));
      } else if (r >= 7 && r <= 15) {
        // Codes 7 to 15 are three registers with three forms each. Code 11 gives 4 / 3 = 1 for
        // bspstore and 4 % 3 = 1 for the psprel form.
        const char* n = trio[(r - 7) / 3];
        switch ((r - 7) % 3) {
          case 0: printf("\t%s:%s_when(t=%lu)\n", "P8", n, (unsigned long)uint32_t(v)); break;
          case 1: printf("\t%s:%s_psprel(pspoff=0x10-0x%lx)\n", "P8", n, (unsigned long)uint32_t(v * 4)); break;
          default: printf("\t%s:%s_sprel(spoff=0x%lx)\n", "P8", n, (unsigned long)uint32_t(v * 4));
        }
      } else if (r == 16) {
        printf("\t%s:priunat_when_gr(t=%lu)\n", "P8", (unsigned long)uint32_t(v));
      } else if (r == 17) {
        printf("\t%s:priunat_psprel(pspoff=0x10-0x%lx)\n", "P8", (unsigned long)uint32_t(v * 4));
      } else if (r == 18) {
        printf("\t%s:priunat_sprel(spoff=0x%lx)\n", "P8", (unsigned long)uint32_t(v * 4));
      } else if (r == 19) {
        printf("\t%s:priunat_when_mem(t=%lu)\n", "P8", (unsigned long)uint32_t(v));
      } else {
        // The operand has already been read, so decoding resumes after it even though the code is
        // unknown.
        printf(_("Unknown code 0x%02x\n"), r);
      }
      return q;
    }
    case 0xf1:
      printf("\t%s:gr_gr(grmask=[%s],r%u)\n", "P9", gr_mask(b1 & 0xf).c_str(), byte_at(p + 2, end) & 0x7f);
      return p + 3;
    case 0xf9: case 0xfa: case 0xfb: case 0xfc:
      return decode_x_record(p, end, b0 - 0xf8);
    case 0xff: {
      unsigned abi = b1, ctx = byte_at(p + 2, end);
      const char* n = abi == 0 ? "@svr4" : abi == 1 ? "@hpux" : abi == 2 ? "@nt" : nullptr;
      if (n) printf("\t%s:unwabi(abi=%s,context=0x%02x)\n", "P10", n, ctx);
      else printf("\t%s:unwabi(abi=0x%x,context=0x%02x)\n", "P10", abi, ctx);
      return p + 3;
    }
  }
  // Moving on by one byte keeps the caller's loop going forward after an unknown code.
  printf(_("Unknown code 0x%02x\n"), b0);
  return p + 1;
}

// Calls f with the relocations of every SHT_RELA section that applies to
// section index; false when one of them cannot be read.
template <typename F>
static bool each_rela_against(unsigned index, F f) {
  for (unsigned r = 0; r < fs.section_count; ++r) {
    const Section& rs = fs.sections[r];
    if (rs.sh_type != elf::SHT_RELA || rs.sh_info != index) continue;
    Elf_reloc* rels;
    uint64_t nrels;
    // A failure may come after f has already seen relocations from an earlier section, so the
    // callers drop the whole table and do not print one that is only partly relocated.
    if (!read_rela_entries(rs.sh_offset, rs.sh_size, &rels, &nrels)) return false;
    for (uint64_t k = 0; k < nrels; ++k) f(rels[k]);
    free(rels);
  }
  return true;
}

// ---------------------------------------------------------------- IA-64

static bool starts_with(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

// Finds the section with the descriptors for an unwind table. A table in a section group must have
// its partner in the same group, since the names repeat from group to group; this needs the map
// built by show_section_groups. Otherwise the partner's name is derived from the table's own name.
static const Section* find_info_section(const Section& u) {
  const char* name = section_raw_name(&u);
  if (u.sh_flags & elf::SHF_GROUP) {
    if (!fs.section_headers_groups) return nullptr;
    Group_record* g = fs.section_headers_groups[section_index(&u)];
    if (!g) return nullptr;
    for (Group_member* m = g->root; m; m = m->next)
      if (m->index < fs.section_count && strcmp(section_raw_name(&fs.sections[m->index]), ".IA_64.unwind_info") == 0)
        return &fs.sections[m->index];
    return nullptr;
  }
  std::string want;
  // The text after the 22-character prefix is carried over, so a name ending in "ia64unw.foo"
  // looks for "ia64unwi.foo". In the other branch .IA_64.unwind.text leads to
  // .IA_64.unwind_info.text.
  if (starts_with(name, ".zov.linkonce.ia64unw.")) {
    want = std::string(".zov.linkonce.ia64unwi.") + (name + 22);
  } else {
    want = ".IA_64.unwind_info";
    if (starts_with(name, ".IA_64.unwind")) want += name + 13;
  }
  for (unsigned i = 0; i < fs.section_count; ++i)
    if (want == section_raw_name(&fs.sections[i])) return &fs.sections[i];
  return nullptr;
}

// Prints each table entry and, when it can be read, the descriptor it points to. Trouble with one
// section or entry skips just that one; the result is false only if more than one string table
// turned up.
static bool show_ia64_unwind_tables() {
  if (fs.e_shnum == 0 || !fs.sections) {
    printf(_("\nThere are no unwind sections in this file.\n"));
    return true;
  }
  Unwind_symbols u;
  bool ok = read_unwind_symbols(u);
  unsigned A = fs.is32 ? 4 : 8;
  bool any = false;
  uint64_t base = 0;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if (s.sh_type != 0x70000001) continue;
    any = true;
    const Section* info = find_info_section(s);
    if (!info) {
      printf(_("\nCould not find unwind info section for "));
      if (fs.string_table) printf("'%s'", section_display_name(&s));
      else printf("%d", int(s.sh_name));
      continue;
    }
    unsigned char* info_data = read_file_block(nullptr, info->sh_offset, 1, info->sh_size, _("unwind info"));
    // A failed read leaves a size of 0. The address ranges are still printed, without descriptors.
    uint64_t info_size = info_data ? info->sh_size : 0;
    printf(_("\nUnwind section "));
    if (fs.string_table) printf("'%s'", section_display_name(&s));
    else printf("%d", int(s.sh_name));
    printf(_(" at offset 0x%lx contains %lu entries:\n"), (unsigned long)s.sh_offset, (unsigned long)(s.sh_size / (3 * A)));
    if (!segment_base(s, &base)) {
      free(info_data);
      continue;
    }
    unsigned char* table = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("unwind table"));
    if (!table) {
      free(info_data);
      continue;
    }
    uint64_t n = s.sh_size / (3 * A);
    std::vector<Address> entries(3 * n);
    // An entry has three words, start, end and info, each stored relative to the segment; adding
    // base makes them addresses.
    for (uint64_t k = 0; k < 3 * n; ++k) entries[k].offset = get_value(table + A * k, A) + base;
    free(table);
    bool read = each_rela_against(i, [&](const Elf_reloc& rel) {
      unsigned type = reloc_type(rel.r_info);
      // R_IA64_SEGREL32MSB to R_IA64_SEGREL64LSB.
      if (type < 0x5c || type > 0x5f) {
        warn(_("Skipping unexpected relocation type: %u\n"), type);
        return;
      }
      uint64_t e = rel.r_offset / (3 * A);
      if (e >= n) {
        warn(_("Skipping reloc with overlarge offset: %lx\n"), (unsigned long)e);
        return;
      }
      uint64_t sym = reloc_symbol(rel.r_info);
      if (!u.syms || sym >= u.nsyms) return;
      // Maps the relocated offset to an entry and a word. With 8-byte words, offset 0x28 is entry
      // 40 / 24 = 1 and word 5 % 3 = 2, the info word.
      Address& a = entries[3 * e + (rel.r_offset / A) % 3];
      a.section = u.syms[sym].st_shndx;
      a.offset = u.syms[sym].st_value + uint64_t(rel.r_addend);
    });
    bool dropped = !read;
    if (dropped) {
      free(info_data);
      continue;
    }
    for (uint64_t k = 0; k < n; ++k) {
      const Address& start = entries[3 * k];
      const Address& end = entries[3 * k + 1];
      const Address& inf = entries[3 * k + 2];
      print_entry_line(u, start, end);
      printf("], info at +0x%lx\n", (unsigned long)(inf.offset - base));
      if (!info_data) continue;
      if (inf.section && inf.section >= fs.section_count) continue;
      // Turns the address into an offset within the info section: 0x1238 with the section at
      // 0x1200 gives 0x38. An address below the section wraps to a huge value, which the next test
      // rejects along with anything that leaves no room for the 8-byte header.
      uint64_t off = inf.offset + (inf.section ? fs.sections[inf.section].sh_addr : 0) - info->sh_addr;
      if (off > info_size || info_size - off < 8) {
        warn(_("Invalid offset %lx in table entry %ld\n"), (unsigned long)inf.offset, long(k));
        continue;
      }
      // The header packs the version in the top 16 bits, flags in the next 16 and the length in
      // words in the low 32. In a 64-bit file 0x0001000100000003 is version 1 with an ehandler and
      // 24 bytes of descriptors.
      uint64_t stamp = get_value(info_data + off, 8);
      unsigned version = unsigned(stamp >> 48);
      uint64_t flags = (stamp >> 32) & 0xffff;
      uint64_t len = (stamp & 0xffffffff) * A;
      printf("  v%u, flags=0x%lx (%s%s), len=%lu bytes\n", version, (unsigned long)flags,
             (stamp >> 32) & 1 ? " ehandler" : "", (stamp >> 33) & 1 ? " uhandler" : "", (unsigned long)len);
      if (version != 1) {
        printf(_("\tUnknown version.\n"));
        continue;
      }
      const unsigned char* dp = info_data + off + 8;
      // A length that runs past the section is cut off at its end. The subtraction cannot wrap,
      // because at least 8 bytes were found to remain after off.
      const unsigned char* dend = len < info_size - off - 8 ? dp + len : info_data + info_size;
      bool body = false;
      while (dp < dend) dp = decode_ia64_unwind_record(dp, &body, dend);
    }
    free(info_data);
  }
  if (!any) printf(_("\nThere are no unwind sections in this file.\n"));
  return ok;
}

// ---------------------------------------------------------------- PA-RISC

static bool show_hppa_unwind_tables() {
  // A file without sections (a core file, a stripped program) has no
  // section-name table either: that is no fault.
  if (fs.e_shnum == 0 || !fs.sections) {
    printf(_("\nThere are no unwind sections in this file.\n"));
    return true;
  }
  // The PA-RISC tables are found by section name, so nothing can be done without the name table.
  if (!fs.string_table) return false;
  Unwind_symbols u;
  bool ok = read_unwind_symbols(u);
  unsigned A = fs.is32 ? 4 : 8;
  bool any = false;
  uint64_t base = 0;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if (strcmp(section_raw_name(&s), ".PARISC.unwind") != 0) continue;
    any = true;
    printf(_("\nUnwind section '%s' at offset 0x%lx contains %lu entries:\n"), section_display_name(&s),
           (unsigned long)s.sh_offset, (unsigned long)(s.sh_size / (2 * (A + 4))));
    if (!segment_base(s, &base)) {
      ok = false;
      continue;
    }
    unsigned char* table = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("unwind table"));
    if (!table) {
      ok = false;
      continue;
    }
    uint64_t n = s.sh_size / 16;
    std::vector<Address> starts(n), ends(n);
    std::vector<uint32_t> wa(n), wb(n);
    for (uint64_t k = 0; k < n; ++k) {
      // An entry is four 32-bit words: start, end and two words of flags and sizes. Only the first
      // two are relative to the segment and get the base added.
      const unsigned char* e = table + 16 * k;
      starts[k].offset = get_value(e, 4) + base;
      ends[k].offset = get_value(e + 4, 4) + base;
      wa[k] = uint32_t(get_value(e + 8, 4));
      wb[k] = uint32_t(get_value(e + 12, 4));
    }
    free(table);
    bool read = each_rela_against(i, [&](const Elf_reloc& rel) {
      unsigned type = reloc_type(rel.r_info);
      if (type > 245) return;
      // R_PARISC_SEGREL32 and R_PARISC_SEGREL64.
      if (type != 49 && type != 57) {
        warn(_("Skipping unexpected relocation type %u\n"), type);
        return;
      }
      uint64_t e = rel.r_offset / 16;
      uint64_t sym = reloc_symbol(rel.r_info);
      if (e >= n || !u.syms || sym >= u.nsyms) return;
      // In a 32-bit file, offset 0x14 falls in entry 1 and word 1, so it replaces that entry's
      // end. Relocations of the last two words are left out.
      unsigned word = unsigned((rel.r_offset % 16) / A);
      Address a{u.syms[sym].st_shndx, u.syms[sym].st_value + uint64_t(rel.r_addend)};
      if (word == 0) starts[e] = a;
      else if (word == 1) ends[e] = a;
    });
    bool dropped = !read;
    if (dropped) {
      ok = false;
      continue;
    }
    // The bits are split over two tables because the Entry_FR and Entry_GR counts sit between
    // them; the output thus follows the first word from high bits to low. The names end in a space
    // that serves as the separator.
    struct Bit { unsigned shift; const char* name; };
    static const Bit a_bits[] = {{31, "Cannot_unwind "}, {30, "Millicode "}, {29, "Millicode_save_sr0 "},
                                 {25, "Entry_SR "}};
    static const Bit a_bits2[] = {{15, "Args_stored "}, {14, "Variable_Frame "}, {13, "Separate_Package_Body "},
                                  {12, "Frame_Extension_Millicode "}, {11, "Stack_Overflow_Check "},
                                  {10, "Two_Instruction_SP_Increment "}, {9, "Ada_Region "}, {8, "cxx_info "},
                                  {7, "cxx_try_catch "}, {6, "sched_entry_seq "}, {4, "Save_SP "}, {3, "Save_RP "},
                                  {2, "Save_MRP_in_frame "}, {1, "extn_ptr_defined "}, {0, "Cleanup_defined "}};
    static const Bit b_bits[] = {{31, "MPE_XL_interrupt_marker "}, {30, "HP_UX_interrupt_marker "},
                                 {29, "Large_frame "}, {28, "Pseudo_SP_Set "}};
    for (uint64_t k = 0; k < n; ++k) {
      print_entry_line(u, starts[k], ends[k]);
      printf("]\n\t");
      for (const Bit& b : a_bits)
        if (wa[k] >> b.shift & 1) printf("%s", b.name);
      // Bits 21 to 24 and 16 to 20 hold counts, printed only when nonzero. A first word of
      // 0x00620000 prints "Entry_FR=3 Entry_GR=2 ".
      if ((wa[k] >> 21) & 0xf) printf("Entry_FR=%d ", int((wa[k] >> 21) & 0xf));
      if ((wa[k] >> 16) & 0x1f) printf("Entry_GR=%d ", int((wa[k] >> 16) & 0x1f));
      for (const Bit& b : a_bits2)
        if (wa[k] >> b.shift & 1) printf("%s", b.name);
      for (const Bit& b : b_bits)
        if (wb[k] >> b.shift & 1) printf("%s", b.name);
      if (wb[k] & 0x7ffffff) printf("Total_frame_size=%d ", int(wb[k] & 0x7ffffff));
    }
    // print_entry_line begins with a newline but nothing ends the last entry, so its line is
    // closed here.
    putchar('\n');
  }
  if (!any) printf(_("\nThere are no unwind sections in this file.\n"));
  return ok;
}

// Every machine other than IA-64 goes to the PA-RISC reader, so the choice whether to call this at
// all rests with the caller.
bool show_other_unwind_tables() {
  return fs.e_machine == elf::EM_IA_64 ? show_ia64_unwind_tables() : show_hppa_unwind_tables();
}

}  // namespace dravo
