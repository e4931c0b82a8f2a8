// The COFF debugging-information reader: file symbols give units, storage
// classes give variables, parameters, tags and typedefs, ".bf"/".ef" and
// ".bb"/".eb" give functions and blocks, each function's line table gives
// its lines, and type words with their auxiliary entries give types.
//
// Symbol numbers are those of the COFF file (a symbol counts one plus its
// auxiliary entries); the type table holds, by symbol number, the type a
// structure, union, enum or tag symbol defined, so that later type words
// can refer to it through an auxiliary entry's tag index.
#include <cstring>
#include <string>
#include <vector>

#include "coff.h"
#include "utils-common/common.h"

namespace debug {

namespace {

// Walks a COFF symbol table once, front to back, and turns it into calls on the debug model. The
// main loop and the type parser share one cursor: when a type word describes a structure or enum
// body, the parser consumes the member symbols itself, and the loop resumes after them. Finished
// structures and enums are kept in slots keyed by symbol number, so a reference may come before
// its definition. A function symbol is only remembered; the function is recorded at its ".bf",
// which must come before its ".ef". Failures travel up as null or false and end the read.
enum : unsigned {
  C_EFCN = 255, C_NULL = 0, C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_EXTDEF = 5, C_ULABEL = 7, C_MOS = 8,
  C_ARG = 9, C_STRTAG = 10, C_MOU = 11, C_UNTAG = 12, C_TPDEF = 13, C_USTATIC = 14, C_ENTAG = 15, C_MOE = 16,
  C_REGPARM = 17, C_FIELD = 18, C_BLOCK = 100, C_FCN = 101, C_EOS = 102, C_FILE = 103, C_LINE = 104,
  C_ALIAS = 105, C_HIDDEN = 106, C_WEAKEXT = 127,
};
// T_STRUCT equals the index of the structure row in parse_coff_type's table, which lets
// read_struct tell a structure from a union by the basic code alone.
enum : unsigned { T_STRUCT = 8, T_UNION = 9, T_ENUM = 10, T_MOE = 11 };
// Values of one derivation field once shifted down; zero in that field means the type word has no
// derivation left.
enum : unsigned { DT_PTR = 1, DT_FCN = 2, DT_ARY = 3 };

// The highest symbol number that can own a slot. It bounds the table's growth when a tag index is
// corrupt: 16015 rounds up to 16016 entries.
constexpr long MAX_SLOT = 16015;

// The two positions differ as soon as auxiliary entries appear: a symbol with two of them moves
// index by 1 and coff_symno by 3. Both must advance together, or tag and end indexes no longer
// match.
struct Cursor {
  ozmo_symbol** syms;
  long count;
  long index = 0;
  long coff_symno = 0;
};

struct Type_table {
  // Holds the addresses of cells owned by the model, so growing this vector does not move a cell
  // that an indirect type already points at.
  std::vector<Type**> slots;
  // Types already built for basic codes 0 to 16. Structures, unions and enums are not cached here,
  // since each definition is a different type.
  Type* basic[17] = {};
};

struct Coff_reader {
  ozmo* object;
  Model* m;
  ozmo_coff_type_layout layout;
  Type_table types;
};

Type** type_slot(Coff_reader& r, long symno) {
  // Checked before the conversions to size_t below, where a negative number would become a huge
  // index.
  if (symno < 0 || symno > MAX_SLOT) fail_with_message(_("Excessively large slot index: %lx"), symno);
  // Grows to the next multiple of 16 above symno: 20 gives (20 / 16 + 1) * 16 = 32 entries.
  if (size_t(symno) >= r.types.slots.size()) r.types.slots.resize((size_t(symno) / 16 + 1) * 16, nullptr);
  Type**& slot = r.types.slots[size_t(symno)];
  // The cell is made on the first request, by a reference or by a definition, so both sides end up
  // sharing it.
  if (!slot) slot = debug_new_slot(r.m);
  return slot;
}

// Also used for member offsets and enum values, which come out as the plain symbol value when
// there is no section or its vma is 0.
uint64_t address_of(ozmo_symbol* sym) { return sym->value + (sym->section ? sym->section->vma : 0); }

bool get_syment(Coff_reader& r, ozmo_symbol* sym, ozmo_internal_syment* out) {
  if (ozmo_coff_get_syment(r.object, sym, out)) return true;
  report_problem(_("ozmo_coff_get_syment failed: %s"), ozmo_errmsg(ozmo_get_error()));
  return false;
}
bool get_auxent(Coff_reader& r, ozmo_symbol* sym, ozmo_internal_auxent* out) {
  if (ozmo_coff_get_auxent(r.object, sym, 0, out)) return true;
  report_problem(_("ozmo_coff_get_auxent failed: %s"), ozmo_errmsg(ozmo_get_error()));
  return false;
}

// The next symbol of the cursor with its number and its first auxiliary
// entry (pa none when it has none).
struct Next_symbol {
  ozmo_symbol* sym;
  ozmo_internal_syment syment;
  long symno;
  ozmo_internal_auxent aux;
  // Points at aux inside this same object, so a copied Next_symbol would still refer to the entry
  // of the original.
  ozmo_internal_auxent* pa;
};
// The caller must have checked that index is below count. The symbol's number is taken before the
// cursor moves past it and its auxiliary entries.
bool next_symbol(Coff_reader& r, Cursor& c, Next_symbol* n) {
  n->sym = c.syms[c.index];
  if (!get_syment(r, n->sym, &n->syment)) return false;
  n->symno = c.coff_symno;
  c.coff_symno += 1 + n->syment.n_numaux;
  ++c.index;
  n->pa = nullptr;
  if (n->syment.n_numaux) {
    if (!get_auxent(r, n->sym, &n->aux)) return false;
    n->pa = &n->aux;
  }
  return true;
}

// Looks only at the outermost derivation. With a mask of 0x30 and a shift of 4, 0x24 gives 0x20
// and so DT_FCN; a pattern that matches no code gives 4, which parse_coff_type rejects.
unsigned derived_code(const Coff_reader& r, unsigned type) {
  unsigned d = type & r.layout.derived_mask;
  for (unsigned code : {DT_PTR, DT_FCN, DT_ARY})
    if (d == code << r.layout.derived_shift) return code;
  return d ? 4 : 0;
}
// Drops the outermost derivation and keeps the basic type. With a step of 2 and a basic mask of
// 0xf, 0x64 (function returning pointer to int) becomes 0x10 | 4 = 0x14, pointer to int.
unsigned one_step_less(const Coff_reader& r, unsigned type) {
  unsigned basic = type & r.layout.basic_mask;
  return ((type >> r.layout.step_shift) & ~r.layout.basic_mask) | basic;
}

// Fills the same cache entry as parse_coff_type, so "int" is named once whether an array index or
// a variable needs it first.
Type* basic_int(Coff_reader& r) {
  if (!r.types.basic[4]) r.types.basic[4] = debug_name_type(r.m, "int", debug_make_int_type(r.m, 4, false));
  return r.types.basic[4];
}

Type* parse_coff_type(Coff_reader& r, Cursor& c, long symno, unsigned type, ozmo_internal_auxent* aux, bool use_aux);

// Expects the cursor just past the tag symbol and reads members up to x_endndx, the number of the
// first symbol after the definition. For a tag at 10 with one auxiliary entry and x_endndx 16, it
// covers numbers 12 to 15.
Type* read_struct(Coff_reader& r, Cursor& c, unsigned basic, ozmo_internal_auxent* aux) {
  std::vector<Field>* fields = debug_new_fields(r.m);
  bool done = false;
  while (!done && c.coff_symno < aux->x_sym.x_fcnary.x_endndx && c.index < c.count) {
    Next_symbol n;
    if (!next_symbol(r, c, &n)) return nullptr;
    ozmo_symbol* sym = n.sym;
    const ozmo_internal_syment& syment = n.syment;
    ozmo_internal_auxent* pa = n.pa;
    uint64_t bitpos = 0, bitsize = 0;
    switch (syment.n_sclass) {
      case C_MOS:
      // Member offsets are in bytes and the model wants bits: offset 4 becomes bit 32. Bit-fields
      // below already carry a bit position, and their width comes from the auxiliary entry.
      case C_MOU: bitpos = address_of(sym) * 8; break;
      case C_FIELD:
        bitpos = address_of(sym);
        bitsize = pa ? pa->x_sym.x_misc.x_size : 0;
        break;
      // The end marker has been consumed by now; continue skips the field code so that it does not
      // become a member.
      case C_EOS: done = true; continue;
      default: break;
    }
    Type* ft = parse_coff_type(r, c, n.symno, syment.n_type, pa, true);
    if (!ft) return nullptr;
    fields->push_back(Field{sym->name, ft, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC});
  }
  return debug_make_struct_type(r.m, basic == T_STRUCT, aux->x_sym.x_misc.x_size, fields);
}

// Names and values grow in step, so entry i of one belongs to entry i of the other. Symbols of
// other classes inside the range are skipped.
Type* read_enum(Coff_reader& r, Cursor& c, ozmo_internal_auxent* aux) {
  std::vector<const char*>* names = debug_new_names(r.m);
  std::vector<int64_t> values;
  bool done = false;
  while (!done && c.coff_symno < aux->x_sym.x_fcnary.x_endndx && c.index < c.count) {
    ozmo_symbol* sym = c.syms[c.index];
    ozmo_internal_syment syment;
    if (!get_syment(r, sym, &syment)) return nullptr;
    c.coff_symno += 1 + syment.n_numaux;
    ++c.index;
    if (syment.n_sclass == C_MOE) {
      names->push_back(sym->name);
      values.push_back(int64_t(address_of(sym)));
    } else if (syment.n_sclass == C_EOS) {
      done = true;
    }
  }
  return debug_make_enum_type(r.m, names, std::move(values));
}

// Peels one derivation per call and wraps the result of the inner call, so 0x64 builds int, then
// the pointer, then the function. With use_aux false, the entry may still supply a tag index or
// dimensions but is not read as a structure or enum body.
Type* parse_coff_type(Coff_reader& r, Cursor& c, long symno, unsigned type, ozmo_internal_auxent* aux, bool use_aux) {
  switch (derived_code(r, type)) {
    case 0: break;
    case DT_PTR: return debug_make_pointer_type(r.m, parse_coff_type(r, c, symno, one_step_less(r, type), aux, use_aux));
    case DT_FCN:
      return debug_make_function_type(r.m, parse_coff_type(r, c, symno, one_step_less(r, type), aux, use_aux),
                                      nullptr, false);
    case DT_ARY: {
      int64_t upper = -1;
      if (aux) {
        unsigned short* dim = aux->x_sym.x_fcnary.x_dimen;
        // For int a[2][3] the dimensions 2, 3, 0, 0 give an upper bound of 1 and shift to 3, 0, 0,
        // 0, so the element type gets an upper bound of 2. The shift changes the caller's copy of
        // the entry. No entry, or a zero dimension, leaves -1.
        upper = int64_t(dim[0]) - 1;
        // The element type takes the remaining dimensions.
        for (int i = 0; i < 3 && dim[i] != 0; ++i) dim[i] = dim[i + 1];
        dim[3] = 0;
      }
      Type* element = parse_coff_type(r, c, symno, one_step_less(r, type), aux, false);
      return debug_make_array_type(r.m, element, basic_int(r), 0, upper, false);
    }
    default: report_problem(_("parse_coff_type: Bad type code 0x%x"), type); return nullptr;
  }
  if (aux && aux->x_sym.x_tagndx > 0) {
    Type** slot = type_slot(r, aux->x_sym.x_tagndx);
    // An empty slot means the definition is not finished, as when a structure holds a pointer to
    // itself; the indirect type looks in the slot later.
    return *slot ? *slot : debug_make_indirect_type(r.m, slot);
  }
  if (!use_aux) aux = nullptr;
  unsigned basic = type & r.layout.basic_mask;
  // Keeps the index inside the 17 entries of the cache and the table.
  if (basic > 16) return debug_make_void_type(r.m);
  if (r.types.basic[basic]) return r.types.basic[basic];
  struct Basic {
    const char* name;
    char kind;
    unsigned size;
    bool is_unsigned;
  };
  static const Basic table[17] = {
      {"void", 'v', 0, false},        {"void", 'v', 0, false},           {"char", 'i', 1, false},
      {"short", 'i', 2, false},       {"int", 'i', 4, false},            {"long", 'i', 4, false},
      {"float", 'f', 4, false},       {"double", 'f', 8, false},         {nullptr, 's', 0, false},
      {nullptr, 'u', 0, false},       {nullptr, 'e', 0, false},          {nullptr, 'v', 0, false},
      {"unsigned char", 'i', 1, true}, {"unsigned short", 'i', 2, true}, {"unsigned int", 'i', 4, true},
      {"unsigned long", 'i', 4, true}, {"long double", 'f', 12, false},
  };
  const Basic& b = table[basic];
  Type* t;
  switch (b.kind) {
    case 'v': t = debug_make_void_type(r.m); break;
    case 'i': t = debug_make_int_type(r.m, b.size, b.is_unsigned); break;
    case 'f': t = debug_make_float_type(r.m, b.size); break;
    case 's':
    case 'u':
      t = aux ? read_struct(r, c, basic, aux) : debug_make_struct_type(r.m, b.kind == 's', 0, debug_new_fields(r.m));
      // Stores the bare type under the defining symbol's number; for a tag symbol, record_symbol
      // then replaces it with the tagged type.
      if (t) *type_slot(r, symno) = t;
      return t;
    default:
      t = aux ? read_enum(r, c, aux) : debug_make_enum_type(r.m, debug_new_names(r.m), {});
      if (t) *type_slot(r, symno) = t;
      return t;
  }
  if (b.name) t = debug_name_type(r.m, b.name, t);
  r.types.basic[basic] = t;
  return t;
}

// The storage class alone picks the kind of record; within_function matters only for C_STAT.
// Classes not listed are accepted and leave nothing in the model.
bool record_symbol(Coff_reader& r, ozmo_symbol* sym, long symno, unsigned sclass, Type* type, bool within_function) {
  Model* m = r.m;
  uint64_t value = address_of(sym);
  switch (sclass) {
    case C_AUTO: return debug_record_variable(m, sym->name, type, DEBUG_LOCAL, value);
    case C_EXT:
    case C_WEAKEXT: return debug_record_variable(m, sym->name, type, DEBUG_GLOBAL, value);
    case C_STAT:
      return debug_record_variable(m, sym->name, type, within_function ? DEBUG_LOCAL_STATIC : DEBUG_STATIC, value);
    case C_REG: return debug_record_variable(m, sym->name, type, DEBUG_REGISTER, value);
    case C_ARG: return debug_record_parameter(m, sym->name, type, DEBUG_PARM_STACK, value);
    case C_REGPARM: return debug_record_parameter(m, sym->name, type, DEBUG_PARM_REG, value);
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      // Putting the tagged type in the slot makes later references, and indirect types made
      // earlier, resolve to the name instead of the bare body.
      Type* tagged = debug_tag_type(m, sym->name, type);
      if (!tagged) return false;
      *type_slot(r, symno) = tagged;
      return true;
    }
    case C_TPDEF: return debug_name_type(m, sym->name, type) != nullptr;
    default: return true;
  }
}

}  // namespace

