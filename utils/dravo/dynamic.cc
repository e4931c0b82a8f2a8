// The dynamic section and the version sections.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "dravo.h"

namespace dravo {

static bool format_time(uint64_t v, char* buf, size_t n) {
  time_t t = time_t(v);
  struct tm tmv;
  if (!gmtime_r(&t, &tmv)) return false;
  snprintf(buf, n, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(tmv.tm_year + 1900),
           unsigned(tmv.tm_mon + 1), unsigned(tmv.tm_mday), unsigned(tmv.tm_hour),
           unsigned(tmv.tm_min), unsigned(tmv.tm_sec));
  return true;
}

static void print_hex_value(uint64_t v) {
  print_address(v, address_prefixed_hex);
  putchar('\n');
}

static void print_bytes_value(uint64_t v) {
  printf("%llu", (unsigned long long)v);
  printf(_(" (bytes)\n"));
}

static const char* dynamic_string(uint64_t v) {
  if (fs.dynamic_strings && v < fs.dynamic_strings_length) return fs.dynamic_strings + v;
  return nullptr;
}

static void print_flag_words(uint32_t v, const char* const* names, unsigned n) {
  for (unsigned b = 0; b < n; ++b)
    if (v & (1u << b)) {
      printf(" %s", names[b]);
      v &= ~(1u << b);
    }
  if (v) printf(" %lx", (unsigned long)v);
}

bool show_dynamic_section() {
  if (fs.dynamic_size == 0) {
    if (opts.want_dynamic) printf(_("\nThere is no dynamic section in this file.\n"));
    return true;
  }
  unsigned char* raw = read_file_block(nullptr, fs.dynamic_addr, 1, fs.dynamic_size, _("dynamic section"));
  if (!raw) return false;
  unsigned E = fs.is32 ? elf::Sizes<32>::dyn : elf::Sizes<64>::dyn;
  uint64_t whole = fs.dynamic_size / E, count = 0;
  while (count < whole) {
    int64_t tag = records().dyn(raw + count * E).d_tag;
    ++count;
    if (tag == 0) break;
  }
  Dyn_entry* d = count >> 32 ? nullptr : static_cast<Dyn_entry*>(alloc_array_or_null(uint32_t(count), sizeof(Dyn_entry)));
  if (!d) {
    error(_("Out of memory allocating space for %lu dynamic entries\n"), (unsigned long)count);
    free(raw);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const elf::Dyn dyn = records().dyn(raw + i * E);
    // The tag as the file holds it: a 32-bit file's tags are not widened by sign.
    d[i].d_tag = fs.is32 ? uint32_t(dyn.d_tag) : uint64_t(dyn.d_tag);
    d[i].d_val = dyn.d_val;
  }
  free(raw);
  free(fs.dynamic_section);
  fs.dynamic_section = d;
  fs.dynamic_nent = count;

  uint64_t object_size = fs.member_size ? fs.member_size : fs.read_bound - fs.archive_base;
  if (!fs.dynamic_symbols) {
    // A later DT_SYMTAB replaces an earlier one, so only the last is read.
    int64_t off = -1;
    for (uint64_t i = 0; i < count; ++i) {
      if (d[i].d_tag != elf::DT_SYMTAB) continue;
      fs.dynamic_info[elf::DT_SYMTAB] = d[i].d_val;
      off = int32_t(uint32_t(address_to_file_offset(d[i].d_val, 0)));
      if (off < 0 || uint64_t(off) > fs.read_bound) {
        error(_("Invalid DT_SYMTAB entry: %lx"), (unsigned long)off);
        return false;
      }
    }
    if (off >= 0) {
      Section fake{};
      fake.sh_offset = uint64_t(off);
      fake.sh_size = uint64_t(off) < object_size ? object_size - uint64_t(off) : 0;
      fake.sh_entsize = fs.is32 ? 16 : 24;
      fake.sh_name = uint32_t(fs.string_table_length);
      free(fs.dynamic_symbols);
      fs.dynamic_symbols = nullptr;
      fs.num_dynamic_syms = 0;
      if (fake.sh_size >= fake.sh_entsize) fs.dynamic_symbols = read_symbols(&fake, &fs.num_dynamic_syms);
      if (fs.num_dynamic_syms == 0) error(_("Unable to determine the number of symbols to load\n"));
    }
  }
  if (!fs.dynamic_strings) {
    for (uint64_t i = 0; i < count; ++i) {
      if (d[i].d_tag != elf::DT_STRTAB) continue;
      fs.dynamic_info[elf::DT_STRTAB] = d[i].d_val;
      uint64_t off = address_to_file_offset(d[i].d_val, 0);
      int64_t len = int64_t(object_size) - int64_t(off);
      if (len <= 0) {
        error(_("Unable to determine the length of the dynamic string table\n"));
        continue;
      }
      fs.dynamic_strings = reinterpret_cast<char*>(
          read_file_block(nullptr, off, 1, uint64_t(len), _("dynamic string table")));
      fs.dynamic_strings_length = fs.dynamic_strings ? uint64_t(len) : 0;
      break;
    }
  }
  if (!fs.dynamic_syminfo) {
    uint64_t syminsz = 0, off = 0;
    for (uint64_t i = 0; i < count; ++i) {
      if (d[i].d_tag == elf::DT_SYMINENT && d[i].d_val != 4)
        error(_("Bad value (%d) for SYMINENT entry\n"), int(d[i].d_val));
      else if (d[i].d_tag == elf::DT_SYMINSZ) syminsz = d[i].d_val;
      else if (d[i].d_tag == elf::DT_SYMINFO) off = address_to_file_offset(d[i].d_val, syminsz);
    }
    if (off && syminsz) {
      unsigned char* si = read_file_block(nullptr, off, 1, syminsz, _("symbol information"));
      if (!si) return false;
      uint64_t n = syminsz / 4;
      fs.dynamic_syminfo = static_cast<File_state::Syminfo*>(malloc((n ? n : 1) * sizeof(File_state::Syminfo)));
      for (uint64_t k = 0; k < n; ++k) {
        fs.dynamic_syminfo[k].si_boundto = uint16_t(get_value(si + 4 * k, 2));
        fs.dynamic_syminfo[k].si_flags = uint16_t(get_value(si + 4 * k + 2, 2));
      }
      fs.dynamic_syminfo_nent = n;
      fs.dynamic_syminfo_offset = off;
      free(si);
    }
  }

  if (opts.want_dynamic) {
    if (fs.dynamic_addr)
      printf(_("\nDynamic section at offset 0x%lx contains %lu entries:\n"),
             (unsigned long)fs.dynamic_addr, (unsigned long)count);
    printf(_("  Tag        Type                         Name/Value\n"));
  }
  bool show = opts.want_dynamic;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t tag = d[i].d_tag, v = d[i].d_val;
    if (show) {
      putchar(' ');
      print_address(tag, address_full_hex_prefixed);
      const char* n = dynamic_tag_name(tag);
      int pad = (fs.is32 ? 27 : 19) - int(strlen(n));
      printf(" (%s)%*s", n, pad > 0 ? pad : 0, " ");
    }
    if (tag < 32) {
      if (tag <= 23 || tag == 29) fs.dynamic_info[tag] = v;
      if (!show) continue;
      switch (tag) {
        case 1: case 14: case 15: case 29: {
          const char* s = dynamic_string(v);
          if (!s) { print_hex_value(v); break; }
          const char* fmt = tag == 1 ? _("Shared library: [%s]") : tag == 14 ? _("Library soname: [%s]")
                            : tag == 15 ? _("Library rpath: [%s]") : _("Library runpath: [%s]");
          printf(fmt, s);
          if (tag == 1 && strcmp(s, fs.program_interpreter) == 0) printf(_(" program interpreter"));
          putchar('\n');
          break;
        }
        case 2: case 8: case 9: case 10: case 11: case 18: case 19: case 27: case 28:
          print_bytes_value(v);
          break;
        case 20: printf("%s\n", dynamic_tag_name(v)); break;
        case 24: putchar('\n'); break;
        case 30: {
          static const char* const f[] = {"ORIGIN", "SYMBOLIC", "TEXTREL", "BIND_NOW", "STATIC_TLS"};
          bool first = true;
          for (uint64_t b = 0; b < 64; ++b)
            if (v & (uint64_t(1) << b)) {
              if (!first) putchar(' ');
              printf("%s", b < 5 ? f[b] : _("unknown"));
              first = false;
            }
          putchar('\n');
          break;
        }
        default: print_hex_value(v);
      }
      continue;
    }
    if (tag >= 0x6ffffff0 && tag <= 0x6fffffff && tag != 0x6ffffffd && tag != 0x6fffffff &&
        tag != 0x6ffffffb && tag != 0x6ffffff9 && tag != 0x6ffffffa)
      fs.version_info[0x6fffffff - tag] = v;
    if (tag == elf::DT_ZOV_HASH) fs.dynamic_info_zov_hash = v;
    if (!show) continue;
    switch (tag) {
      case 0x6ffffdf5: {
        char b[64];
        if (format_time(v, b, sizeof b)) printf("%s\n", b);
        else printf(_("<corrupt time val: %lx\n"), (unsigned long)v);
        break;
      }
      case 0x6ffffdf6: case 0x6ffffdf7: case 0x6ffffdf9: case 0x6ffffdfa: case 0x6ffffdfb:
        print_bytes_value(v);
        break;
      case 0x6ffffdfc: {
        printf(_("Flags:"));
        static const char* const f[] = {"PARINIT", "CONFEXP"};
        if (v == 0) printf(" None\n");
        else { print_flag_words(uint32_t(v), f, 2); putchar('\n'); }
        break;
      }
      case 0x6ffffdfd: {
        printf(_("Flags:"));
        static const char* const f[] = {"LAZYLOAD", "GROUPPERM"};
        if (v == 0) printf(" None\n");
        else { print_flag_words(uint32_t(v), f, 2); putchar('\n'); }
        break;
      }
      case 0x6ffffffb: {
        printf(_("Flags:"));
        static const char* const f[] = {
            "NOW", "GLOBAL", "GROUP", "NODELETE", "LOADFLTR", "INITFIRST", "NOOPEN", "ORIGIN",
            "DIRECT", "TRANS", "INTERPOSE", "NODEFLIB", "NODUMP", "CONFALT", "ENDFILTEE",
            "DISPRELDNE", "DISPRELPND", "NODIRECT", "IGNMULDEF", "NOKSYMS", "NOHDR", "EDITED",
            "NORELOC", "SYMINTPOSE", "GLOBAUDIT", "SINGLETON", "STUB", "PIE"};
        if (v == 0) printf(" None\n");
        else { print_flag_words(uint32_t(v), f, 28); putchar('\n'); }
        break;
      }
      case 0x6ffffff9: case 0x6ffffffa: case 0x6ffffffd: case 0x6fffffff:
        printf("%llu\n", (unsigned long long)v);
        break;
      case 0x6ffffefa: case 0x6ffffefb: case 0x6ffffefc: case 0x7ffffffd: case 0x7fffffff: {
        const char* label = tag == 0x6ffffefa ? _("Configuration file")
                            : tag == 0x6ffffefb ? _("Dependency audit library")
                            : tag == 0x6ffffefc ? _("Audit library")
                            : tag == 0x7ffffffd ? _("Auxiliary library") : _("Filter library");
        printf("%s", label);
        if (const char* s = dynamic_string(v)) printf(": [%s]\n", s);
        else { printf(": "); print_hex_value(v); }
        break;
      }
      case 0x7ffffffe: {
        const char* s = dynamic_string(v);
        if (s && *s) printf(_("Not needed object: [%s]\n"), s);
        else print_hex_value(v);
        break;
      }
      default:
        if (fs.e_machine == elf::EM_MIPS || fs.e_machine == elf::EM_MIPS_RS3_LE) {
          switch (tag) {
            case 0x70000001: case 0x7000000a: case 0x7000000b: case 0x70000010: case 0x70000011:
            case 0x70000012: case 0x70000014: case 0x70000018: case 0x7000001a: case 0x7000001c:
            case 0x7000001e: case 0x70000021: case 0x7000002f:
              printf("%lld\n", (long long)v);
              break;
            case 0x70000002: {
              char b[64];
              printf(_("Time Stamp: %s"), format_time(v, b, sizeof b) ? b : _("<corrupt>"));
              putchar('\n');
              break;
            }
            case 0x70000004: {
              const char* s = dynamic_string(v);
              if (s) printf(_("Interface Version: %s"), s);
              else {
                char b[32];
                snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
                printf(_("<corrupt: %s>"), b);
              }
              putchar('\n');
              break;
            }
            case 0x70000005: {
              static const char* const f[] = {
                  "QUICKSTART", "NOTPOT", "NO_LIBRARY_REPLACEMENT", "NO_MOVE", "SGI_ONLY",
                  "GUARANTEE_INIT", "DELTA_C_PLUS_PLUS", "GUARANTEE_START_INIT", "PIXIE",
                  "DEFAULT_DELAY_LOAD", "REQUICKSTART", "REQUICKSTARTED", "CORD",
                  "NO_UNRES_UNDEF", "RLD_ORDER_SAFE"};
              if (v == 0) printf(_("NONE"));
              const char* sep = "";
              for (unsigned b = 0; b < 15; ++b)
                if (v & (1u << b)) {
                  printf("%s%s", sep, f[b]);
                  sep = " ";
                }
              putchar('\n');
              break;
            }
            default: print_hex_value(v);
          }
        } else if (fs.e_machine == elf::EM_IA_64 && tag == 0x70000000) {
          print_address(v, address_prefixed_hex);
          printf(" -- ");
          print_hex_value(v + 24);
        } else if (fs.e_machine == elf::EM_IA_64 && tag == 0x60000035) {
          print_vms_datetime(v);
          putchar('\n');
        } else if (fs.e_machine == elf::EM_IA_64 && tag == 0x60000015) {
          print_address(v, address_prefixed_hex);
          struct Bit { uint64_t bit; const char* name; };
          static const Bit flags[] = {{0x1, " CALL_DEBUG"}, {0x2, " NOP0BUFS"}, {0x4, " P0IMAGE"}, {0x8, " MKTHREADS"},
                                      {0x10, " UPCALLS"}, {0x20, " IMGSTA"}, {0x40, " INITIALIZE"}, {0x80, " MAIN"},
                                      {0x200, " EXE_INIT"}, {0x400, " TBK_IN_IMG"}, {0x800, " DBG_IN_IMG"},
                                      {0x1000, " TBK_IN_DSF"}, {0x2000, " DBG_IN_DSF"}, {0x4000, " SIGNATURES"},
                                      {0x8000, " REL_SEG_OFF"}};
          for (const Bit& b : flags)
            if (v & b.bit) printf("%s", b.name);
          putchar('\n');
        } else if (fs.e_machine == elf::EM_PARISC && tag == 0x60000001) {
          static const char* const names[] = {
              "HP_DEBUG_PRIVATE", "HP_DEBUG_CALLBACK", "HP_DEBUG_CALLBACK_BOR", "HP_NO_ENVVAR", "HP_BIND_NOW",
              "HP_BIND_NONFATAL", "HP_BIND_VERBOSE", "HP_BIND_RESTRICTED", "HP_BIND_SYMBOLIC", "HP_RPATH_FIRST",
              "HP_BIND_DEPTH_FIRST", "HP_GST", "HP_SHLIB_FIXED", "HP_MERGE_SHLIB_SEG", "HP_NODELETE", "HP_GROUP",
              "HP_PROTECT_LINKAGE_TABLE"};
          bool any = false;
          uint64_t rest = v;
          for (unsigned b = 0; b < 17; ++b)
            if (v & (1ull << b)) {
              printf(any ? " %s" : "%s", names[b]);
              any = true;
              rest &= ~(1ull << b);
            }
          if (rest || !any) {
            if (any) putchar(' ');
            print_address(rest, address_hex);
          }
          putchar('\n');
        } else {
          print_hex_value(v);
        }
    }
  }
  return true;
}

