// Object attributes (build attributes), and ELF special-section defaults.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dwarf/leb128.h"
#include "elf/arm_attr_merge.h"
#include "internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace {

bool is_arm(ozmo* ofile) {
  return ofile->target_vec->backend_data != nullptr || ozmo_elf_get_machine(ofile) == elf::EM_ARM;
}

constexpr unsigned Tag_File = 1, Tag_compatibility = 32, Tag_nodefaults = 64, Tag_also_compatible_with = 65,
                   Tag_conformance = 67, Tag_CPU_raw_name = 4, Tag_CPU_name = 5;

ozmo_obj_attribute* attr_slot(ozmo* ofile, int vendor, unsigned tag) {
  ozmo_impl::Attributes& a = ofile->in->attrs;
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) return &a.known[vendor][tag];
  ozmo_obj_attribute_list** p = &a.other[vendor];
  while (*p && (*p)->tag < tag) p = &(*p)->next;
  if (*p && (*p)->tag == tag) return &(*p)->attr;
  ozmo_obj_attribute_list* n = static_cast<ozmo_obj_attribute_list*>(xcalloc(1, sizeof *n));
  n->tag = tag;
  n->next = *p;
  *p = n;
  return &n->attr;
}

void put_uleb(std::string& out, uint64_t v) { dwarf::append_uleb128(&out, v); }

bool attr_present(const ozmo_obj_attribute& a) { return a.type != 0 && (a.i != 0 || a.s || (a.type & ATTR_TYPE_FLAG_NO_DEFAULT)); }

void put_attr(std::string& out, unsigned tag, const ozmo_obj_attribute& a) {
  if (!attr_present(a)) return;
  put_uleb(out, tag);
  if (a.type & ATTR_TYPE_FLAG_INT_VAL) put_uleb(out, a.i);
  if (a.type & ATTR_TYPE_FLAG_STR_VAL) {
    out += a.s ? a.s : "";
    out += '\0';
  }
}

std::string vendor_subsection(ozmo* ofile, int vendor) {
  ozmo_impl::Attributes& a = ofile->in->attrs;
  std::string body;
  bool arm = is_arm(ofile) && vendor == OBJ_ATTR_PROC;
  if (arm) {
    put_attr(body, Tag_conformance, a.known[vendor][Tag_conformance]);
    put_attr(body, Tag_nodefaults, a.known[vendor][Tag_nodefaults]);
  }
  for (unsigned tag = 4; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag) {
    if (arm && (tag == Tag_conformance || tag == Tag_nodefaults)) continue;
    put_attr(body, tag, a.known[vendor][tag]);
  }
  for (ozmo_obj_attribute_list* l = a.other[vendor]; l; l = l->next) put_attr(body, l->tag, l->attr);
  if (body.empty()) return std::string();
  const char* name = ozmo_elf_obj_attrs_vendor_name(ofile, vendor);
  std::string out;
  uint32_t sub_len = static_cast<uint32_t>(1 + 4 + body.size());
  uint32_t len = static_cast<uint32_t>(4 + strlen(name) + 1 + sub_len);
  unsigned char w[4];
  ozmo_put_32(ofile, len, w);
  out.append(reinterpret_cast<char*>(w), 4);
  out += name;
  out += '\0';
  out += static_cast<char>(Tag_File);
  ozmo_put_32(ofile, sub_len, w);
  out.append(reinterpret_cast<char*>(w), 4);
  out += body;
  return out;
}

std::string attributes_image(ozmo* ofile) {
  std::string v0 = vendor_subsection(ofile, OBJ_ATTR_PROC), v1 = vendor_subsection(ofile, OBJ_ATTR_ZOV);
  if (v0.empty() && v1.empty()) return std::string();
  return "A" + v0 + v1;
}

}  // namespace

const char* ozmo_elf_obj_attrs_vendor_name(ozmo* ofile, int vendor) {
  if (vendor == OBJ_ATTR_PROC) return is_arm(ofile) ? "aeabi" : "";
  return "zov";
}
const char* ozmo_elf_obj_attrs_section_name(ozmo* ofile) {
  return is_arm(ofile) ? ".ARM.attributes" : ".zov.attributes";
}
unsigned ozmo_elf_obj_attrs_section_type(ozmo* ofile) {
  return is_arm(ofile) ? elf::SHT_ARM_ATTRIBUTES : elf::SHT_ZOV_ATTRIBUTES;
}

