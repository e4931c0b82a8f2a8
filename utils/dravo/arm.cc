// ARM exception-index tables, build attributes and the architecture-specific
// dispatch.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravo.h"
#include "dwarf_display.h"

namespace dravo {

using dwarf_display::decode_leb128;

// ---------------------------------------------------------------- unwind

struct Unwind_cache {
  // The section whose bytes and relocations are held; reads from the same section reuse them, and
  // a read from another replaces them.
  const Section* sec = nullptr;
  unsigned char* data = nullptr;
  Elf_reloc* relocs = nullptr;
  uint64_t nrelocs = 0;
  // SHT_REL or SHT_RELA, taken from the relocation section that was loaded; it decides where the
  // addend comes from.
  unsigned rel_type = 0;
  // Index of the relocation where the next search starts. Words are mostly read in rising order,
  // so a search seldom has to begin again at 0.
  uint64_t cursor = 0;
  // The struct has no destructor, so whoever declares a cache must call this before it goes out of
  // scope. It works on an empty cache too, as free accepts null.
  void reset() {
    free(data);
    free(relocs);
    *this = Unwind_cache{};
  }
};

// What is shared by the tables of one file. The symbol table keeps its file order, because
// relocations refer to symbols by number; funcs is a separate copy that can be sorted.
struct Unwind_context {
  Elf_symbol* symtab = nullptr;
  uint64_t nsyms = 0;
  Elf_symbol* funcs = nullptr;
  uint64_t nfuncs = 0;
  char* strtab = nullptr;
  uint64_t strtab_size = 0;
  // For each section, 1 + the index of the first relocation section that
  // applies to it, or 0: found once per file, not once per table.
  std::vector<unsigned> relocs_of;
};

struct Word_info {
  // The word as the decoders should see it: the raw bytes, or the raw top bit with a relocated
  // 31-bit offset below it.
  uint32_t word = 0;
  // Section and value of the symbol a relocation pointed to. Both stay 0 when no relocation was
  // applied, and the callers then work from addresses alone.
  unsigned sym_section = 0;
  uint64_t sym_offset = 0;
  // The default lies past the end of any ordinary string table, so a word without a relocation
  // fails the bounds test made before the name is used.
  uint32_t name_offset = ~0u;
};

static bool is_c6x() { return fs.e_machine == elf::EM_TI_C6000; }

// Sign-extends the low 31 bits; the top bit is a flag for the callers and is dropped. 0x7ffffffc
// becomes 0x7ffffffc - 0x80000000 = -4. The C6000 counts in units of two bytes, so there the same
// word gives -8.
static int64_t prel31(uint32_t w) {
  int64_t off = w & 0x7fffffff;
  if (off & 0x40000000) off -= 0x80000000;
  return is_c6x() ? off * 2 : off;
}

// Reads one word and applies the relocation for its offset, if there is one. False means that the
// data could not be loaded or that four bytes are not there; an odd or unknown relocation is
// reported and leaves the raw word with a true result.
static bool read_unwind_word(Unwind_context& ctx, Unwind_cache& c, const Section* sec,
                             uint64_t offset, Word_info* out) {
  *out = Word_info{};
  if (c.sec != sec) {
    c.reset();
    c.sec = sec;
    c.data = read_file_block(nullptr, sec->sh_offset, 1, sec->sh_size, _("unwind data"));
    // The size test makes this map a one-time job. Where several relocation sections name the same
    // target, the first in section order is kept; storing i + 1 leaves 0 free to mean none.
    if (ctx.relocs_of.size() != fs.section_count) {
      ctx.relocs_of.assign(fs.section_count, 0);
      for (unsigned i = 0; i < fs.section_count; ++i) {
        const Section& r = fs.sections[i];
        if ((r.sh_type == elf::SHT_REL || r.sh_type == elf::SHT_RELA) && r.sh_info < fs.section_count &&
            ctx.relocs_of[r.sh_info] == 0)
          ctx.relocs_of[r.sh_info] = i + 1;
      }
    }
    unsigned idx = section_index(sec);
    if (idx < fs.section_count && ctx.relocs_of[idx] != 0) {
      const Section& r = fs.sections[ctx.relocs_of[idx] - 1];
      c.rel_type = r.sh_type;
      bool ok = r.sh_type == elf::SHT_REL ? read_rel_entries(r.sh_offset, r.sh_size, &c.relocs, &c.nrelocs)
                                          : read_rela_entries(r.sh_offset, r.sh_size, &c.relocs, &c.nrelocs);
      if (!ok) return false;
    }
  }
  // The order matters: once offset is known not to exceed the size, the unsigned subtraction
  // cannot wrap. Offset 6 in an 8-byte section leaves 2 bytes and is refused.
  if (!c.data || offset > sec->sh_size || sec->sh_size - offset < 4) return false;
  uint32_t word = uint32_t(get_value(c.data + offset, 4));
  out->word = word;
  if (!c.relocs || !ctx.symtab) return true;
  bool restarted = false;
  // Expects the relocations in rising offset order. With entries at 0, 4, 8 and 12 and the cursor
  // on 8, a request for 12 goes on from there, while a request for 0 meets a larger offset first
  // and starts over once from the beginning.
  for (uint64_t i = c.cursor; i < c.nrelocs; ++i) {
    const Elf_reloc& r = c.relocs[i];
    if (r.r_offset != offset) {
      if (r.r_offset > offset) {
        // The scan began at entry 0, so a larger offset proves that this word has no relocation.
        // The cursor is left here for the next, probably higher, offset.
        if (restarted || c.cursor == 0) {
          c.cursor = i;
          break;
        }
        restarted = true;
        if (c.relocs[0].r_offset > offset) break;
        // The loop's increment wraps this to 0, so the next pass looks at the first relocation.
        // The restarted flag keeps this from happening twice in one call.
        i = uint64_t(-1);
        c.cursor = 0;
      }
      continue;
    }
    if (r.r_offset & 3) {
      warn(_("Skipping unexpected relocation at offset 0x%lx\n"), (unsigned long)r.r_offset);
      continue;
    }
    int64_t addend;
    // A REL entry has no addend field, so the word itself supplies it; the division takes back the
    // doubling that prel31 does for the C6000.
    if (c.rel_type == elf::SHT_REL) addend = prel31(word) / (is_c6x() ? 2 : 1);
    else if (c.rel_type == elf::SHT_RELA) addend = r.r_addend;
    else {
      error(_("Unknown section relocation type %d encountered\n"), int(c.rel_type));
      break;
    }
    // The 32-bit ELF layout: symbol number above the low eight bits, type within them. 0x52a is
    // symbol 5 with type 42, R_ARM_PREL31.
    uint64_t sym = r.r_info >> 8;
    if (sym >= ctx.nsyms) {
      error(_("Bad symbol index in unwind relocation (%lu > %lu)\n"), (unsigned long)sym,
            (unsigned long)ctx.nsyms);
      break;
    }
    unsigned type = unsigned(r.r_info & 0xff);
    const char* name = relocation_type_name(fs.e_machine, type);
    if (fs.e_machine != elf::EM_ARM && !is_c6x()) {
      warn(_("Only TI and ARM unwinders are currently supported\n"));
      break;
    }
    if (!name) {
      warn(is_c6x() ? _("Skipping unknown C6000 relocation type: %d\n")
                    : _("Skipping unknown ARM relocation type: %d\n"), int(type));
      continue;
    }
    // A NONE relocation changes nothing, and a second relocation for the same offset may follow
    // it, so the scan goes on instead of ending.
    if (strcmp(name, "R_ARM_NONE") == 0 || strcmp(name, "R_C6000_NONE") == 0) continue;
    if (strcmp(name, "R_ARM_PREL31") == 0 || strcmp(name, "R_C6000_PREL31") == 0) {
      const Elf_symbol& s = ctx.symtab[sym];
      uint64_t value = s.st_value + uint64_t(addend);
      out->sym_offset = value;
      out->sym_section = s.st_shndx;
      // Makes the target relative to the word's own place, the form a linked file already has, so
      // callers can add place and offset in both cases. Target 0x8100 seen from 0x8010 gives 0xf0.
      int64_t rel = int64_t(value - (sec->sh_addr + r.r_offset));
      if (is_c6x()) rel /= 2;
      // Bit 31 is kept from the raw word because it tells a compact entry from an offset; the
      // result replaces just the lower 31 bits.
      out->word = (word & 0x80000000u) | (uint32_t(rel) & 0x7fffffffu);
      out->name_offset = s.st_name;
      c.cursor = i;
      return true;
    }
    warn(is_c6x() ? _("Skipping unexpected C6000 relocation type %s\n")
                  : _("Skipping unexpected ARM relocation type %s\n"), name);
  }
  // Reached when nothing was applied: out->word still holds the raw word and the symbol fields
  // their defaults.
  return true;
}

// Prints an address with the function it falls in, such as <name+0x10>, and returns that name or
// null. A relocated word is looked up by section and symbol value, since addresses in a
// relocatable object can all start at 0; the printed number is still the address.
static const char* print_unwind_address(Unwind_context& ctx, uint64_t address, unsigned sym_section,
                                        uint64_t sym_offset) {
  const char* name;
  uint64_t dist;
  uint64_t target = sym_section ? sym_offset : address;
  lookup_symbol_by_address(ctx.funcs, ctx.nfuncs, ctx.strtab, ctx.strtab_size, target, sym_section,
                           &name, &dist);
  print_address(address, address_prefixed_hex);
  if (name) {
    printf(" <%s", name);
    if (dist) printf("+0x%lx", (unsigned long)dist);
    putchar('>');
  }
  return name;
}

// Opcode bytes come from the current word, then from the further words.
struct Opcode_reader {
  Unwind_context* ctx;
  // Null together with sec when the entry lies inside the index table. next() tests sec before it
  // touches the cache.
  Unwind_cache* cache;
  const Section* sec;
  // Section offset of the word now held; it moves on by 4 just before each further word is read.
  uint64_t offset;
  // The unread bytes, moved up so that the next one is at the top.
  uint32_t word;
  // Unread bytes left in word, 0 to 4. It must agree with the shifts already made, or bytes would
  // be skipped or zeros read as opcodes.
  unsigned remaining;
  // Further words the entry's header announced; this count, not the section's size, marks the end
  // of the opcodes.
  unsigned more_words;
  // An operand byte of the current opcode, printed; false (with a note)
  // when the sequence ends first.
  bool operand(unsigned char* b) {
    if (!next(b)) {
      printf(_("[Truncated opcode]\n"));
      return false;
    }
    printf("0x%02x ", *b);
    return true;
  }
  // An unsigned LEB128 operand of at most 9 bytes; false at a truncation,
  // *overlong set when the 9th byte still continues.
  bool uleb(uint64_t* v, bool* overlong) {
    // Nine bytes carry 9 * 7 = 63 value bits, so the result fits in 64.
    unsigned char buf[9];
    unsigned k = 0;
    do {
      if (!operand(&buf[k])) return false;
    } while ((buf[k++] & 0x80) && k < 9);
    *overlong = (buf[k - 1] & 0x80) != 0;
    *v = decode_leb128(buf, nullptr, false, buf + k);
    return true;
  }
  // Hands out the bytes from the top of each word down and fetches the next word when four are
  // used up. False stands for the announced end and for an unreadable word alike; the caller tells
  // them apart by whether it wanted an opcode or an operand.
  bool next(unsigned char* b) {
    if (remaining == 0) {
      // An inline entry may announce further words but has no section to take them from, so it
      // ends here.
      if (more_words == 0 || !sec) return false;
      offset += 4;
      Word_info wi;
      if (!read_unwind_word(*ctx, *cache, sec, offset, &wi)) return false;
      word = wi.word;
      remaining = 4;
      --more_words;
    }
    *b = uint8_t(word >> 24);
    word <<= 8;
    --remaining;
    return true;
  }
};

// The prefix brings the opening brace. Bit i stands for register first + i: mask 0x40b with first
// 4 gives r4, r5, r7, r14.
static void print_reg_list(const char* prefix, unsigned mask, unsigned first, unsigned count) {
  bool any = false;
  printf("%s", prefix);
  for (unsigned i = 0; i < count; ++i)
    if (mask & (1u << i)) {
      if (any) printf(", ");
      printf("r%u", first + i);
      any = true;
    }
  printf("}");
}

// Prints one line for each opcode until the reader runs out. The tests form a ladder of ranges, so
// their order counts: 0x9d and 0x9f must be caught before the general case below 0xa0. False means
// an operand was cut off.
static bool decode_arm_unwind_bytecode(Opcode_reader& rd) {
  unsigned char op;
  while (rd.next(&op)) {
    printf("  0x%02x ", op);
    auto more = [&](unsigned char* b) { return rd.operand(b); };
    unsigned char b;
    if (op < 0x40) printf("     vsp = vsp + %d", ((op & 0x3f) << 2) + 4);
    else if (op < 0x80) printf("     vsp = vsp - %d", ((op & 0x3f) << 2) + 4);
    else if (op < 0x90) {
      // The low four bits of the opcode and the next byte form a 12-bit mask for r4 to r15. An
      // empty mask under 0x80 has its own meaning, a refusal to unwind.
      if (!more(&b)) return false;
      if (op == 0x80 && b == 0) printf(_("Refuse to unwind"));
      else print_reg_list("pop {", (unsigned(op & 0xf) << 8) | b, 4, 12);
    } else if (op == 0x9d || op == 0x9f) printf(_("     [Reserved]"));
    else if (op < 0xa0) printf("     vsp = r%d", op & 0xf);
    else if (op < 0xb0) {
      printf("     pop {");
      // The low three bits count the registers after r4, and bit 3 adds r14: 0xab prints r4, r5,
      // r6, r7, r14.
      for (unsigned r = 4; r <= 4u + (op & 7); ++r) printf(r == 4 ? "r%u" : ", r%u", r);
      if (op & 8) printf(", r14");
      printf("}");
    } else if (op == 0xb0) printf(_("     finish"));
    else if (op == 0xb1) {
      if (!more(&b)) return false;
      // Just four mask bits are defined, for r0 to r3; an empty mask or a set high bit is a spare
      // encoding.
      if (b == 0 || (b & 0xf0)) printf(_("[Spare]"));
      else print_reg_list("pop {", b, 0, 4);
    } else if (op == 0xb2) {
      // For adjustments too large for the one-byte form. An operand of 1 gives 0x204 + 4 = 520
      // bytes.
      uint64_t v;
      bool overlong;
      if (!rd.uleb(&v, &overlong)) return false;
      // Here decoding goes on with the next opcode after the message, whereas the C6000 decoder
      // gives up on the entry.
      if (overlong) error(_("corrupt change to vsp"));
      else printf("vsp = vsp + %ld", long(0x204 + (v << 2)));
    } else if (op == 0xb3 || op == 0xc8 || op == 0xc9) {
      if (!more(&b)) return false;
      // Despite its name, last is the number of registers after the first. Operand 0x83 gives
      // D8-D11; under 0xc8, which reaches the upper half of the register file, it gives D24-D27.
      unsigned first = b >> 4, last = b & 0xf;
      if (op == 0xc8) first += 16;
      printf("pop {D%u", first);
      if (last) printf("-D%u", first + last);
      printf("}");
    } else if ((op & 0xf8) == 0xb8 || (op & 0xf8) == 0xd0) {
      // Two opcode ranges, 0xb8-0xbf and 0xd0-0xd7, print alike; the low three bits count the
      // registers after D8, so 0xd3 is D8-D11.
      printf("pop {D8");
      if (op & 7) printf("-D%d", 8 + (op & 7));
      printf("}");
    } else if (op >= 0xc0 && op <= 0xc5) {
      printf("     pop {wR10");
      if (op & 7) printf("-wR%d", 10 + (op & 7));
      printf("}");
    } else if (op == 0xc6) {
      if (!more(&b)) return false;
      // Packed like the D register operand, first register and count of those after it: 0x42 is
      // wR4-wR6.
      printf("pop {wR%d", b >> 4);
      if (b & 0xf) printf("-wR%d", (b >> 4) + (b & 0xf));
      printf("}");
    } else if (op == 0xc7) {
      if (!more(&b)) return false;
      if (b == 0 || (b & 0xf0)) printf(_("[Spare]"));
      else {
        printf("pop {");
        bool any = false;
        for (unsigned i = 0; i < 4; ++i)
          if (b & (1u << i)) {
            printf(any ? ", wCGR%u" : "wCGR%u", i);
            any = true;
          }
        printf("}");
      }
    } else {
      // The length of an unknown opcode is not known either, so the byte after it is taken as the
      // next opcode.
      printf(_("     [unsupported opcode]"));
    }
    // Ends the opcode's line. The returns for a cut operand pass this by, as operand() has then
    // printed its own newline.
    putchar('\n');
  }
  // The end of the opcodes is the normal end of an entry.
  return true;
}

// Indexed by a four-bit register number, with fillers for 13 to 15 so that any nibble is a valid
// index. This order differs from that of the mask bits in show_c6x_register_mask, and the two
// tables cannot stand in for each other.
static const char* const c6x_registers[] = {"A15", "B15", "B14", "B13", "B12", "B11", "B10", "B3",
                                            "A14", "A13", "A12", "A11", "A10", "[invalid reg 13]",
                                            "[invalid reg 14]", "[invalid reg 15]"};

// Takes a 13-bit mask, bit 0 being A10 and bit 12 A15: 0x1001 prints A10, A15.
static void show_c6x_register_mask(unsigned mask) {
  static const char* const names[] = {"A10", "A11", "A12", "A13", "A14", "B3", "B10",
                                      "B11", "B12", "B13", "B14", "B15", "A15"};
  bool first = true;
  for (unsigned b = 0; b < 13; ++b)
    if (mask & (1u << b)) {
      printf(first ? "%s" : ", %s", names[b]);
      first = false;
    }
}

static bool decode_tic6x_unwind_bytecode(Opcode_reader& rd) {
  unsigned char op;
  while (rd.next(&op)) {
    printf("  0x%02x ", op);
    auto more = [&](unsigned char* b) { return rd.operand(b); };
    unsigned char b;
    if (op < 0x40) {
      // Steps of 8 bytes, starting at 8: opcode 0x01 adds 16.
      printf("     sp = sp + %d", ((op & 0x3f) << 3) + 8);
    } else if (op >= 0x80 && op < 0xc0) {
      if (!more(&b)) return false;
      if (op == 0x80 && b == 0) {
        printf(_("Refuse to unwind"));
      } else {
        // Bit 5 of the opcode marks the compact form; the five bits below it are the top of the
        // 13-bit mask. 0xa0 0x03 is a compact pop of A10 and A11.
        printf((op & 0x20) ? "pop compact {" : "pop {");
        show_c6x_register_mask((unsigned(op & 0x1f) << 8) | b);
        printf("}");
      }
    } else if (op >= 0xc0 && op < 0xd0) {
      // The low nibble counts registers, not slots: a nibble of 15 is padding and takes a slot
      // without being counted. A run of padding therefore ends when the operand bytes run out.
      unsigned n = op & 0xf;
      std::vector<unsigned> slots;
      unsigned regs = 0;
      while (regs < n) {
        if (!more(&b)) return false;
        for (unsigned nib : {unsigned(b >> 4), unsigned(b & 0xf)}) {
          slots.push_back(nib);
          if (nib != 15) ++regs;
        }
      }
      printf(_("pop frame {"));
      // Slots are printed last to first. Opcode 0xc2 with 0x7f 0x0f gathers B3, pad, A15, pad and
      // prints [pad], A15, [pad], B3.
      for (size_t i = slots.size(); i-- > 0;) {
        printf("%s", slots[i] == 15 ? _("[pad]") : c6x_registers[slots[i]]);
        if (i) printf(", ");
      }
      printf("}");
    } else if (op == 0xd0) {
      printf("     MOV FP, SP");
    } else if (op == 0xd1) {
      printf("     __c6xabi_pop_rts");
    } else if (op == 0xd2) {
      uint64_t v;
      bool overlong;
      if (!rd.uleb(&v, &overlong)) return false;
      if (overlong) {
        warn(_("Corrupt stack pointer adjustment detected\n"));
        return false;
      }
      // Carries on where the short form is too small: an operand of 1 gives 0x408 + 8 = 1040
      // bytes.
      printf(_("sp = sp + %ld"), long(0x408 + (v << 3)));
    } else if (op == 0xe7) {
      // Must be tested before the range below: number 7 is B3 itself, so this would otherwise
      // print as a move of B3 to B3.
      printf("     RETURN");
    } else if (op >= 0xe0 && op <= 0xef) {
      printf("     MV %s, B3", c6x_registers[op & 0xf]);
    } else {
      printf(_("     [unsupported opcode]"));
    }
    putchar('\n');
  }
  return true;
}

// Decodes one entry in one of two ways. For an inline entry the caller passes the word with
// remaining 4 and neither section nor cache; for a table entry it passes remaining 0 and the word
// is read from sec at offset. Both then find the first opcode byte and the number of further
// words, and give them to a machine's decoder.
static bool show_arm_unwind_entry(Unwind_context& ctx, uint32_t word, unsigned remaining,
                                  unsigned more_words, uint64_t offset, const Section* sec,
                                  Unwind_cache* cache, Word_info* first) {
  Word_info wi{};
  if (remaining == 0) {
    if (!sec || !cache) return false;
    if (!read_unwind_word(ctx, *cache, sec, offset, &wi)) return false;
    word = wi.word;
    remaining = 4;
    // Points at wi, which a personality entry later overwrites with its second word; use the
    // relocation data of the first word before that read.
    first = &wi;
  }
  unsigned index = 0;
  // The top bit separates a compact entry, which carries its model number in the same byte, from
  // the offset of a personality routine.
  if (word & 0x80000000u) {
    if (!is_c6x() && (word & 0x70000000u)) warn(_("Corrupt ARM compact model table entry: %x \n"), word);
    index = (word >> 24) & 0x7f;
    printf(_("  Compact model index: %d\n"), index);
    // Model 0 fits in one word: 0x80a8b0b0 holds the opcodes 0xa8, 0xb0, 0xb0, that is pop {r4,
    // r14} and two finishes.
    if (index == 0) {
      more_words = 0;
      word <<= 8;
      remaining = 3;
    } else if (index <= 2) {
      // Models 1 and 2 keep a word count in the second byte and two opcodes after it. 0x81019b40
      // announces one more word and starts with 0x9b (vsp = r11) and 0x40 (vsp = vsp - 4).
      more_words = (word >> 16) & 0xff;
      word <<= 16;
      remaining -= 2;
    } else if (!is_c6x()) {
      // Models from 3 up are reserved on ARM, while the C6000 uses 3 and 4 and is let through to
      // its own branch.
      warn(_("Unknown ARM compact model index encountered\n"));
      printf(_("  [reserved]\n"));
      return false;
    }
  } else {
    printf(_("  Personality routine: "));
    // The offset counts from the word itself, hence the section address plus the offset within it.
    uint64_t addr = sec ? sec->sh_addr + offset + uint64_t(prel31(word)) : uint64_t(prel31(word));
    const char* name = nullptr;
    // A routine defined in another object has an undefined symbol: section 0 and value 0, so the
    // relocated address comes to 0. No address lookup can name it, so the name comes from the
    // string table through the relocation.
    if (first && addr == 0 && first->sym_section == 0 && first->sym_offset == 0 &&
        first->name_offset < ctx.strtab_size) {
      print_address(0, address_prefixed_hex);
      name = ctx.strtab + first->name_offset;
      printf(" <%s>\n", name);
    } else {
      name = print_unwind_address(ctx, addr, first ? first->sym_section : 0, first ? first->sym_offset : 0);
      putchar('\n');
      // What follows a personality routine is that routine's own format. Without a known name
      // there is nothing to decode, which is not counted as a failure.
      if (!name) return true;
    }
    // Compared as prefixes, so a name with a suffix after one of these is accepted as well. Their
    // data is taken to be in the layout read below.
    static const char* const known[] = {"__halc_personality_v0", "__kravit_personality_v0",
                                        "__lusk_personality_v0", "__ovek_objc_personality_v0"};
    bool recognised = false;
    for (const char* k : known)
      if (strncmp(name, k, strlen(k)) == 0) recognised = true;
    if (!recognised) return true;
    if (!cache) return false;
    offset += 4;
    if (!read_unwind_word(ctx, *cache, sec, offset, &wi)) return false;
    word = wi.word;
    // The second word holds the count of further words in its top byte and three opcodes below:
    // 0x0197b0b0 is one more word, then vsp = r7 and two finishes.
    more_words = word >> 24;
    word <<= 8;
    remaining = 3;
  }
  if (is_c6x()) {
    bool compact = (word & 0x80000000u) != 0;
    // Entries with a personality routine still have index 0 and so are decoded as opcodes here,
    // together with models 0 to 2.
    if (!compact || index < 3) {
      Opcode_reader rd{&ctx, cache, sec, offset, word, remaining, more_words};
      return decode_tic6x_unwind_bytecode(rd);
    }
    if (index <= 4) {
      // Models 3 and 4 are no opcode stream but bit fields of the first word, which has not been
      // shifted on this path.
      uint32_t w = first ? first->word : word;
      if (((w >> 17) & 0x7f) == 0x7f) printf(_("  Restore stack from frame pointer\n"));
      else printf(_("  Stack increment %d\n"), int((w >> 14) & 0x1fc));
      printf(_("  Registers restored: "));
      if (index == 4) printf(" (compact) ");
      // Thirteen mask bits start at bit 4, and the low four bits number the return register. Low
      // bits 0x00037 mean A10 and A11 restored, with return through B3.
      show_c6x_register_mask((w >> 4) & 0x1fff);
      printf(_("\n  Return register: %s\n"), c6x_registers[w & 0xf]);
      return true;
    }
    // A reserved model is noted but counted as shown, unlike on ARM, where it makes the entry
    // fail.
    printf(_("  [reserved (%d)]\n"), int(index));
    return true;
  }
  if (fs.e_machine != elf::EM_ARM) {
    error(_("Unsupported architecture type %d encountered when decoding unwind table\n"), int(fs.e_machine));
    return false;
  }
  Opcode_reader rd{&ctx, cache, sec, offset, word, remaining, more_words};
  return decode_arm_unwind_bytecode(rd);
}

// Walks each exception-index section and prints its entries, following those that point into a
// separate table. A bad entry is reported and clears the result, but the later entries and
// sections are still tried where possible.
bool show_arm_unwind_tables() {
  // A file without sections (a core file, a stripped program) has no
  // section-name table either: that is no fault.
  if (fs.e_shnum == 0 || !fs.sections) {
    printf(_("\nThere are no unwind sections in this file.\n"));
    return true;
  }
  if (!fs.string_table) return false;
  Unwind_context ctx;
  bool ok = true, any = false;
  if (!read_last_symbol_table(&ctx.symtab, &ctx.nsyms, &ctx.strtab, &ctx.strtab_size,
                              _("Multiple string tables found in file.\n")))
    ok = false;
  for (unsigned i = 0; i < fs.section_count; ++i)
    if (fs.sections[i].sh_type == elf::SHT_ARM_EXIDX) any = true;
  // There is no return here: the loops below find no index section, and the common clean-up still
  // runs.
  if (!any) printf(_("\nThere are no unwind sections in this file.\n"));
  // The function symbols by address, for naming the entries of every table.
  ctx.funcs = static_cast<Elf_symbol*>(malloc((ctx.nsyms ? ctx.nsyms : 1) * sizeof(Elf_symbol)));
  // Functions with value 0 are left out, as they would claim the start of the address range. The
  // type is in the low four bits of st_info.
  for (uint64_t k = 0; k < ctx.nsyms; ++k)
    if ((ctx.symtab[k].st_info & 0xf) == elf::STT_FUNC && ctx.symtab[k].st_value != 0)
      ctx.funcs[ctx.nfuncs++] = ctx.symtab[k];
  // It is the copy that is sorted: reordering symtab would break the symbol numbers that
  // relocations use.
  std::sort(ctx.funcs, ctx.funcs + ctx.nfuncs,
            [](const Elf_symbol& a, const Elf_symbol& b) { return a.st_value < b.st_value; });
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& s = fs.sections[i];
    if (s.sh_type != elf::SHT_ARM_EXIDX) continue;
    printf(_("\nUnwind table index '%s' at offset 0x%lx contains %lu entries:\n"), section_display_name(&s),
           (unsigned long)s.sh_offset, (unsigned long)(s.sh_size / 8));
    // Reads alternate between the index and the tables it points to. With a single cache, each
    // switch would load a section and its relocations anew.
    Unwind_cache index_cache, table_cache;
    // An entry is two words of four bytes; a remainder shorter than 8 bytes is not looked at.
    uint64_t n = s.sh_size / 8;
    if (n == 0) putchar('\n');
    for (uint64_t e = 0; e < n; ++e) {
      putchar('\n');
      Word_info w0, w1;
      if (!read_unwind_word(ctx, index_cache, &s, e * 8, &w0) ||
          !read_unwind_word(ctx, index_cache, &s, e * 8 + 4, &w1)) {
        ok = false;
        break;
      }
      // The first word is a plain offset, so its top bit should be clear. The entry is still
      // printed, as prel31 ignores that bit.
      if (w0.word & 0x80000000u) {
        warn(_("corrupt index table entry: %x\n"), w0.word);
        ok = false;
      }
      uint64_t fn = s.sh_addr + e * 8 + uint64_t(prel31(w0.word));
      print_unwind_address(ctx, fn, w0.sym_section, w0.sym_offset);
      printf(": ");
      // The value 1 is reserved to say that the function cannot be unwound; it has to be tested
      // before the word is taken for an offset.
      if (w1.word == 1) {
        print_address(1, address_prefixed_hex);
        printf(" [cantunwind]\n");
      } else if (w1.word & 0x80000000u) {
        print_address(w1.word, address_prefixed_hex);
        putchar('\n');
        // The whole entry is in this word: four bytes in hand, with no section to read more from.
        show_arm_unwind_entry(ctx, w1.word, 4, 0, 0, nullptr, nullptr, &w1);
      } else {
        // The second word lies 4 bytes into the entry, and its offset counts from there. With the
        // section at 0x1000, entry 2 and an offset of 0x100, the table is at 0x1000 + 16 + 4 +
        // 0x100 = 0x1114.
        uint64_t table = s.sh_addr + e * 8 + 4 + uint64_t(prel31(w1.word));
        printf("@");
        print_address(table, address_prefixed_hex);
        putchar('\n');
        const Section* ts = nullptr;
        uint64_t toff = 0;
        // The relocation names the section directly, which is needed in relocatable objects, where
        // several sections may share address 0 and a search by address could pick the wrong one.
        if (w1.sym_section && w1.sym_section < fs.section_count) {
          ts = &fs.sections[w1.sym_section];
          toff = w1.sym_offset;
          // An offset equal to the size passes here, but read_unwind_word then refuses it, since
          // no four bytes are left.
          if (int64_t(toff) < 0 || toff > ts->sh_size) {
            warn(_("Unwind entry contains corrupt offset (0x%lx) into section %s\n"), (unsigned long)toff,
                 section_display_name(ts));
            ok = false;
            continue;
          }
        } else {
          // Without a relocation the table is found by address; the first section whose range
          // contains it is taken, its end not included.
          for (unsigned k = 0; k < fs.section_count; ++k) {
            const Section& c = fs.sections[k];
            if (c.sh_addr <= table && table < c.sh_addr + c.sh_size) {
              ts = &c;
              toff = table - c.sh_addr;
              break;
            }
          }
          if (!ts) {
            warn(_("Could not locate .ARM.extab section containing 0x%lx.\n"), (unsigned long)table);
            ok = false;
            continue;
          }
        }
        if (!show_arm_unwind_entry(ctx, 0, 0, 0, toff, ts, &table_cache, nullptr)) ok = false;
      }
    }
    putchar('\n');
    // Both caches are declared anew for each index section, so their buffers must be given back
    // before the next round.
    index_cache.reset();
    table_cache.reset();
  }
  free(ctx.funcs);
  free(ctx.symtab);
  free(ctx.strtab);
  return ok;
}

