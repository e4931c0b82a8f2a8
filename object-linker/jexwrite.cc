// Writing the output: the statement tree becomes the library's link orders,
// output sections over the split limits are split, and the library's final
// link relocates and writes the file.
#define JEX_SOURCE_NAME "jexwrite"
#include <cstdlib>
#include <cstring>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

bool section_is_output(ozmo_section* s) {
  return (s->flags & OZMO_SEC_HAS_CONTENTS) ||
         ((s->flags & OZMO_SEC_LOAD) && (s->flags & OZMO_SEC_THREAD_LOCAL));
}

ozmo_link_order* new_order(ozmo_section* osec) {
  JEX_ASSERT(osec->owner == output_file_handle);
  ozmo_link_order* lo = ozmo_new_link_order(output_file_handle, osec);
  if (!lo)
    report_message("%P%F: ozmo_new_link_order failed\n");
  return lo;
}

// The byte order data statements are written in.
bool data_big_endian() {
  ozmo_endian e = output_file_handle->target_vec->byteorder;
  if (e != ozmo_endian_unknown)
    return e == ozmo_endian_big;
  if (target_big_endian_option)
    return true;
  if (target_little_endian_option)
    return false;
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next)
    return !ozmo_little_endian(f);
  return true;
}

void put_data(ozmo_link_order* lo, data_stmt* d) {
  unsigned char* buf = static_cast<unsigned char*>(ozmo_zalloc(output_file_handle, 8));
  uint64_t value = d->value;
  bool big = output_file_handle->target_vec->byteorder == ozmo_endian_big;
  bool unknown = output_file_handle->target_vec->byteorder == ozmo_endian_unknown;
  if (unknown) {
    // The format writes an unknown byte order big-endian: swap first.
    big = true;
    if (!data_big_endian()) {
      if (d->type == SHORT)
        value = __builtin_bswap16(static_cast<uint16_t>(value));
      else if (d->type != BYTE)
        value = __builtin_bswap32(static_cast<uint32_t>(value));
    }
  }
  auto put32 = [&](uint64_t v, unsigned char* p) { big ? ozmo_putb32(v, p) : ozmo_putl32(v, p); };
  unsigned size;
  switch (d->type) {
    case QUAD:
    case SQUAD: {
      uint32_t high = d->type == SQUAD && (value & 0x80000000u) ? 0xffffffffu : 0;
      put32(big ? high : value, buf);
      put32(big ? value : high, buf + 4);
      size = 8;
      break;
    }
    case LONG:
      put32(value, buf);
      size = 4;
      break;
    case SHORT:
      big ? ozmo_putb16(value, buf) : ozmo_putl16(value, buf);
      size = 2;
      break;
    case BYTE:
      buf[0] = static_cast<unsigned char>(value);
      size = 1;
      break;
    default:
      abort_with_location("jexwrite", __LINE__, "build_link_order");
  }
  lo->type = ozmo_data_link_order;
  lo->offset = d->output_offset;
  lo->size = size;
  lo->u.data.contents = buf;
  lo->u.data.size = size;
}

constexpr int kFetchAhead = 12;

void build_link_order(stmt_header* s, void*) {
  switch (s->kind) {
    case stmt_input_section: {
      // (the sections some statements ahead fetched now: they lie far
      // apart in memory, the statements one after another)
      const stmt_header* ahead = s;
      for (int k = 0; k < kFetchAhead && ahead; ++k) ahead = ahead->next;
      if (ahead && ahead->kind == stmt_input_section)
        if (const ozmo_section* later = reinterpret_cast<const input_section_stmt*>(ahead)->section) {
          __builtin_prefetch(&later->flags);
          __builtin_prefetch(&later->output_offset);
        }
      ozmo_section* in = reinterpret_cast<input_section_stmt*>(s)->section;
      ozmo_section* osec = in->output_section;
      if (!osec || ozmo_is_abs_section(osec) || !section_is_output(osec))
        return;
      if ((in->flags & OZMO_SEC_EXCLUDE) || (in->owner && in->owner->just_syms))
        return;
      ozmo_link_order* lo = new_order(osec);
      if ((in->flags & OZMO_SEC_NEVER_LOAD) && !(in->flags & OZMO_SEC_DEBUGGING)) {
        static unsigned char zero = 0;
        lo->type = ozmo_data_link_order;
        lo->u.data.contents = &zero;
        lo->u.data.size = 1;
      } else {
        lo->type = ozmo_indirect_link_order;
        lo->u.indirect.section = in;
      }
      lo->size = in->size;
      lo->offset = in->output_offset;
      break;
    }
    case stmt_data: {
      auto* d = reinterpret_cast<data_stmt*>(s);
      if (!d->output_section || !section_is_output(d->output_section))
        return;
      put_data(new_order(d->output_section), d);
      break;
    }
    case stmt_reloc: {
      auto* r = reinterpret_cast<reloc_stmt*>(s);
      if (!r->output_section || !section_is_output(r->output_section))
        return;
      ozmo_link_order* lo = new_order(r->output_section);
      lo->offset = r->output_offset;
      lo->size = ozmo_get_reloc_size(r->howto);
      auto* rel = static_cast<ozmo_link_order_reloc*>(ozmo_alloc(output_file_handle, sizeof(ozmo_link_order_reloc)));
      rel->reloc = static_cast<ozmo_reloc_code>(r->reloc);
      rel->addend = r->addend_value;
      if (r->name) {
        lo->type = ozmo_symbol_reloc_link_order;
        rel->u.name = r->name;
      } else {
        lo->type = ozmo_section_reloc_link_order;
        if (r->section->owner == output_file_handle) {
          rel->u.section = r->section;
        } else {
          rel->u.section = r->section->output_section;
          rel->addend += r->section->output_offset;
        }
      }
      lo->u.reloc.p = rel;
      break;
    }
    case stmt_padding: {
      auto* p = reinterpret_cast<padding_stmt*>(s);
      if (!p->output_section || !section_is_output(p->output_section) || !p->fill)
        return;
      ozmo_link_order* lo = new_order(p->output_section);
      lo->type = ozmo_data_link_order;
      lo->u.data.contents = p->fill->data;
      lo->u.data.size = p->fill->size;
      lo->size = p->size;
      lo->offset = p->output_offset;
      break;
    }
    default:
      break;
  }
}

