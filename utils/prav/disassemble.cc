// prav's disassembly driver: the address-sorted symbol list, the choice of
// the symbol that names an address, and the walk of each section from
// symbol to symbol, one line per instruction or data group, with the
// relocations that apply inside each line.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "prav.h"
#include "quillet/quillet.h"

void print_source_position(prav_run& run, prav_object& obj, ozmo_section* sec, ozmo_vma offset);
void reset_source_state(prav_run& run);

namespace {

struct disasm_context {
  prav_run* run;
  prav_object* obj;
  int vma_digits = 8;  // hex digits of the file's address form
  ozmo_section* section = nullptr;
  bool require_section = false;
  std::vector<ozmo_reloc*> dynrelocs;
  disassembler_ftype decode = nullptr;
  ozmo_reloc* reloc = nullptr;
};

struct text_buffer {
  std::string text;
};

int append_to_text_buffer(void* stream, const char* format, ...) {
  text_buffer* b = static_cast<text_buffer*>(stream);
  va_list ap;
  va_start(ap, format);
  if (format[0] == '%' && format[1] == 's' && format[2] == 0) {
    // The decoder's whole text, and the address printer's pieces.
    const char* text = va_arg(ap, const char*);
    va_end(ap);
    size_t n = strlen(text);
    b->text.append(text, n);
    return int(n);
  }
  if (!strchr(format, '%')) {
    va_end(ap);
    size_t n = strlen(format);
    b->text.append(format, n);
    return int(n);
  }
  char small[256];
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  if (size_t(n) < sizeof small) {
    b->text.append(small, size_t(n));
  } else {
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, format);
    vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    b->text.append(big.data(), size_t(n));
  }
  return n;
}

int stdout_fprintf(void* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(static_cast<FILE*>(stream), format, ap);
  va_end(ap);
  return n;
}

disasm_context* ctx_of(disassemble_info* info) { return static_cast<disasm_context*>(info->application_data); }

ozmo_vma sym_addr(const ozmo_symbol* s) { return s->section->vma + s->value; }

bool has_compiled_marker(const char* name) {
  return name && (strstr(name, "ovek_compiled") || strstr(name, "halc2_compiled"));
}

bool is_file_symbol(const ozmo_symbol* s) {
  if (s->flags & OZMO_SYM_FILE) return true;
  size_t n = s->name ? strlen(s->name) : 0;
  return n >= 2 && s->name[n - 2] == '.' && (s->name[n - 1] == 'o' || s->name[n - 1] == 'a');
}

int compare_symbols_for_address(const ozmo_symbol* a, const ozmo_symbol* b) {
  ozmo_vma va = sym_addr(a), vb = sym_addr(b);
  if (va != vb) return va < vb ? -1 : 1;
  if (a->section != b->section) return a->section < b->section ? -1 : 1;
  bool ca = has_compiled_marker(a->name), cb = has_compiled_marker(b->name);
  if (ca != cb) return ca ? 1 : -1;
  bool fa = is_file_symbol(a), fb = is_file_symbol(b);
  if (fa != fb) return fa ? 1 : -1;
  auto flag_order = [](const ozmo_symbol* x, const ozmo_symbol* y, uint32_t bit, bool set_first) {
    bool bx = x->flags & bit, by = y->flags & bit;
    if (bx == by) return 0;
    return (bx == set_first) ? -1 : 1;
  };
  if (int r = flag_order(a, b, OZMO_SYM_DEBUGGING, false)) return r;
  if (int r = flag_order(a, b, OZMO_SYM_FUNCTION, true)) return r;
  if (int r = flag_order(a, b, OZMO_SYM_LOCAL, false)) return r;
  if (int r = flag_order(a, b, OZMO_SYM_GLOBAL, true)) return r;
  if (ozmo_get_flavour(a->the_file) == ozmo_target_elf_flavour && ozmo_get_flavour(b->the_file) == ozmo_target_elf_flavour) {
    ozmo_size sa = (a->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_SYNTHETIC)) ? 0 : a->elf.size;
    ozmo_size sb = (b->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_SYNTHETIC)) ? 0 : b->elf.size;
    if (sa != sb) return sa > sb ? -1 : 1;
  }
  bool da = a->name && a->name[0] == '.', db = b->name && b->name[0] == '.';
  if (da != db) return da ? 1 : -1;
  return strcmp(a->name ? a->name : "", b->name ? b->name : "");
}