int _ozmo_elf_obj_attrs_arg_type(ozmo* ofile, int vendor, unsigned tag) {
  if (vendor == OBJ_ATTR_PROC && is_arm(ofile)) {
    if (tag == Tag_compatibility) return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
    if (tag == Tag_nodefaults) return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_NO_DEFAULT;
    if (tag == Tag_CPU_raw_name || tag == Tag_CPU_name || tag == Tag_also_compatible_with || tag == Tag_conformance)
      return ATTR_TYPE_FLAG_STR_VAL;
    if (tag < 32) return ATTR_TYPE_FLAG_INT_VAL;
    return (tag & 1) ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
  }
  // The generic rule: 4 and 5 are strings; above 32 odd tags are strings.
  if (tag == Tag_compatibility) return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
  if (tag == Tag_CPU_raw_name || tag == Tag_CPU_name) return ATTR_TYPE_FLAG_STR_VAL;
  if (tag < 32) return ATTR_TYPE_FLAG_INT_VAL;
  return (tag & 1) ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
}

void ozmo_elf_add_obj_attr_int(ozmo* ofile, int vendor, unsigned tag, unsigned value) {
  if (vendor < 0 || vendor > 1) return;
  ozmo_obj_attribute* a = attr_slot(ofile, vendor, tag);
  a->type = _ozmo_elf_obj_attrs_arg_type(ofile, vendor, tag);
  a->i = value;
}
void ozmo_elf_add_obj_attr_string(ozmo* ofile, int vendor, unsigned tag, const char* value) {
  if (vendor < 0 || vendor > 1) return;
  ozmo_obj_attribute* a = attr_slot(ofile, vendor, tag);
  a->type = _ozmo_elf_obj_attrs_arg_type(ofile, vendor, tag);
  free(a->s);
  a->s = xstrdup(value ? value : "");
}
void ozmo_elf_add_obj_attr_int_string(ozmo* ofile, int vendor, unsigned tag, unsigned ivalue, const char* svalue) {
  if (vendor < 0 || vendor > 1) return;
  ozmo_obj_attribute* a = attr_slot(ofile, vendor, tag);
  a->type = _ozmo_elf_obj_attrs_arg_type(ofile, vendor, tag);
  a->i = ivalue;
  free(a->s);
  a->s = xstrdup(svalue ? svalue : "");
}

ozmo_size ozmo_elf_obj_attr_size(ozmo* ofile) { return attributes_image(ofile).size(); }

void ozmo_elf_set_obj_attr_contents(ozmo* ofile, unsigned char* contents, ozmo_size size) {
  std::string img = attributes_image(ofile);
  memcpy(contents, img.data(), std::min<size_t>(img.size(), static_cast<size_t>(size)));
}

ozmo_obj_attribute* ozmo_elf_known_obj_attributes(ozmo* ofile, int vendor) {
  return ofile->in->attrs.known[vendor < 0 || vendor > 1 ? 0 : vendor];
}
ozmo_obj_attribute_list* ozmo_elf_other_obj_attributes(ozmo* ofile, int vendor) {
  return ofile->in->attrs.other[vendor < 0 || vendor > 1 ? 0 : vendor];
}
int ozmo_elf_get_obj_attr_int(ozmo* ofile, int vendor, unsigned tag) {
  if (vendor < 0 || vendor > 1) return 0;
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) return static_cast<int>(ofile->in->attrs.known[vendor][tag].i);
  for (ozmo_obj_attribute_list* l = ofile->in->attrs.other[vendor]; l; l = l->next)
    if (l->tag == tag) return static_cast<int>(l->attr.i);
  return 0;
}
void ozmo_elf_copy_obj_attributes(ozmo* in_file, ozmo* out_file) {
  for (int v = 0; v < 2; ++v) {
    for (unsigned t = 0; t < NUM_KNOWN_OBJ_ATTRIBUTES; ++t) {
      const ozmo_obj_attribute& a = in_file->in->attrs.known[v][t];
      if (!a.type) continue;
      ozmo_obj_attribute* o = attr_slot(out_file, v, t);
      o->type = a.type;
      o->i = a.i;
      free(o->s);
      o->s = a.s ? xstrdup(a.s) : nullptr;
    }
    for (ozmo_obj_attribute_list* l = in_file->in->attrs.other[v]; l; l = l->next) {
      ozmo_obj_attribute* o = attr_slot(out_file, v, l->tag);
      o->type = l->attr.type;
      o->i = l->attr.i;
      free(o->s);
      o->s = l->attr.s ? xstrdup(l->attr.s) : nullptr;
    }
  }
}