// ---------------------------------------------------------------- attributes

static uint64_t read_uleb(const unsigned char** p, const unsigned char* end) {
  unsigned len;
  uint64_t v = decode_leb128(*p, &len, false, end);
  *p += len;
  return v;
}

// A hex dump of 16 bytes a row in groups of four, with offsets counted from p. The missing cells
// of a short last row are filled with blanks so that its text column lines up; bytes outside
// 0x20-0x7e show as dots.
static void display_raw_attribute(const unsigned char* p, const unsigned char* end) {
  uint64_t addr = 0;
  while (p < end) {
    uint64_t n = uint64_t(end - p) < 16 ? uint64_t(end - p) : 16;
    printf("  0x%8.8lx ", (unsigned long)addr);
    for (unsigned j = 0; j < 16; ++j) {
      if (j < n) printf("%2.2x", p[j]);
      else printf("  ");
      if ((j & 3) == 3) putchar(' ');
    }
    for (unsigned j = 0; j < n; ++j) putchar(p[j] >= 0x20 && p[j] < 0x7f ? p[j] : '.');
    putchar('\n');
    p += n;
    addr += n;
  }
  putchar('\n');
}

// Prints a string and returns the position after its NUL. The last byte is held back for the
// terminator, so the result cannot pass end: five bytes with no NUL show four characters and
// return end.
static const unsigned char* print_attr_string(const unsigned char* p, const unsigned char* end) {
  uint64_t left = uint64_t(end - p);
  if (left < 2) {
    printf(_("<corrupt>"));
    return end;
  }
  uint64_t width = left - 1;
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size_t(width)));
  print_symbol(int(width), s.c_str());
  p += s.size();
  if (p < end) ++p;
  return p;
}