ozmo_symbol* symbol_for_address(ozmo_vma address, disassemble_info* info, long* place) {
  int count = info->symtab_size;
  ozmo_symbol** sorted = info->symtab;
  if (count <= 0) return nullptr;
  disasm_context* ctx = ctx_of(info);
  long min = 0, max = count, thisplace = 0;
  bool exact = false;
  while (min + 1 < max) {
    long mid = (min + max) / 2;
    ozmo_vma v = sym_addr(sorted[mid]);
    if (v > address) max = mid;
    else if (v < address) min = mid;
    else {
      thisplace = mid;
      exact = true;
      break;
    }
  }
  if (!exact) thisplace = min;
  while (thisplace > 0 && sym_addr(sorted[thisplace]) == sym_addr(sorted[thisplace - 1]) &&
         !(sorted[thisplace - 1]->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_DEBUGGING)))
    --thisplace;
  ozmo_section* sec = info->section;
  long i = thisplace;
  ozmo_vma here = sym_addr(sorted[thisplace]);
  for (; i < max && sym_addr(sorted[i]) == here; ++i)
    if (sorted[i]->section == sec && info->symbol_is_valid(sorted[i], info)) {
      if (place) *place = i;
      return sorted[i];
    }
  ozmo_file_ptr units = sec ? sec->size / ozmo_octets_per_byte(ctx->obj->file, sec) : 0;
  bool want_section = ctx->require_section ||
                      ((ctx->obj->file->flags & HAS_RELOC) && sec && address >= sec->vma && address < sec->vma + units);
  auto acceptable = [&](long k) {
    return (!want_section || sorted[k]->section == sec) && info->symbol_is_valid(sorted[k], info);
  };
  if (!acceptable(thisplace)) {
    long found = -1;
    for (long k = i - 1; k >= 0; --k) {
      if (!acceptable(k)) continue;
      if (found < 0) found = k;
      else if (sym_addr(sorted[k]) == sym_addr(sorted[found])) found = k;
      else break;
    }
    if (found < 0)
      for (long k = thisplace + 1; k < count; ++k)
        if (acceptable(k)) {
          found = k;
          break;
        }
    if (found >= 0) thisplace = found;
    if (!acceptable(thisplace)) return nullptr;
  }
  ozmo_symbol* result = sorted[thisplace];
  if (!want_section && !ctx->dynrelocs.empty() && result->value != address &&
      !(result->flags & OZMO_SYM_SYNTHETIC)) {
    for (long k = long(ctx->dynrelocs.size()) - 1; k >= 0 && ctx->dynrelocs[size_t(k)]->address >= address; --k) {
      ozmo_reloc* r = ctx->dynrelocs[size_t(k)];
      if (r->address == address && r->symbol_slot && *r->symbol_slot && !ozmo_is_abs_section((*r->symbol_slot)->section)) {
        result = *r->symbol_slot;
        break;
      }
    }
  }
  if (place) *place = thisplace;
  return result;
}

// The library's address form (ozmo_sprintf_vma: the file's width in hex
// digits), written without the C library's formatter.
void hex_vma(char* out, ozmo_vma v, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = hex[v & 15];
    v >>= 4;
  }
  out[digits] = 0;
}

void print_hex_value(ozmo_vma v, disassemble_info* info, bool skip_zeros) {
  char buf[40];
  hex_vma(buf, v, ctx_of(info)->vma_digits);
  const char* p = buf;
  if (skip_zeros)
    while (p[0] == '0' && p[1]) ++p;
  info->fprintf_func(info->stream, "%s", p);
}