namespace {

void set_attr_value(ozmo_obj_attribute* to, const elf::Arm_attr_value& from) {
  to->type = from.type;
  to->i = from.i;
  free(to->s);
  to->s = (from.type & ATTR_TYPE_FLAG_STR_VAL) && !from.s.empty() ? xstrdup(from.s.c_str()) : nullptr;
}

void get_attr_value(const ozmo_obj_attribute& from, elf::Arm_attr_value* to) {
  to->type = from.type;
  to->i = from.i;
  to->s = from.s ? from.s : "";
}

// The file's attributes in the merge's model: tags from the model's fixed
// count up go to its map (present ones only).
elf::Arm_attr_set attr_set_of(ozmo* ofile) {
  elf::Arm_attr_set set;
  const ozmo_impl::Attributes& a = ofile->in->attrs;
  for (int v = 0; v < 2; ++v) {
    elf::Arm_attr_vendor& vendor = set.vendor[v];
    for (int t = 0; t < NUM_KNOWN_OBJ_ATTRIBUTES; ++t)
      if (t < elf::Arm_attr_vendor::fixed_tags || a.known[v][t].type)
        get_attr_value(a.known[v][t], &vendor.at(t));
    for (ozmo_obj_attribute_list* l = a.other[v]; l; l = l->next) get_attr_value(l->attr, &vendor.at(l->tag));
  }
  return set;
}

void store_attr_vendor(ozmo* ofile, int v, const elf::Arm_attr_vendor& vendor) {
  ozmo_impl::Attributes& a = ofile->in->attrs;
  for (int t = 0; t < NUM_KNOWN_OBJ_ATTRIBUTES; ++t) {
    const elf::Arm_attr_value* value = vendor.find(t);
    set_attr_value(&a.known[v][t], value ? *value : elf::Arm_attr_value());
  }
  while (ozmo_obj_attribute_list* l = a.other[v]) {
    a.other[v] = l->next;
    free(l->attr.s);
    free(l);
  }
  for (const auto& [tag, value] : vendor.other)
    if (tag >= NUM_KNOWN_OBJ_ATTRIBUTES) set_attr_value(attr_slot(ofile, v, static_cast<unsigned>(tag)), value);
}

struct Merge_report {
  bool failed = false;
};

void merge_error(void* context, const std::string& text) {
  static_cast<Merge_report*>(context)->failed = true;
  ozmo_impl::report_error("error: %s", text.c_str());
}
void merge_warning(void*, const std::string& text) { ozmo_impl::report_error("warning: %s", text.c_str()); }

}  // namespace