// Relies on the convention that an odd tag has a string and an even one a number, so unknown tags
// can be stepped over too. A tag of 0 or less prints no label; -1 is odd and so asks for a string
// after the caller's own label.
const unsigned char* display_tag_value(int tag, const unsigned char* p, const unsigned char* end) {
  if (tag > 0) printf("  Tag_unknown_%d: ", tag);
  if (p >= end) {
    warn(_("<corrupt tag>\n"));
    return p;
  }
  if (tag & 1) {
    putchar('"');
    uint64_t left = uint64_t(end - p);
    if (left - 1 == 0) {
      printf(_("<corrupt string tag>"));
      p = end;
    } else {
      p = print_attr_string(p, end);
    }
    printf("\"\n");
  } else {
    uint64_t v = read_uleb(&p, end);
    // The value is cut to 32 bits and shown signed and in hex: 0xffffffff prints as -1
    // (0xffffffff).
    printf("%ld (0x%lx)\n", long(int32_t(uint32_t(v))), (unsigned long)uint32_t(v));
  }
  return p;
}

struct Arm_attr {
  unsigned tag;
  const char* name;
  int kind;  // 0 string, 1 list, 2 special
  // The value read from the file is the index into this list, so the order is fixed and gaps need
  // a filler text. An initializer_list does not own its strings; they last because the table is
  // static.
  std::initializer_list<const char*> texts;
};