// ---------------------------------------------------------------- OpenVMS

void print_vms_datetime(uint64_t v) {
  time_t t = time_t(int64_t(v - 35067168000000000ull) / 10000000);
  struct tm tmv;
  if (!gmtime_r(&t, &tmv)) return;
  printf("%04u-%02u-%02uT%02u:%02u:%02u", unsigned(tmv.tm_year + 1900), unsigned(tmv.tm_mon + 1),
         unsigned(tmv.tm_mday), unsigned(tmv.tm_hour), unsigned(tmv.tm_min), unsigned(tmv.tm_sec));
}

bool show_vms_image_relocations() {
  bool ok = true;
  uint64_t needed = 0, strsz = 0, strtab_off = 0, needed_ident = 0, fixup_needed = 0, img_cnt = 0, fixup_cnt = 0;
  char* strtab = nullptr;
  for (uint64_t i = 0; i < fs.dynamic_nent; ++i) {
    const Dyn_entry& d = fs.dynamic_section[i];
    switch (d.d_tag) {
      case 1: needed = d.d_val; break;
      case 0x60000041: strtab_off = d.d_val; break;
      case 0x6000001d: needed_ident = d.d_val; break;
      case 0x60000025: fixup_needed = d.d_val; break;
      case 0x6000001f: img_cnt = d.d_val; break;
      case 0x60000023: fixup_cnt = d.d_val; break;
      case 10:
        strsz = d.d_val;
        if (!strtab)
          strtab = reinterpret_cast<char*>(read_file_block(nullptr, fs.dynamic_addr + strtab_off, 1, strsz,
                                                           _("dynamic string section")));
        break;
      case 0x60000049: {
        unsigned char* fx = fixup_cnt > fs.read_bound / 32 ? nullptr
                            : read_file_block(nullptr, fs.dynamic_addr + d.d_val, 32, fixup_cnt,
                                              _("dynamic section image fixups"));
        if (!fx) {
          ok = false;
          break;
        }
        const char* lib = "???";
        if (strtab && needed < strsz) lib = strtab + needed;
        else warn(_("corrupt library name index of 0x%lx found in dynamic entry"), (unsigned long)needed);
        printf(_("\nImage fixups for needed library #%d: %s - ident: %lx\n"), int(fixup_needed), lib,
               (unsigned long)needed_ident);
        printf(_("Seg Offset           Type                             SymVec DataType\n"));
        for (int64_t k = 0; k < int32_t(uint32_t(fixup_cnt)); ++k) {
          const unsigned char* e = fx + 32 * k;
          printf("%3u ", unsigned(get_value(e + 12, 4)));
          printf("%016llx", (unsigned long long)get_value(e, 8));
          unsigned type = unsigned(get_value(e + 8, 4));
          if (const char* n = ia64_relocation_name(type)) printf(" %-32s ", n);
          else printf(" 0x%08x                       ", type);
          printf("%6u ", unsigned(get_value(e + 24, 4)));
          printf("0x%08x\n", unsigned(get_value(e + 28, 4)));
        }
        free(fx);
        break;
      }
      case 0x60000045: {
        unsigned char* ir = img_cnt > fs.read_bound / 40 ? nullptr
                            : read_file_block(nullptr, fs.dynamic_addr + d.d_val, 40, img_cnt,
                                              _("dynamic section image relocations"));
        if (!ir) {
          ok = false;
          break;
        }
        printf(_("\nImage relocs\n"));
        printf(_("Seg Offset   Type                            Addend            Seg Sym Off\n"));
        for (uint64_t k = 0; k < img_cnt; ++k) {
          const unsigned char* e = ir + 40 * k;
          printf("%3u ", unsigned(get_value(e + 12, 4)));
          printf("%08llx ", (unsigned long long)get_value(e, 8));
          unsigned type = unsigned(get_value(e + 8, 4));
          if (const char* n = ia64_relocation_name(type)) printf("%-31s ", n);
          else printf("0x%08x                      ", type);
          print_address(get_value(e + 16, 8), address_full_hex);
          printf("%3u ", unsigned(get_value(e + 32, 4)));
          printf("%08llx\n", (unsigned long long)get_value(e + 24, 8));
        }
        free(ir);
        break;
      }
    }
  }
  free(strtab);
  return ok;
}