bool read_coff_debugging_info(ozmo* object, ozmo_symbol** symbols, long count, Model* m) {
  if (count <= 0) return true;
  Coff_reader r{object, m, ozmo_coff_get_type_layout(object), {}};
  Cursor c{symbols, count};
  long next_file = -1;
  // The pending function, between its symbol and its ".bf".
  const char* fn_name = nullptr;
  unsigned fn_class = 0, fn_type = 0;
  const ozmo_coff_lineno* fn_lines = nullptr;
  size_t fn_line_count = 0;
  uint64_t fn_end = 0;
  bool in_function = false;
  while (c.index < c.count) {
    Next_symbol n;
    if (!next_symbol(r, c, &n)) return false;
    ozmo_symbol* sym = n.sym;
    const ozmo_internal_syment& syment = n.syment;
    long symno = n.symno;
    ozmo_internal_auxent* pa = n.pa;
    // A C_FILE symbol's value is the number of the next one. When another class stands at that
    // number, the per-file symbols are over and the rest goes into a unit of its own.
    if (symno == next_file && syment.n_sclass != C_FILE && !debug_set_filename(m, "*globals*")) return false;
    const char* name = sym->name ? sym->name : "";
    switch (syment.n_sclass) {
      case C_FILE:
        next_file = long(syment.n_value);
        if (!debug_set_filename(m, name)) return false;
        break;
      case C_STAT:
        // An untyped static carries no type to record; a typed one is handled like an external
        // symbol.
        if (syment.n_type == 0) break;
        [[fallthrough]];
      case C_EXT:
      case C_WEAKEXT:
        if (derived_code(r, syment.n_type) == DT_FCN) {
          fn_name = name;
          fn_class = syment.n_sclass;
          fn_type = syment.n_type;
          fn_lines = ozmo_coff_get_lineno(object, sym, &fn_line_count);
          // The end address by the function's recorded size, used at ".ef" as a lower bound: start
          // 0x100 and size 0x40 keep the end at 0x140 even if ".ef" says 0x13c.
          fn_end = pa ? address_of(sym) + uint64_t(pa->x_sym.x_misc.x_fsize) : 0;
          break;
        }
        {
          Type* t = parse_coff_type(r, c, symno, syment.n_type, pa, true);
          if (!t || !record_symbol(r, sym, symno, syment.n_sclass, t, in_function)) return false;
        }
        break;
      case C_FCN:
        if (strcmp(name, ".bf") == 0) {
          if (!fn_name) {
            report_problem(_("%ld: .bf without preceding function"), symno);
            return false;
          }
          Type* rtype = parse_coff_type(r, c, symno, one_step_less(r, fn_type), pa, false);
          if (!rtype) return false;
          if (!debug_record_function(m, fn_name, rtype, fn_class == C_EXT || fn_class == C_WEAKEXT, address_of(sym)))
            return false;
          unsigned base = pa ? pa->x_sym.x_misc.x_lnno - 1 : 0;
          uint64_t section_address = sym->section ? sym->section->vma : 0;
          // Entry 0 names the function rather than a line, so reading starts at 1; the next zero
          // line number belongs to the following function and ends the loop.
          for (size_t i = 1; fn_lines && i < fn_line_count && fn_lines[i].line != 0; ++i)
            if (!debug_record_line(m, fn_lines[i].line + base, section_address + fn_lines[i].offset)) return false;
          // Cleared so that a second ".bf" without its own function symbol is reported.
          fn_name = nullptr;
          in_function = true;
        } else if (strcmp(name, ".ef") == 0) {
          if (!in_function) {
            report_problem(_("%ld: unexpected .ef\n"), symno);
            return false;
          }
          uint64_t end = address_of(sym);
          if (end < fn_end) end = fn_end;
          if (!debug_end_function(m, end)) return false;
          in_function = false;
          fn_end = 0;
        }
        break;
      case C_BLOCK:
        if (strcmp(name, ".bb") == 0) {
          if (!debug_start_block(m, address_of(sym))) return false;
        } else if (strcmp(name, ".eb") == 0) {
          if (!debug_end_block(m, address_of(sym))) return false;
        }
        break;
      case C_EXTDEF:
      case C_ULABEL:
      case C_USTATIC:
      case C_LINE:
      case C_ALIAS:
      case C_HIDDEN:
      case C_EFCN: break;
      // Takes locals, parameters, tags and typedefs. For a structure or enum tag, the parser moves
      // the cursor past the members, so the loop does not see them as separate symbols.
      default: {
        Type* t = parse_coff_type(r, c, symno, syment.n_type, pa, true);
        if (!t || !record_symbol(r, sym, symno, syment.n_sclass, t, in_function)) return false;
        break;
      }
    }
  }
  return true;
}

}  // namespace debug