// The same 18 texts in the same order as the CPU_arch row below, for the architecture nested in
// tag 65. An addition has to go into both and into the bound tested there.
static const char* const arm_cpu_arch[] = {"Pre-v4", "v4", "v4T", "v5T", "v5TE", "v5TEJ", "v6",
                                           "v6KZ", "v6T2", "v6K", "v7", "v6-M", "v6S-M", "v7E-M",
                                           "v8", "v8-R", "v8-M.baseline", "v8-M.mainline"};

// A row of kind 2 needs a case of its own in display_arm_attribute; without one its value would
// not be consumed and would be read as the next tag.
static const Arm_attr arm_attrs[] = {
    {4, "CPU_raw_name", 0, {}},
    {5, "CPU_name", 0, {}},
    {6, "CPU_arch", 1, {"Pre-v4", "v4", "v4T", "v5T", "v5TE", "v5TEJ", "v6", "v6KZ", "v6T2", "v6K", "v7", "v6-M", "v6S-M", "v7E-M", "v8", "v8-R", "v8-M.baseline", "v8-M.mainline"}},
    {7, "CPU_arch_profile", 2, {}},
    {8, "ARM_ISA_use", 1, {"No", "Yes"}},
    {9, "THUMB_ISA_use", 1, {"No", "Thumb-1", "Thumb-2", "Yes"}},
    {10, "FP_arch", 1, {"No", "VFPv1", "VFPv2", "VFPv3", "VFPv3-D16", "VFPv4", "VFPv4-D16", "FP for ARMv8", "FPv5/FP-D16 for ARMv8"}},
    {11, "WMMX_arch", 1, {"No", "WMMXv1", "WMMXv2"}},
    {12, "Advanced_SIMD_arch", 1, {"No", "NEONv1", "NEONv1 with Fused-MAC", "NEON for ARMv8", "NEON for ARMv8.1"}},
    {13, "PCS_config", 1, {"None", "Bare platform", "Linux application", "Linux DSO", "PalmOS 2004", "PalmOS (reserved)", "SymbianOS 2004", "SymbianOS (reserved)"}},
    {14, "ABI_PCS_R9_use", 1, {"V6", "SB", "TLS", "Unused"}},
    {15, "ABI_PCS_RW_data", 1, {"Absolute", "PC-relative", "SB-relative", "None"}},
    {16, "ABI_PCS_RO_data", 1, {"Absolute", "PC-relative", "None"}},
    {17, "ABI_PCS_GOT_use", 1, {"None", "direct", "GOT-indirect"}},
    {18, "ABI_PCS_wchar_t", 1, {"None", "??? 1", "2", "??? 3", "4"}},
    {19, "ABI_FP_rounding", 1, {"Unused", "Needed"}},
    {20, "ABI_FP_denormal", 1, {"Unused", "Needed", "Sign only"}},
    {21, "ABI_FP_exceptions", 1, {"Unused", "Needed"}},
    {22, "ABI_FP_user_exceptions", 1, {"Unused", "Needed"}},
    {23, "ABI_FP_number_model", 1, {"Unused", "Finite", "RTABI", "IEEE 754"}},
    {24, "ABI_align_needed", 2, {}},
    {25, "ABI_align_preserved", 2, {}},
    {26, "ABI_enum_size", 1, {"Unused", "small", "int", "forced to int"}},
    {27, "ABI_HardFP_use", 1, {"As Tag_FP_arch", "SP only", "Reserved", "Deprecated"}},
    {28, "ABI_VFP_args", 1, {"AAPCS", "VFP registers", "custom", "compatible"}},
    {29, "ABI_WMMX_args", 1, {"AAPCS", "WMMX registers", "custom"}},
    {30, "ABI_optimization_goals", 1, {"None", "Prefer Speed", "Aggressive Speed", "Prefer Size", "Aggressive Size", "Prefer Debug", "Aggressive Debug"}},
    {31, "ABI_FP_optimization_goals", 1, {"None", "Prefer Speed", "Aggressive Speed", "Prefer Size", "Aggressive Size", "Prefer Accuracy", "Aggressive Accuracy"}},
    {32, "compatibility", 2, {}},
    {34, "CPU_unaligned_access", 1, {"None", "v6"}},
    {36, "FP_HP_extension", 1, {"Not Allowed", "Allowed"}},
    {38, "ABI_FP_16bit_format", 1, {"None", "IEEE 754", "Alternative Format"}},
    {42, "MPextension_use", 1, {"Not Allowed", "Allowed"}},
    {44, "DIV_use", 1, {"Allowed in Thumb-ISA, v7-R or v7-M", "Not allowed", "Allowed in v7-A with integer division extension"}},
    {46, "DSP_extension", 1, {"Follow architecture", "Allowed"}},
    {64, "nodefaults", 2, {}},
    {65, "also_compatible_with", 2, {}},
    {66, "T2EE_use", 1, {"Not Allowed", "Allowed"}},
    {67, "conformance", 0, {}},
    {68, "Virtualization_use", 1, {"Not Allowed", "TrustZone", "Virtualization Extensions", "TrustZone and Virtualization Extensions"}},
    {70, "MPextension_use_legacy", 1, {"Not Allowed", "Allowed"}},
};