namespace ozmo_impl {

bool merge_arm_attributes(ozmo* in_file, ozmo* out_file, bool first, bool enum_size_warning,
                          bool wchar_size_warning) {
  static_assert(int(ATTR_TYPE_FLAG_INT_VAL) == elf::Arm_attr_value::INT_VAL &&
                int(ATTR_TYPE_FLAG_STR_VAL) == elf::Arm_attr_value::STR_VAL &&
                int(ATTR_TYPE_FLAG_NO_DEFAULT) == elf::Arm_attr_value::NO_DEFAULT);
  Merge_report report;
  elf::Arm_attr_merge_env env{merge_error, merge_warning, &report};
  env.enum_size_warning = enum_size_warning;
  env.wchar_size_warning = wchar_size_warning;
  const char* name = in_file->filename ? in_file->filename : "";
  elf::Arm_attr_set out = attr_set_of(first ? in_file : out_file);
  if (first) {
    elf::arm_attr_take_first(name, &out, env);
    store_attr_vendor(out_file, elf::Arm_attr_set::GENERIC, out.vendor[elf::Arm_attr_set::GENERIC]);
  } else {
    elf::arm_attr_merge(name, attr_set_of(in_file), &out, env);
  }
  store_attr_vendor(out_file, elf::Arm_attr_set::PROCESSOR, out.vendor[elf::Arm_attr_set::PROCESSOR]);
  return !report.failed;
}

// Parses an attributes section into the file's attributes.
void read_attributes(ozmo* ofile, const unsigned char* p, uint64_t size) {
  if (size < 1 || p[0] != 'A') return;
  uint64_t off = 1;
  // A number cut short by the end fails the section; one too wide keeps
  // its low bits.
  auto uleb = [&](uint64_t end, uint64_t* pos, bool* ok) {
    if (*pos >= end) {
      *ok = false;
      return uint64_t(0);
    }
    dwarf::Leb128 r = dwarf::decode_leb128(p + *pos, p + end, false);
    *pos += r.length;
    if (r.status == dwarf::Leb_status::truncated) *ok = false;
    return r.value;
  };
  while (off + 4 < size) {
    uint64_t len = ozmo_get_32(ofile, p + off);
    if (len < 5 || len > size - off) return;
    uint64_t end = off + len, pos = off + 4;
    const char* vname = reinterpret_cast<const char*>(p + pos);
    size_t vlen = strnlen(vname, static_cast<size_t>(end - pos));
    if (pos + vlen >= end) return;
    pos += vlen + 1;
    int vendor = -1;
    if (strcmp(vname, ozmo_elf_obj_attrs_vendor_name(ofile, OBJ_ATTR_PROC)) == 0 && *vname) vendor = OBJ_ATTR_PROC;
    else if (strcmp(vname, "zov") == 0) vendor = OBJ_ATTR_ZOV;
    while (vendor >= 0 && pos + 5 <= end) {
      unsigned tag = p[pos];
      uint64_t slen = ozmo_get_32(ofile, p + pos + 1);
      if (slen < 5 || slen > end - pos) break;
      uint64_t send = pos + slen, q = pos + 5;
      if (tag == Tag_File) {
        bool ok = true;
        while (q < send && ok) {
          uint64_t tag = uleb(send, &q, &ok);
          // The merge numbers tags as int: one past that ends the subsection.
          if (!ok || tag > 0x7fffffff) break;
          unsigned t = static_cast<unsigned>(tag);
          int type = _ozmo_elf_obj_attrs_arg_type(ofile, vendor, t);
          unsigned iv = 0;
          std::string sv;
          if (type & ATTR_TYPE_FLAG_INT_VAL) iv = static_cast<unsigned>(uleb(send, &q, &ok));
          if ((type & ATTR_TYPE_FLAG_STR_VAL) && ok) {
            const char* s = reinterpret_cast<const char*>(p + q);
            size_t l = strnlen(s, static_cast<size_t>(send - q));
            if (q + l >= send) {
              ok = false;
              break;
            }
            sv.assign(s, l);
            q += l + 1;
          }
          if (!ok) break;
          if ((type & ATTR_TYPE_FLAG_INT_VAL) && (type & ATTR_TYPE_FLAG_STR_VAL))
            ozmo_elf_add_obj_attr_int_string(ofile, vendor, t, iv, sv.c_str());
          else if (type & ATTR_TYPE_FLAG_STR_VAL)
            ozmo_elf_add_obj_attr_string(ofile, vendor, t, sv.c_str());
          else
            ozmo_elf_add_obj_attr_int(ofile, vendor, t, iv);
        }
      }
      pos = send;
    }
    off = end;
  }
}

}  // namespace ozmo_impl