// ---------------------------------------------------------------- versions

const char* version_flags_text(unsigned flags) {
  static char buf[32];
  if (flags == 0) return _("none");
  buf[0] = 0;
  auto add = [&](const char* w) {
    if (buf[0]) strcat(buf, " | ");
    strcat(buf, w);
  };
  if (flags & 1) add("BASE");
  if (flags & 2) add("WEAK");
  if (flags & 4) add("INFO");
  if (flags & ~7u) add(_("<unknown>"));
  return buf;
}

static bool fits(uint64_t off, uint64_t n, uint64_t size) { return off <= size && n <= size - off; }

static void show_version_head(const Section& s, const char* title, const char* label) {
  printf(title, section_display_name(&s), s.sh_info);
  printf("%s", label);
  printf("%016llx", (unsigned long long)s.sh_addr);
  printf(_("  Offset: %#08lx  Link: %u (%s)\n"), (unsigned long)s.sh_offset, s.sh_link,
         section_name_at_index(s.sh_link));
}

static void show_verneed(const Section& s) {
  show_version_head(s, _("\nVersion needs section '%s' contains %u entries:\n"), _(" Addr: 0x"));
  unsigned char* data = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("Version Needs section"));
  if (!data) return;
  uint64_t size = s.sh_size, idx = 0;
  for (unsigned cnt = 0; cnt < s.sh_info; ++cnt) {
    if (!fits(idx, 16, size)) {
      warn(_("Missing Version Needs information\n"));
      break;
    }
    const unsigned char* e = data + idx;
    unsigned vn_version = unsigned(get_value(e, 2)), vn_cnt = unsigned(get_value(e + 2, 2));
    uint64_t vn_file = get_value(e + 4, 4), vn_aux = get_value(e + 8, 4), vn_next = get_value(e + 12, 4);
    printf(_("  %#06lx: Version: %d"), (unsigned long)idx, vn_version);
    if (const char* f = dynamic_string(vn_file)) printf(_("  File: %s"), f);
    else printf(_("  File: %lx"), (unsigned long)vn_file);
    printf(_("  Cnt: %d\n"), vn_cnt);
    uint64_t remaining = size - idx;
    if (vn_aux > remaining) {
      warn(_("Missing Version Needs information\n"));
      break;
    }
    if (vn_cnt) {
      uint64_t a = idx + vn_aux;
      if (!fits(a, 16, size)) {
        warn(_("Missing Version Needs auxillary information\n"));
      } else {
        for (unsigned j = 0;;) {
          const unsigned char* x = data + a;
          uint64_t vna_name = get_value(x + 8, 4), vna_next = get_value(x + 12, 4);
          unsigned vna_flags = unsigned(get_value(x + 4, 2)), vna_other = unsigned(get_value(x + 6, 2));
          if (const char* n = dynamic_string(vna_name)) printf(_("  %#06lx:   Name: %s"), (unsigned long)a, n);
          else printf(_("  %#06lx:   Name index: %lx"), (unsigned long)a, (unsigned long)vna_name);
          printf(_("  Flags: %s  Version: %d\n"), version_flags_text(vna_flags), vna_other);
          if (vna_next < 16 && !(vna_next == 0 && j == vn_cnt - 1u)) {
            warn(_("Invalid vna_next field of %lx\n"), (unsigned long)vna_next);
            break;
          }
          if (vna_next > size - a) {
            warn(_("Missing Version Needs auxillary information\n"));
            break;
          }
          if (++j == vn_cnt) break;
          a += vna_next;
          if (!fits(a, 16, size)) {
            warn(_("Missing Version Needs auxillary information\n"));
            break;
          }
        }
      }
    }
    if (vn_next < 16 && !(vn_next == 0 && cnt == s.sh_info - 1)) {
      warn(_("Invalid vn_next field of %lx\n"), (unsigned long)vn_next);
      break;
    }
    if (vn_next > remaining) {
      warn(_("Missing Version Needs information\n"));
      break;
    }
    idx += vn_next;
  }
  free(data);
}