// Prints one attribute and returns where the next begins. Each branch has to consume exactly the
// value that belongs to its tag, or the rest of the subsection is read out of step.
const unsigned char* display_arm_attribute(const unsigned char* p, const unsigned char* end) {
  unsigned tag = unsigned(read_uleb(&p, end));
  const Arm_attr* a = nullptr;
  for (const auto& r : arm_attrs)
    if (r.tag == tag) {
      a = &r;
      break;
    }
  // A tag without a row falls back on the odd and even rule, which still finds its end.
  if (!a) return display_tag_value(int(tag), p, end);
  printf("  Tag_%s: ", a->name);
  if (a->kind == 0) return display_tag_value(-1, p, end);
  if (a->kind == 1) {
    uint64_t v = read_uleb(&p, end);
    if (v < a->texts.size()) printf("%s\n", a->texts.begin()[v]);
    else printf("??? (%d)\n", int(v));
    return p;
  }
  switch (tag) {
    case 7: {
      uint64_t v = read_uleb(&p, end);
      // The profile is stored as the ASCII code of its letter, with 0 for none.
      switch (v) {
        case 0: printf(_("None\n")); break;
        case 'A': printf(_("Application\n")); break;
        case 'M': printf(_("Microcontroller\n")); break;
        case 'R': printf(_("Realtime\n")); break;
        case 'S': printf(_("Application or Realtime\n")); break;
        default: printf("??? (%d)\n", int(v));
      }
      return p;
    }
    case 24:
    case 25: {
      uint64_t v = read_uleb(&p, end);
      // From 4 to 12 the value is a power of two: 4 stands for 16 bytes, 12 for 4096. Lower values
      // have fixed meanings that differ between the two tags.
      if (v == 0) printf(_("None\n"));
      else if (v == 1) printf(tag == 24 ? _("8-byte\n") : _("8-byte, except leaf SP\n"));
      else if (v == 2) printf(tag == 24 ? _("4-byte\n") : _("8-byte\n"));
      else if (v == 3) printf("??? 3\n");
      else if (v <= 12) printf(_("8-byte and up to %d-byte extended\n"), 1 << v);
      else printf("??? (%d)\n", int(v));
      return p;
    }
    case 32: {
      // This tag has a number and then a string, which the odd and even rule would not read in
      // full.
      uint64_t flag = read_uleb(&p, end);
      printf(_("flag = %d, vendor = "), int(flag));
      p = print_attr_string(p, end);
      putchar('\n');
      return p;
    }
    case 64:
      printf(_("True\n"));
      if (p < end) ++p;
      return p;
    case 65: {
      // The value is itself a tag with its value, ended by a NUL. The bytes 6, 10, 0 print v7; for
      // another inner tag the bytes up to the NUL are skipped.
      uint64_t t = read_uleb(&p, end);
      if (t == 6) {
        uint64_t v = read_uleb(&p, end);
        if (v < 18) printf("%s\n", arm_cpu_arch[v]);
        else printf("??? (%d)\n", int(v));
      } else {
        printf("???\n");
      }
      while (p < end && *p) ++p;
      if (p < end) ++p;
      return p;
    }
  }
  return p;
}