// ------------------------------------------------------------ special sections
namespace {
constexpr uint64_t A = elf::SHF_ALLOC, W = elf::SHF_WRITE, X = elf::SHF_EXECINSTR, T = elf::SHF_TLS,
                   M = elf::SHF_MERGE, S = elf::SHF_STRINGS;
#define SS(name, suffix, type, attr) {name, sizeof(name) - 1, suffix, type, attr}
const ozmo_elf_special_section special_sections[] = {
    SS(".ARM.exidx", -2, elf::SHT_ARM_EXIDX, A | elf::SHF_LINK_ORDER),
    SS(".ARM.extab", -2, elf::SHT_PROGBITS, A),
    SS(".ARM.attributes", 0, elf::SHT_ARM_ATTRIBUTES, 0),
    SS(".ARM.overlay_table", 0, elf::SHT_PROGBITS, A | W),
    SS(".bss", -2, elf::SHT_NOBITS, A | W),
    SS(".comment", 0, elf::SHT_PROGBITS, 0),
    SS(".ctors", -2, elf::SHT_PROGBITS, A | W),
    SS(".data1", 0, elf::SHT_PROGBITS, A | W),
    SS(".data", -2, elf::SHT_PROGBITS, A | W),
    SS(".debug_line_str", 0, elf::SHT_PROGBITS, M | S),
    SS(".debug_str", 0, elf::SHT_PROGBITS, M | S),
    // The string table of split debugging information is merged strings
    // as well.
    SS(".debug_str.dwo", 0, elf::SHT_PROGBITS, M | S),
    SS(".debug", -2, elf::SHT_PROGBITS, 0),
    SS(".dtors", -2, elf::SHT_PROGBITS, A | W),
    SS(".dynamic", 0, elf::SHT_DYNAMIC, A),
    SS(".dynstr", 0, elf::SHT_STRTAB, A),
    SS(".dynsym", 0, elf::SHT_DYNSYM, A),
    SS(".fini_array", -2, elf::SHT_FINI_ARRAY, A | W),
    SS(".fini", 0, elf::SHT_PROGBITS, A | X),
    SS(".got", 0, elf::SHT_PROGBITS, A | W),
    SS(".hash", 0, elf::SHT_HASH, A),
    SS(".init_array", -2, elf::SHT_INIT_ARRAY, A | W),
    SS(".init", 0, elf::SHT_PROGBITS, A | X),
    SS(".interp", 0, elf::SHT_PROGBITS, 0),
    SS(".line", 0, elf::SHT_PROGBITS, 0),
    SS(".note.ZOV-stack", 0, elf::SHT_PROGBITS, 0),
    SS(".note", -2, elf::SHT_NOTE, 0),
    SS(".plt", 0, elf::SHT_PROGBITS, A | X),
    SS(".preinit_array", -2, elf::SHT_PREINIT_ARRAY, A | W),
    SS(".rela", -1, elf::SHT_RELA, 0),
    SS(".rel", -1, elf::SHT_REL, 0),
    SS(".rodata1", 0, elf::SHT_PROGBITS, A),
    SS(".rodata", -2, elf::SHT_PROGBITS, A),
    SS(".shstrtab", 0, elf::SHT_STRTAB, 0),
    SS(".stabstr", 0, elf::SHT_STRTAB, 0),
    SS(".stab", -2, elf::SHT_PROGBITS, 0),
    SS(".strtab", 0, elf::SHT_STRTAB, 0),
    SS(".symtab_shndx", 0, elf::SHT_SYMTAB_SHNDX, 0),
    SS(".symtab", 0, elf::SHT_SYMTAB, 0),
    SS(".tbss", -2, elf::SHT_NOBITS, A | W | T),
    SS(".tdata", -2, elf::SHT_PROGBITS, A | W | T),
    SS(".text", -2, elf::SHT_PROGBITS, A | X),
    SS(".zov.attributes", 0, elf::SHT_ZOV_ATTRIBUTES, 0),
    SS(".zov.hash", 0, elf::SHT_ZOV_HASH, A),
    SS(".zov.version_d", 0, elf::SHT_ZOV_verdef, 0),
    SS(".zov.version_r", 0, elf::SHT_ZOV_verneed, 0),
    SS(".zov.version", 0, elf::SHT_ZOV_versym, 0),
    SS(".zov.liblist", 0, elf::SHT_ZOV_LIBLIST, A),
    SS(".zov.linkonce.b", -2, elf::SHT_NOBITS, A | W),
    SS(".zov.linkonce.tb", -2, elf::SHT_NOBITS, A | W | T),
};
#undef SS
}  // namespace

const ozmo_elf_special_section* ozmo_elf_get_special_section(const char* name, ozmo* ofile) {
  (void)ofile;
  if (!name) return nullptr;
  size_t len = strlen(name);
  for (const ozmo_elf_special_section& s : special_sections) {
    if (len < s.prefix_length || strncmp(name, s.prefix, s.prefix_length) != 0) continue;
    size_t rest = len - s.prefix_length;
    if (s.suffix_length == 0) {
      if (rest == 0) return &s;
    } else if (s.suffix_length == -2) {
      return &s;
    } else if (s.suffix_length == -1) {
      // ".rel<name>": any section name follows.
      if (rest > 0 && name[s.prefix_length] == '.') return &s;
    } else if (rest == static_cast<size_t>(s.suffix_length)) {
      return &s;
    }
  }
  return nullptr;
}