static void show_verdef(const Section& s) {
  show_version_head(s, _("\nVersion definition section '%s' contains %u entries:\n"), _("  Addr: 0x"));
  unsigned char* data = read_file_block(nullptr, s.sh_offset, 1, s.sh_size, _("version definition section"));
  if (!data) return;
  uint64_t size = s.sh_size, idx = 0;
  for (unsigned cnt = 0; cnt < s.sh_info; ++cnt) {
    if (!fits(idx, 20, size)) {
      printf(_("  Version definition past end of section\n"));
      break;
    }
    const unsigned char* e = data + idx;
    unsigned vd_version = unsigned(get_value(e, 2)), vd_flags = unsigned(get_value(e + 2, 2));
    unsigned vd_ndx = unsigned(get_value(e + 4, 2)), vd_cnt = unsigned(get_value(e + 6, 2));
    uint64_t vd_aux = get_value(e + 12, 4), vd_next = get_value(e + 16, 4);
    uint64_t remaining = size - idx;
    printf(_("  %#06lx: Rev: %d  Flags: %s"), (unsigned long)idx, vd_version, version_flags_text(vd_flags));
    printf(_("  Index: %d  Cnt: %d  "), vd_ndx, vd_cnt);
    if (vd_aux > remaining || !fits(idx + vd_aux, 8, size)) {
      printf(_("  Version definition past end of section\n"));
      break;
    }
    uint64_t a = idx + vd_aux;
    uint64_t vda_name = get_value(data + a, 4);
    if (const char* n = dynamic_string(vda_name)) printf(_("Name: %s\n"), n);
    else printf(_("Name index: %ld\n"), long(vda_name));
    for (unsigned j = 1; j < vd_cnt; ++j) {
      uint64_t vda_next = get_value(data + a + 4, 4);
      if (vda_next <= 7 && !(vda_next == 0 && j == vd_cnt - 1)) {
        warn(_("Invalid vda_next field of %lx\n"), (unsigned long)vda_next);
        break;
      }
      if (vda_next > size - a || !fits(a + vda_next, 8, size)) {
        printf(_("  Version def aux past end of section\n"));
        break;
      }
      a += vda_next;
      uint64_t nm = get_value(data + a, 4);
      if (const char* n = dynamic_string(nm)) printf(_("  %#06lx: Parent %d: %s\n"), (unsigned long)a, j, n);
      else printf(_("  %#06lx: Parent %d, name index: %ld\n"), (unsigned long)a, j, long(nm));
    }
    if (vd_next <= 19 && !(vd_next == 0 && cnt == s.sh_info - 1)) {
      warn(_("Invalid vd_next field of %lx\n"), (unsigned long)vd_next);
      break;
    }
    if (vd_next > remaining) {
      printf(_("  Version definition past end of section\n"));
      break;
    }
    idx += vd_next;
  }
  free(data);
}