const unsigned char* show_zov_attribute_by_tag(const unsigned char* p, unsigned tag, const unsigned char* end) {
  // Tag 0 takes the rest of the subsection with it, which ends the caller's loop.
  if (tag == 0) return end;
  return display_tag_value(int(tag), p, end);
}

// Handles a subsection in one go: the leading bytes as a string, the rest as a dump. Returning end
// keeps the caller from asking again.
const unsigned char* show_unknown_zov_attribute(const unsigned char* p, const unsigned char* end) {
  size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
  std::string s(reinterpret_cast<const char*>(p), n);
  printf(_("  Unknown ZOV attribute: %s\n"), s.c_str());
  if (p + n < end) display_raw_attribute(p + n, end);
  return end;
}

// Walks three nested levels: the version byte 'A'; vendor sections of a 4-byte length, a name and
// contents; subsections of a tag byte, a 4-byte size and attributes. public_display reads its own
// tags, while zov_display is handed a tag already read. public_name may be null when a machine has
// no vendor section of its own.
bool process_attributes(const char* public_name, uint32_t proc_type,
                        const unsigned char* (*public_display)(const unsigned char*, const unsigned char*),
                        const unsigned char* (*zov_display)(const unsigned char*, unsigned, const unsigned char*)) {
  bool ok = true;
  for (unsigned i = 0; i < fs.section_count && fs.sections; ++i) {
    const Section& s = fs.sections[i];
    if (s.sh_type != proc_type && s.sh_type != elf::SHT_ZOV_ATTRIBUTES) continue;
    unsigned char* data = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("attributes"));
    if (!data) {
      ok = false;
      continue;
    }
    const unsigned char* end = data + s.sh_size;
    if (data[0] != 'A') {
      printf(_("Unknown attributes version '%c'(%d) - expecting 'A'\n"), data[0], data[0]);
      ok = false;
      free(data);
      continue;
    }
    const unsigned char* p = data + 1;
    uint64_t len = s.sh_size - 1;
    if (len > 0 && len <= 4) {
      error(_("Tag section ends prematurely\n"));
      ok = false;
    }
    while (len > 4) {
      uint64_t sec_len = get_value(p, 4);
      // Each length counts its own four bytes. One that is too large is cut to what remains so
      // that the contents can still be shown; one below 5 ends the walk, as a length of 0 would
      // never move forward.
      if (sec_len > len) {
        error(_("Bad attribute length (%u > %u)\n"), unsigned(sec_len), unsigned(len));
        ok = false;
        sec_len = len;
      } else if (sec_len < 5) {
        error(_("Attribute length of %u is too small\n"), unsigned(sec_len));
        ok = false;
        break;
      }
      len -= sec_len;
      const unsigned char* sec_end = p + sec_len;
      const char* name = reinterpret_cast<const char*>(p + 4);
      size_t name_max = size_t(sec_len - 4);
      size_t namelen = strnlen(name, name_max) + 1;
      // namelen includes the NUL. More than name_max means that no NUL was found, and an equal
      // value that nothing follows the name.
      if (namelen > name_max || namelen == name_max) {
        error(_("Corrupt attribute section name\n"));
        ok = false;
        break;
      }
      printf(_("Attribute Section: "));
      print_symbol(int(namelen), name);
      putchar('\n');
      bool is_public = public_name && strcmp(name, public_name) == 0;
      bool is_zov = strcmp(name, "zov") == 0;
      p += 4 + namelen;
      uint64_t left = sec_len - 4 - namelen;
      bool stop = false;
      // A subsection needs five bytes of header and at least one of contents, so one to five bytes
      // cannot form one.
      if (left > 0 && left <= 5) {
        error(_("Unused bytes at end of section\n"));
        ok = false;
        stop = true;
      }
      while (!stop && left > 0 && p < end) {
        unsigned tag = *p;
        uint64_t size = get_value(p + 1, 4);
        // The size covers the five header bytes. It is cut to what is left, which is at least 6 at
        // this point, so the cut size still moves the walk forward.
        if (size > left) {
          error(_("Bad subsection length (%u > %u)\n"), unsigned(size), unsigned(left));
          ok = false;
          size = left;
        } else if (size < 6) {
          error(_("Bad subsection length (%u < 6)\n"), unsigned(size));
          ok = false;
          stop = true;
          break;
        }
        left -= size;
        const unsigned char* sub_end = p + size;
        if (sub_end > sec_end) sub_end = sec_end;
        p += 5;
        switch (tag) {
          case 1: printf(_("File Attributes\n")); break;
          case 2:
          case 3:
            printf(tag == 2 ? _("Section Attributes:") : _("Symbol Attributes:"));
            for (;;) {
              // The section or symbol numbers the attributes apply to, ended by a zero; the
              // attributes start right after it.
              uint64_t v = read_uleb(&p, sub_end);
              if (v == 0 || p >= sub_end) break;
              printf(" %d", int(v));
            }
            putchar('\n');
            break;
          default:
            printf(_("Unknown tag: %d\n"), tag);
            // Takes this subsection, and those after it in the same vendor section, away from the
            // public display, since the layout behind an unknown tag is not known.
            is_public = false;
        }
        if (is_public && public_display) {
          while (p < sub_end) {
            const unsigned char* q = public_display(p, sub_end);
            // A display that did not move forward would be called with the same bytes for ever.
            if (q <= p) break;
            p = q;
          }
        } else if (is_zov) {
          while (p < sub_end) {
            unsigned t = unsigned(read_uleb(&p, sub_end));
            // Tag 32 has a number and a string for any machine, so it is read here and not passed
            // on.
            if (t == 32) {
              uint64_t flag = read_uleb(&p, sub_end);
              printf(_("flag = %d, vendor = "), int(flag));
              if (p >= sub_end) {
                printf(_("<corrupt>\n"));
                warn(_("corrupt vendor attribute\n"));
                break;
              }
              p = print_attr_string(p, sub_end);
              putchar('\n');
            } else if (!(t & 2)) {
              p = zov_display(p, t, sub_end);
            } else {
              p = display_tag_value(int(t), p, sub_end);
            }
          }
        } else if (p < sub_end) {
          printf(_("  Unknown attribute:\n"));
          display_raw_attribute(p, sub_end);
        } else {
          break;
        }
        // Moves to the declared end whatever the displays consumed, so a misread attribute does
        // not disturb the next subsection.
        p = sub_end;
        if (p >= end) break;
        if (left > 0 && left <= 5) {
          error(_("Unused bytes at end of section\n"));
          ok = false;
          stop = true;
        }
      }
      if (stop) break;
      p = sec_end;
      if (len > 0 && len <= 4) {
        error(_("Tag section ends prematurely\n"));
        ok = false;
      }
    }
    free(data);
  }
  return ok;
}