void print_address_with_symbol(ozmo* file, ozmo_section* sec, ozmo_symbol* sym, ozmo_vma address,
                               disassemble_info* info, bool skip_zeros) {
  disasm_context* ctx = ctx_of(info);
  print_hex_value(address, info, skip_zeros);
  if (sym) {
    info->fprintf_func(info->stream, " <");
    std::string name;
    print_symbol_name_to(*ctx->run, file, sym, &name);
    info->fprintf_func(info->stream, "%s", name.c_str());
    ozmo_vma sa = sym_addr(sym);
    bool undefined_in_linked = ozmo_is_und_section(sym->section) && (file->flags & (EXEC_P | DYNAMIC));
    if (sa != address && !undefined_in_linked) {
      if (sa > address) {
        info->fprintf_func(info->stream, "-0x");
        print_hex_value(sa - address, info, true);
      } else {
        info->fprintf_func(info->stream, "+0x");
        print_hex_value(address - sa, info, true);
      }
    }
    info->fprintf_func(info->stream, ">");
  } else if (sec) {
    info->fprintf_func(info->stream, " <%s", sec->name);
    if (address != sec->vma) {
      if (sec->vma > address) {
        info->fprintf_func(info->stream, "-0x");
        print_hex_value(sec->vma - address, info, true);
      } else {
        info->fprintf_func(info->stream, "+0x");
        print_hex_value(address - sec->vma, info, true);
      }
    }
    info->fprintf_func(info->stream, ">");
  }
  if (ctx->run->opt.file_offsets && sec)
    info->fprintf_func(info->stream, " (File Offset: 0x%lx)", (unsigned long)(sec->filepos + address - sec->vma));
}

void print_address(ozmo_vma address, disassemble_info* info, bool skip_zeros) {
  disasm_context* ctx = ctx_of(info);
  if (info->symtab_size == 0) {
    info->fprintf_func(info->stream, "0x");
    print_hex_value(address, info, skip_zeros);
    if (ctx->run->opt.file_offsets && ctx->section)
      info->fprintf_func(info->stream, " (File Offset: 0x%lx)",
                         (unsigned long)(ctx->section->filepos + address - ctx->section->vma));
    return;
  }
  ozmo_symbol* sym = nullptr;
  if ((info->flags & INSN_HAS_RELOC) && ctx->reloc && ctx->reloc->symbol_slot && *ctx->reloc->symbol_slot) {
    ozmo_symbol* rs = *ctx->reloc->symbol_slot;
    address += ozmo_is_und_section(rs->section) ? 0 : sym_addr(rs);
    if (ozmo_is_und_section(rs->section)) sym = rs;
  }
  if (!sym) sym = symbol_for_address(address, info, nullptr);
  print_address_with_symbol(ctx->obj->file, ctx->section, sym, address, info, skip_zeros);
}

void disasm_print_address_cb(ozmo_vma address, disassemble_info* info) {
  print_address(address, info, !ctx_of(info)->run->opt.prefix_addresses);
}

int disasm_symbol_at_address_cb(ozmo_vma address, disassemble_info* info) {
  ozmo_symbol* s = symbol_for_address(address, info, nullptr);
  return s && sym_addr(s) == address;
}

bool reloc_before(const ozmo_reloc* a, const ozmo_reloc* b) {
  if (a->address != b->address) return a->address < b->address;
  return a < b;
}

// The column form of a line address: dropped leading characters removed,
// remaining leading zeros as blanks; its length.
size_t format_line_address(int digits, ozmo_vma v, size_t skip, char* out) {
  char buf[40];
  hex_vma(buf, v, digits);
  size_t n = strlen(buf), from = std::min(skip, n ? n - 1 : 0);
  memcpy(out, buf + from, n - from + 1);
  for (char* q = out; q[0] == '0' && q[1]; ++q) *q = ' ';
  return n - from;
}

struct range_walk {
  prav_run* run;
  prav_object* obj;
  disassemble_info* info;
  ozmo_section* sec;
  const unsigned char* data;
  std::vector<ozmo_reloc*>* relocs;
  size_t next_reloc;
  ozmo_vma rel_offset;
  text_buffer buffer;
  std::string line;  // the line being built
};

const char hex_digits[] = "0123456789abcdef";

void append_octet(std::string& line, unsigned char c) {
  line += hex_digits[c >> 4];
  line += hex_digits[c & 15];
}