// The name of version index w for the version symbol display, or null.
static const char* versym_name(unsigned w, const char* strtab, uint64_t strsize, bool* print) {
  const char* name = nullptr;
  *print = true;
  unsigned char buf[20];
  if (fs.version_info[1]) {
    uint64_t off = address_to_file_offset(fs.version_info[1], 16);
    unsigned steps = 0;
    while (steps++ < 4096 && !name) {
      if (!read_file_block(buf, off, 1, 16, _("version need"))) break;
      uint64_t a = off + get_value(buf + 8, 4);
      while (steps++ < 4096) {
        unsigned char x[16];
        if (!read_file_block(x, a, 1, 16, _("version need aux (2)"))) break;
        uint64_t next = get_value(x + 12, 4);
        a += next;
        if (get_value(x + 6, 2) == w) {
          uint64_t n = get_value(x + 8, 4);
          name = n < strsize ? strtab + n : _("*invalid*");
          break;
        }
        if (next == 0) break;
      }
      uint64_t vn_next = get_value(buf + 12, 4);
      if (name || vn_next == 0) break;
      off += vn_next;
    }
  }
  if (w != 0x8001 && fs.version_info[3]) {
    uint64_t off = address_to_file_offset(fs.version_info[3], 20);
    for (unsigned guard = 0; guard < 4096; ++guard) {
      if (!read_file_block(buf, off, 1, 20, _("version def"))) break;
      if (get_value(buf + 4, 2) == (w & 0x7fff)) {
        unsigned char a[8];
        if (!read_file_block(a, off + get_value(buf + 12, 4), 1, 8, _("version def aux"))) {
          *print = false;
          return nullptr;
        }
        uint64_t n = get_value(a, 4);
        if (n >= strsize) name = _("*invalid*");
        else if (name && strcmp(name, _("*invalid*")) != 0) name = _("*both*");
        else name = strtab + n;
        break;
      }
      uint64_t next = get_value(buf + 16, 4);
      if (next == 0) break;
      off += next;
    }
  }
  return name;
}