// Chooses the attribute vendor, section type and displays by machine. Section types from
// 0x70000000 up belong to the processor and mean different things on different machines, so the
// type has to be chosen together with the machine.
bool show_arch_specific() {
  switch (fs.e_machine) {
    case elf::EM_ARM:
      return process_attributes("aeabi", elf::SHT_ARM_ATTRIBUTES, display_arm_attribute, show_zov_attribute_by_tag);
    case elf::EM_MIPS:
    case elf::EM_MIPS_RS3_LE:
      return show_mips_specific();
    case elf::EM_SPARC: case elf::EM_SPARC32PLUS: case elf::EM_SPARCV9:
      return process_attributes(nullptr, elf::SHT_ZOV_ATTRIBUTES, nullptr, show_sparc_zov_attribute);
    case elf::EM_PPC: case elf::EM_PPC64:
      return process_attributes(nullptr, elf::SHT_ZOV_ATTRIBUTES, nullptr, show_ppc_zov_attribute);
    case elf::EM_S390: case 0xa390:
      return process_attributes(nullptr, elf::SHT_ZOV_ATTRIBUTES, nullptr, show_s390_zov_attribute);
    case 45: case 93: case 195:
      return process_attributes("ARC", 0x70000001, show_arc_attribute, show_zov_attribute_by_tag);
    case 105:
      return process_attributes("mspabi", 0x70000003, display_msp430x_attribute, show_zov_attribute_by_tag);
    case 140:
      return process_attributes("c6xabi", 0x70000003, show_c6x_attribute, show_zov_attribute_by_tag);
    case 167: {
      const Section* s = lookup_section_named(".nds32_e_flags");
      // The section is optional, and its absence is no failure.
      if (!s) return true;
      printf("\nNDS32 elf flags section:\n");
      unsigned char* d = read_file_block(nullptr, s->sh_offset, 1, s->sh_size, _("NDS32 elf flags section"));
      if (!d) return false;
      static const char* const t[] = {"(VEC_SIZE):\tNo entry.", "(VEC_SIZE):\t4 bytes",
                                      "(VEC_SIZE):\t16 bytes", "(VEC_SIZE):\treserved"};
      // The mask leaves 0 to 3, which matches the four texts.
      printf("%s\n", t[d[0] & 3]);
      free(d);
      return true;
    }
  }
  // Other machines have just the common vendor section to show; there the public display comes
  // first, as both names match.
  return process_attributes("zov", elf::SHT_ZOV_ATTRIBUTES, show_unknown_zov_attribute, show_zov_attribute_by_tag);
}

}  // namespace dravo