void disassemble_range(range_walk& w, ozmo_vma start, ozmo_vma stop, bool insns) {
  prav_options& o = w.run->opt;
  disassemble_info* info = w.info;
  disasm_context* ctx = ctx_of(info);
  ozmo* file = w.obj->file;
  ozmo_section* sec = w.sec;
  unsigned opb = info->octets_per_byte;
  int octets_per_line = o.insn_width ? int(o.insn_width) : insns ? 4 : 16;
  size_t skip_addr_chars = 0;
  if (!o.prefix_addresses) {
    char buf[40];
    ozmo_sprintf_vma(file, buf, sec->vma + sec->size / opb);
    size_t z = 0;
    while (buf[z] == '0') ++z;
    if (z == 0 || (buf[z] == 0 && sec->vma != 0)) skip_addr_chars = 0;
    else skip_addr_chars = (z - 1) & ~size_t(3);
  }
  info->insn_info_valid = false;
  ozmo_vma prev_len = opb;
  ozmo_vma addr_offset = start;
  char addr_text[48];
  while (addr_offset < stop) {
    ctx->reloc = nullptr;
    ozmo_vma z = addr_offset * opb;
    while (z < stop * opb && w.data[z] == 0) ++z;
    ozmo_vma octets = 0;
    if (!o.disassemble_zeroes && (!info->insn_info_valid || info->branch_delay_insns == 0) &&
        (z - addr_offset * opb >= 8 || (z == stop * opb && z - addr_offset * opb < 3))) {
      if (z != stop * opb) z &= ~ozmo_vma(3);
      octets = z - addr_offset * opb;
      if (octets == 0) goto decode;  // rounding left nothing: decode the run
      if (o.file_offsets && z / opb < stop)
        printf(_("\t... (skipping %lu zeroes, resuming at file offset: 0x%lx)\n"), (unsigned long)(octets / opb),
               (unsigned long)(sec->filepos + z / opb));
      else
        printf("\t...\n");
    } else {
    decode:
      if (o.line_numbers || o.with_source) print_source_position(*w.run, *w.obj, sec, addr_offset);
      std::string& line = w.line;
      line.clear();
      if (!o.prefix_addresses) {
        line.append(addr_text, format_line_address(ctx->vma_digits, sec->vma + addr_offset, skip_addr_chars, addr_text));
        line.append(":\t", 2);
      } else {
        ctx->require_section = true;
        print_address(sec->vma + addr_offset, info, false);
        ctx->require_section = false;
        putchar(' ');
      }
      std::string data_text;
      if (insns) {
        w.buffer.text.clear();
        info->fprintf_func = append_to_text_buffer;
        info->stream = &w.buffer;
        info->bytes_per_line = 0;
        info->bytes_per_chunk = 0;
        info->flags = o.disassemble_all ? DISASSEMBLE_DATA : 0;
        if (o.machine) info->flags |= USER_SPECIFIED_MACHINE_TYPE;
        if (info->disassembler_needs_relocs && !(file->flags & (EXEC_P | DYNAMIC)) && w.next_reloc < w.relocs->size()) {
          ozmo_reloc* r = (*w.relocs)[w.next_reloc];
          ozmo_signed_vma distance = ozmo_signed_vma(r->address - (w.rel_offset + addr_offset));
          if (distance == 0 || (distance > 0 && ozmo_vma(distance) < prev_len / opb)) {
            ctx->reloc = r;
            info->flags |= INSN_HAS_RELOC;
            info->reloc_distance = unsigned(distance) * opb;
          }
        }
        if (!o.disassemble_all && (sec->flags & (OZMO_SEC_CODE | OZMO_SEC_HAS_CONTENTS)) == (OZMO_SEC_CODE | OZMO_SEC_HAS_CONTENTS))
          info->stop_vma = sec->vma + stop;
        int n = ctx->decode(sec->vma + addr_offset, info);
        info->stop_vma = 0;
        info->fprintf_func = stdout_fprintf;
        info->stream = stdout;
        if (!o.insn_width && info->bytes_per_line) octets_per_line = info->bytes_per_line;
        if (n < int(opb)) {
          fputs(line.c_str(), stdout);
          if (!w.buffer.text.empty()) printf("%s\n", w.buffer.text.c_str());
          if (n >= 0) {
            report_problem(_("disassemble_fn returned length %d"), n);
            w.run->exit_status = 1;
          }
          break;
        }
        octets = ozmo_vma(n);
      } else {
        octets = std::min<ozmo_vma>(ozmo_vma(octets_per_line), (stop - addr_offset) * opb);
        for (ozmo_vma j = 0; j < octets; ++j) {
          unsigned char c = w.data[addr_offset * opb + j];
          data_text += (c >= 0x20 && c <= 0x7e) ? char(c) : '.';
        }
      }
      bool show_raw = (!o.prefix_addresses && o.show_raw_insn != -1) || (o.prefix_addresses && o.show_raw_insn == 1);
      ozmo_vma shown = octets;
      if (show_raw) {
        if (!o.prefix_addresses && !o.wide && shown > ozmo_vma(octets_per_line)) shown = ozmo_vma(octets_per_line);
        int chunk = info->bytes_per_chunk > 0 && insns ? info->bytes_per_chunk : 1;
        bool little = info->display_endian == ozmo_endian_little;
        for (ozmo_vma j = addr_offset * opb; j < addr_offset * opb + shown; j += ozmo_vma(chunk)) {
          if (j + ozmo_vma(chunk) <= stop * opb) {
            for (int k = 0; k < chunk; ++k) {
              int idx = (chunk > 1 && little) ? chunk - 1 - k : k;
              append_octet(line, w.data[j + ozmo_vma(idx)]);
            }
          }
          line += ' ';
        }
        for (ozmo_vma j = shown; j < ozmo_vma(octets_per_line); j += ozmo_vma(chunk)) {
          line.append(size_t(chunk) * 2, ' ');
          line += ' ';
        }
        line += insns ? "\t" : "    ";
      }
      if (insns) line += w.buffer.text;
      else line += data_text;
      if (show_raw && octets > shown) {
        int chunk = info->bytes_per_chunk > 0 && insns ? info->bytes_per_chunk : 1;
        bool little = info->display_endian == ozmo_endian_little;
        for (ozmo_vma j = addr_offset * opb + shown; j < addr_offset * opb + octets;) {
          line += '\n';
          line.append(addr_text, format_line_address(ctx->vma_digits, sec->vma + j / opb, skip_addr_chars, addr_text));
          line.append(":\t", 2);
          ozmo_vma end = std::min(addr_offset * opb + octets, j + ozmo_vma(octets_per_line));
          for (; j < end; j += ozmo_vma(chunk)) {
            if (j + ozmo_vma(chunk) <= stop * opb)
              for (int k = 0; k < chunk; ++k) append_octet(line, w.data[j + ozmo_vma((chunk > 1 && little) ? chunk - 1 - k : k)]);
            line += ' ';
          }
        }
      }
      bool need_newline = true;
      if (!o.wide) {
        line += '\n';
        need_newline = false;
      }
      fwrite(line.data(), 1, line.size(), stdout);
      while (w.next_reloc < w.relocs->size() &&
             (*w.relocs)[w.next_reloc]->address < w.rel_offset + addr_offset + octets / opb) {
        ozmo_reloc* r = (*w.relocs)[w.next_reloc++];
        if (!(o.relocations || o.dynamic_relocations)) continue;
        fputs(o.wide ? "\t" : "\t\t\t", stdout);
        info->fprintf_func = stdout_fprintf;
        print_hex_value(sec->vma - w.rel_offset + r->address, info, true);
        if (!r->howto) printf(": *unknown*\t");
        else if (r->howto->name) printf(": %s\t", r->howto->name);
        else printf(": %d\t", int(r->howto->type));
        ozmo_symbol* s = r->symbol_slot ? *r->symbol_slot : nullptr;
        if (!s) printf("*unknown*");
        else if (!s->name || !*s->name) printf("%s", s->section && s->section->name && *s->section->name ? s->section->name : "*unknown*");
        else print_symbol_name_to(*w.run, file, s, nullptr);
        if (r->addend) {
          ozmo_signed_vma a = ozmo_signed_vma(r->addend);
          printf(a < 0 ? "-0x" : "+0x");
          print_hex_value(a < 0 ? ozmo_vma(-a) : r->addend, info, true);
        }
        putchar('\n');
        need_newline = false;
      }
      if (need_newline) putchar('\n');
    }
    addr_offset += octets / opb;
    prev_len = octets;
  }
}