bool name_splittable(const char* name) {
  size_t n = strlen(name);
  if (strncmp(name, ".stab", 5) == 0 && n >= 3 && strcmp(name + n - 3, "str") == 0)
    return false;
  return strcmp(name, "$DRELM_STRINGS$") != 0;
}

ozmo_section* clone_output_section(ozmo_section* cursor, const char* name, int* count) {
  char* base = xstrdup(name);
  size_t n = strlen(base);
  size_t d = n;
  while (d > 0 && base[d - 1] >= '0' && base[d - 1] <= '9')
    --d;
  if (d < n && d > 1 && base[d - 1] == '.')
    base[d - 1] = 0;
  n = strlen(base);
  if (n > 0 && base[n - 1] == '.')
    base[n - 1] = 0;
  char* unique = ozmo_get_unique_section_name(output_file_handle, base, count);
  free(base);
  ozmo_section* s = unique ? ozmo_make_section_anyway(output_file_handle, unique) : nullptr;
  ozmo_link_hash_entry* h =
      s ? ozmo_link_hash_lookup(link_info.hash, unique, true, true, false) : nullptr;
  if (!h)
    report_message("%F%P: clone section failed: %E\n");
  h->type = ozmo_link_hash_defined;
  h->u.def.value = 0;
  h->u.def.section = s;
  s->flags = cursor->flags;
  s->vma = cursor->vma;
  s->user_set_vma = cursor->user_set_vma;
  s->lma = cursor->lma;
  s->output_offset = cursor->output_offset;
  s->align_log2 = cursor->align_log2;
  s->size = 0;
  s->output_section = s;
  s->relocation = nullptr;
  s->reloc_count = 0;
  ozmo_copy_private_section_data(output_file_handle, cursor, output_file_handle, s);
  return s;
}

void split_output_sections() {
  unsigned limit = output_file_handle->section_count;
  ozmo_section* sec = output_file_handle->sections;
  for (unsigned i = 0; sec && i < limit; ++i, sec = sec->next) {
    int count = 1;
    ozmo_section* cursor = sec;
    const char* name = sec->name;
    unsigned long relocs = 0;
    ozmo_size size = 0;
    ozmo_vma vma = sec->vma;
    ozmo_link_order* prev = nullptr;
    for (ozmo_link_order* lo = ozmo_section_link_orders(cursor); lo; prev = lo, lo = lo->next) {
      unsigned long r = 0;
      ozmo_size sz = 0;
      if (lo->type == ozmo_indirect_link_order) {
        ozmo_section* in = lo->u.indirect.section;
        sz = in->size;
        if (link_is_relocatable())
          r = in->reloc_count;
      } else if (lo->type == ozmo_section_reloc_link_order || lo->type == ozmo_symbol_reloc_link_order) {
        if (link_is_relocatable())
          r = 1;
      }
      if (prev && name_splittable(cursor->name) &&
          (relocs + r >= link_conf.split_reloc_limit ||
           size + sz >= link_conf.split_size_limit)) {
        ozmo_section* fresh = clone_output_section(cursor, name, &count);
        prev->next = nullptr;
        ozmo_section_output_data(fresh)->link_order_head = lo;
        ozmo_section_output_data(fresh)->link_order_tail = cursor->output_data->link_order_tail;
        cursor->output_data->link_order_tail = prev;
        ozmo_vma shift = lo->offset;
        fresh->size = cursor->size - shift;
        cursor->size = shift;
        vma += shift;
        fresh->vma = fresh->lma = vma;
        for (ozmo_link_order* m = lo; m; m = m->next) {
          m->offset -= shift;
          if (m->type == ozmo_indirect_link_order) {
            m->u.indirect.section->output_section = fresh;
            m->u.indirect.section->output_offset = m->offset;
          }
        }
        cursor = fresh;
        relocs = r;
        size = sz;
      } else {
        relocs += r;
        size += sz;
      }
    }
  }
}

}  // namespace

void write_output() {
  ozmo_set_error(ozmo_error_none);
  walk_all_statements(build_link_order, nullptr);
  if (link_conf.split_reloc_limit != ~0ul || link_conf.split_size_limit != ~static_cast<ozmo_size>(0))
    split_output_sections();
  // Only the map reads the statements after this.
  if (!link_conf.map_file) release_section_records();
  if (!ozmo_final_link(output_file_handle, &link_info)) {
    if (ozmo_get_error() != ozmo_error_none)
      report_message("%F%P: final link failed: %E\n");
    jex_exit(1);
  }
}