static bool show_versym(const Section& s) {
  if (s.sh_link >= fs.section_count) return false;
  const Section& symsec = fs.sections[s.sh_link];
  if (symsec.sh_link >= fs.section_count) return false;
  uint64_t nsyms;
  Elf_symbol* syms = read_symbols(&symsec, &nsyms);
  if (!syms) return true;
  const Section& strsec = fs.sections[symsec.sh_link];
  char* strtab = reinterpret_cast<char*>(read_file_block(nullptr, strsec.sh_offset, 1, strsec.sh_size, _("version string table")));
  if (!strtab) {
    free(syms);
    return true;
  }
  uint64_t total = s.sh_size / 2;
  printf(_("\nVersion symbols section '%s' contains %lu entries:\n"), section_display_name(&s), (unsigned long)total);
  printf(_(" Addr: "));
  printf("%016llx", (unsigned long long)s.sh_addr);
  printf(_("  Offset: %#08lx  Link: %u (%s)\n"), (unsigned long)s.sh_offset, s.sh_link, section_display_name(&symsec));
  unsigned char* words = read_file_block(nullptr, address_to_file_offset(fs.version_info[15], total * 2),
                                         total, 2, _("version symbol data"));
  if (!words) {
    free(syms);
    free(strtab);
    return true;
  }
  std::unordered_map<unsigned, std::pair<bool, const char*>> names;
  for (uint64_t g = 0; g < total; g += 4) {
    printf("  %03x:", unsigned(g));
    for (uint64_t k = g; k < g + 4 && k < total; ++k) {
      unsigned w = unsigned(get_value(words + 2 * k, 2));
      if (w == 0) { printf(_("   0 (*local*)    ")); continue; }
      if (w == 1) { printf(_("   1 (*global*)   ")); continue; }
      int n = printf("%4x%c", w & 0x7fff, (w & 0x8000) ? 'h' : ' ');
      if (k >= nsyms) {
        warn(_("invalid index into symbol array\n"));
        continue;
      }
      auto cached = names.find(w);
      if (cached == names.end()) {
        bool pr;
        const char* nm = versym_name(w, strtab, strsec.sh_size, &pr);
        cached = names.emplace(w, std::make_pair(pr, nm)).first;
      }
      bool print = cached->second.first;
      const char* name = cached->second.second;
      if (!print) continue;
      if (name) n += printf("(%s%-*s", name, int(12 - strlen(name)), ")");
      if (n <= 17) printf("%*c", 18 - n, ' ');
    }
    putchar('\n');
  }
  free(words);
  free(syms);
  free(strtab);
  return true;
}

bool show_version_sections() {
  if (!opts.want_version_info) return true;
  bool found = false;
  for (unsigned i = 0; i < fs.section_count && fs.sections; ++i) {
    const Section& s = fs.sections[i];
    switch (s.sh_type) {
      case elf::SHT_ZOV_verneed: found = true; show_verneed(s); break;
      case elf::SHT_ZOV_verdef: found = true; show_verdef(s); break;
      case elf::SHT_ZOV_versym: if (show_versym(s)) found = true; break;
    }
  }
  if (!found) printf(_("\nNo version information found in this file.\n"));
  return true;
}

}  // namespace dravo