void disassemble_one_section(prav_run& run, prav_object& obj, disassemble_info* info, ozmo_section* sec) {
  prav_options& o = run.opt;
  ozmo* file = obj.file;
  disasm_context* ctx = ctx_of(info);
  if (!o.disassemble_all && o.sections.empty() &&
      (sec->flags & (OZMO_SEC_CODE | OZMO_SEC_HAS_CONTENTS)) != (OZMO_SEC_CODE | OZMO_SEC_HAS_CONTENTS))
    return;
  if (!section_selected(run, sec) || sec->size == 0) return;
  // A section without bytes in the file (.bss) has nothing to show.
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) return;
  unsigned opb = ozmo_octets_per_byte(file, sec);
  ozmo_vma units = sec->size / opb;
  ozmo_vma start = 0, stop = units;
  if (o.start_address != prav_no_address && o.start_address >= sec->vma) start = o.start_address - sec->vma;
  if (o.stop_address != prav_no_address) {
    if (o.stop_address < sec->vma) return;
    stop = std::min(o.stop_address - sec->vma, units);
  }
  if (start >= stop) return;
  std::vector<ozmo_reloc*> relocs;
  ozmo_vma rel_offset = 0;
  if (o.dynamic_relocations && !ctx->dynrelocs.empty()) {
    relocs = ctx->dynrelocs;
    rel_offset = sec->vma;
  } else if ((sec->flags & OZMO_SEC_RELOC) && (o.relocations || info->disassembler_needs_relocs)) {
    long size = ozmo_get_reloc_upper_bound(file, sec);
    if (size < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
    if (size > 0) {
      relocs.resize(size_t(size) / sizeof(ozmo_reloc*) + 1);
      long n = ozmo_canonicalize_reloc(file, sec, relocs.data(), obj.symtab());
      if (n < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
      relocs.resize(size_t(n));
      std::sort(relocs.begin(), relocs.end(), reloc_before);
    }
  }
  unsigned char* data = nullptr;
  if (!ozmo_malloc_and_get_section(file, sec, &data) || !data) {
    report_problem(_("Reading section %s failed because: %s"), sec->name, ozmo_errmsg(ozmo_get_error()));
    free(data);
    return;
  }
  ctx->section = sec;
  info->buffer = data;
  info->buffer_vma = sec->vma;
  info->buffer_length = sec->size;
  info->section = sec;
  range_walk w{&run, &obj, info, sec, data, &relocs, 0, rel_offset, {}};
  while (w.next_reloc < relocs.size() && relocs[w.next_reloc]->address < rel_offset + start) ++w.next_reloc;
  printf(_("\nDisassembly of section %s:\n"), sec->name);
  long place = 0;
  ctx->require_section = true;
  ozmo_symbol* sym = symbol_for_address(sec->vma + start, info, &place);
  ctx->require_section = false;
  int sign_bits = ozmo_get_flavour(file) == ozmo_target_elf_flavour && ozmo_get_sign_extend_vma(file) == 1
                      ? int(ozmo_arch_bits_per_address(file))
                      : 0;
  auto sign_adjust = [&](ozmo_vma v) {
    if (sign_bits > 0 && sign_bits < 64 && (v & (ozmo_vma(1) << (sign_bits - 1)))) v |= ~ozmo_vma(0) << sign_bits;
    return v;
  };
  while (start < stop) {
    ozmo_vma addr = sign_adjust(sec->vma + start);
    if (sym && sym_addr(sym) <= addr) {
      long k = place;
      while (k < info->symtab_size && sym_addr(info->symtab[k]) <= addr) ++k;
      info->symbols = info->symtab + place;
      info->num_symbols = int(k - place);
      info->symtab_pos = int(place);
    } else {
      info->symbols = nullptr;
      info->num_symbols = 0;
      info->symtab_pos = -1;
    }
    if (!o.prefix_addresses) {
      putchar('\n');
      info->fprintf_func = stdout_fprintf;
      print_address_with_symbol(file, sec, sym, addr, info, false);
      printf(":\n");
    }
    ozmo_symbol* next = nullptr;
    if (sym && sym_addr(sym) > addr) next = sym;
    else if (sym) {
      while (place < info->symtab_size &&
             (info->symtab[place]->section != sec || sym_addr(info->symtab[place]) <= sym_addr(sym) ||
              !info->symbol_is_valid(info->symtab[place], info)))
        ++place;
      if (place < info->symtab_size) next = info->symtab[place];
    }
    ozmo_vma end;
    if (sym && sym_addr(sym) > addr) end = sym_addr(sym) - sec->vma;
    else if (!next) end = stop;
    else end = sym_addr(next) - sec->vma;
    if (end > stop || end <= start) end = stop;
    bool insns = o.disassemble_all || !sym || sym->section != sec || sym_addr(sym) > addr ||
                 (!(sym->flags & OZMO_SYM_OBJECT) && !has_compiled_marker(sym->name)) ||
                 (sym->flags & OZMO_SYM_FUNCTION);
    disassemble_range(w, start, end, insns);
    start = end;
    sym = next;
  }
  free(data);
}

}  // namespace

void disassemble_object(prav_run& run, prav_object& obj) {
  prav_options& o = run.opt;
  ozmo* file = obj.file;
  reset_source_state(run);
  std::vector<ozmo_symbol*> sorted;
  const std::vector<ozmo_symbol*>& base = obj.syms.empty() ? obj.dynsyms : obj.syms;
  sorted.reserve(base.size() + size_t(obj.synthetic_count));
  for (ozmo_symbol* s : base) {
    if (!s || !s->name || !*s->name || !s->section) continue;
    if ((s->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_DEBUGGING)) && strcmp(s->name, ".plt") != 0 &&
        strcmp(s->name, ".got") != 0 && strcmp(s->name, ".plt.got") != 0)
      continue;
    if (ozmo_is_und_section(s->section) || (s->section->flags & OZMO_SEC_IS_COMMON) || ozmo_is_com_section(s->section))
      continue;
    sorted.push_back(s);
  }
  for (long i = 0; i < obj.synthetic_count; ++i) sorted.push_back(&obj.synthetic[i]);
  std::sort(sorted.begin(), sorted.end(),
            [](const ozmo_symbol* a, const ozmo_symbol* b) { return compare_symbols_for_address(a, b) < 0; });

  disassemble_info info;
  init_disassemble_info(&info, stdout, stdout_fprintf);
  disasm_context ctx{&run, &obj};
  {
    char buf[40];
    ozmo_sprintf_vma(file, buf, 0);
    ctx.vma_digits = int(strlen(buf));
  }
  info.application_data = &ctx;
  info.print_address_func = disasm_print_address_cb;
  info.symbol_at_address_func = disasm_symbol_at_address_cb;
  ozmo_architecture arch = ozmo_get_arch(file);
  unsigned long mach = ozmo_get_mach(file);
  if (o.machine) {
    const ozmo_arch_info* a = ozmo_scan_arch(o.machine);
    if (!a) fail_with_message(_("can't use supplied machine %s"), o.machine);
    arch = a->arch;
    mach = a->mach;
  }
  bool big = ozmo_big_endian(file);
  if (o.endian != ozmo_endian_unknown) big = o.endian == ozmo_endian_big;
  ctx.decode = disassembler(arch, big, mach, file);
  if (!ctx.decode) {
    report_problem(_("can't disassemble for architecture %s\n"), ozmo_printable_arch_mach(arch, 0));
    run.exit_status = 1;
    return;
  }
  info.flavour = ozmo_get_flavour(file);
  info.arch = arch;
  info.mach = mach;
  info.disassembler_options = o.have_disassembler_options ? o.disassembler_options.c_str() : nullptr;
  info.octets_per_byte = ozmo_octets_per_byte(file, nullptr);
  info.skip_zeroes = 8;
  info.skip_zeroes_at_end = 3;
  info.disassembler_needs_relocs = false;
  ozmo_endian order = o.endian != ozmo_endian_unknown ? o.endian
                      : ozmo_big_endian(file)       ? ozmo_endian_big
                      : ozmo_little_endian(file)    ? ozmo_endian_little
                                                    : ozmo_endian_unknown;
  info.endian = info.endian_code = info.display_endian = order;
  disassemble_init_for_target(&info);
  long dsize = ozmo_get_dynamic_reloc_upper_bound(file);
  if (dsize < 0 && o.dynamic_relocations) fail_with_ozmo_error(ozmo_get_archive_filename(file));
  if (dsize > 0) {
    ctx.dynrelocs.resize(size_t(dsize) / sizeof(ozmo_reloc*) + 1);
    long n = ozmo_canonicalize_dynamic_reloc(file, ctx.dynrelocs.data(), obj.dynsyms.empty() ? nullptr : obj.dynsyms.data());
    if (n < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
    ctx.dynrelocs.resize(size_t(n));
    std::sort(ctx.dynrelocs.begin(), ctx.dynrelocs.end(), reloc_before);
  }
  info.symtab = sorted.empty() ? nullptr : sorted.data();
  info.symtab_size = int(sorted.size());
  for (ozmo_section* s = file->sections; s; s = s->next) disassemble_one_section(run, obj, &info, s);
  disassemble_free_target(&info);
}
