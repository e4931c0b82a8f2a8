// Linking arbitrary bytes as an ARM object must give the layer's errors or
// the callbacks' reports, never a crash: symbols are added, commons
// defined, sections placed, veneers sized and the final link relocates
// (the output is not written).  The first byte chooses a final or a
// relocatable link, the output's byte order and garbage collection; the
// rest is the object.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ozmo/link.h"

namespace {

// Offers no substitute: the member itself is what gets linked, and it joins the inputs here.
bool member_added(link_record* info, ozmo* member, const char*, ozmo** sub) {
  *sub = member;
  return ozmo_link_add_input(info, member);
}
// The reporting callbacks do nothing, so the link carries on past each problem and reaches the
// later steps.
void quiet(link_record*, ozmo_link_hash_entry*, ozmo*, ozmo_section*, ozmo_vma) {}
void quiet_undefined(link_record*, const char*, ozmo*, ozmo_section*, ozmo_vma, bool) {}
void quiet_overflow(link_record*, ozmo_link_hash_entry*, const char*, const char*, ozmo_vma, ozmo*, ozmo_section*,
                    ozmo_vma) {}
void quiet_dangerous(link_record*, const char*, ozmo*, ozmo_section*, ozmo_vma) {}

// The table is cleared first, so callbacks not set here are null.
const link_callbacks_table callbacks = [] {
  link_callbacks_table t{};
  t.on_archive_member_added = member_added;
  t.multiple_definition = quiet;
  t.on_undefined_symbol = quiet_undefined;
  t.reloc_overflow = quiet_overflow;
  t.on_dangerous_reloc = quiet_dangerous;
  return t;
}();

// new_stub_section and relayout take no context argument, so they find the current run's files
// through these two variables. Both must be set before the stubs are sized.
ozmo* stub_file = nullptr;
ozmo* output = nullptr;
// Makes an empty section for veneers and places it at the present end of osec. Its link order gets
// no size here; relayout fills that in once the stubs have been sized.
ozmo_section* new_stub_section(const char* name, ozmo_section* osec, ozmo_section*, unsigned align) {
  ozmo_section* s = ozmo_make_section_anyway_with_flags(stub_file, name, 0x20411f);
  s->align_log2 = align;
  s->output_section = osec;
  s->output_offset = osec->size;
  ozmo_link_order* lo = ozmo_new_link_order(output, osec);
  lo->type = ozmo_indirect_link_order;
  lo->offset = osec->size;
  lo->u.indirect.section = s;
  return s;
}
// With an output section of 0x100 bytes, a stub section at offset 0x100 that has grown to 0x20
// makes it 0x120. Output sections only grow here, so repeated calls do no harm.
void relayout() {
  // Stub sections grow at the end of their output sections.
  for (ozmo_section* o = output->sections; o; o = o->next)
    for (ozmo_link_order* lo = ozmo_section_link_orders(o); lo; lo = lo->next)
      if (lo->u.indirect.section && lo->u.indirect.section->owner == stub_file) {
        lo->size = lo->u.indirect.section->size;
        if (lo->offset + lo->size > o->size) o->size = lo->offset + lo->size;
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte for the choices and at least one for the object.
  if (size < 2) return 0;
  static bool init = (ozmo_init(), true);
  (void)init;
  // Bit 0 asks for a relocatable link, bit 1 for big-endian output and bit 2 for garbage
  // collection: 0x06 is a final big-endian link with collection.
  bool relocatable = data[0] & 1;
  const char* target = (data[0] & 2) ? "elf32-bigarm" : "elf32-littlearm";
  ozmo* in = ozmo_openr_memory("fuzz.o", nullptr, data + 1, size - 1);
  if (!in) return 0;
  bool object = ozmo_check_format(in, ozmo_object);
  if (!object && !ozmo_check_format(in, ozmo_archive)) {
    ozmo_close(in);
    return 0;
  }
  ozmo* out = ozmo_create("fuzz-out", nullptr);
  // The output's target comes from the choice byte and not from the input, so the two may disagree
  // in byte order or even in machine.
  out->target_vec = ozmo_find_target(target, nullptr);
  ozmo_set_format(out, ozmo_object);
  ozmo_set_arch_mach(out, ozmo_arch_arm, 0);
  link_record info;
  ozmo_link_record_init(&info);
  info.callbacks = &callbacks;
  info.output_ozmo = out;
  info.kind = relocatable ? ozmo_link_relocatable : ozmo_link_executable;
  info.hash = ozmo_link_hash_table_create(out);
  ozmo_section_already_linked_table_init();
  // An object joins the inputs here. An archive doesn't: its members join through member_added as
  // they are pulled in.
  if (object) ozmo_link_add_input(&info, in);
  bool ok = ozmo_link_add_symbols(in, &info);
  if (ok) {
    auto define = [](ozmo_link_hash_entry* h, void* p) {
      link_record* li = static_cast<link_record*>(p);
      ozmo_define_common_symbol(li->output_ozmo, li, h);
      return true;
    };
    // Commons get their space only in a final link; a relocatable one leaves them as commons. This
    // comes before placement, so that the space is counted in the section sizes.
    if (!relocatable) ozmo_link_hash_traverse(info.hash, define, &info);
    static const ozmo_name_list root{nullptr, "_start"};
    info.gc_sym_list = &root;
    info.gc_sections = data[0] & 4;
    if (info.gc_sections) ozmo_gc_sections(out, &info);
    // One output section for each name: input sections with equal names are joined in it.
    std::map<std::string, ozmo_section*> outs;
    for (ozmo* f = info.input_ozmos; f; f = f->link_next)
      for (ozmo_section* s = f->sections; s; s = s->next) {
        if (s->output_section || ozmo_section_already_linked(f, s, &info)) continue;
        // A dropped section is pointed at the absolute section, which marks it as dealt with but
        // gives it no place in the output. Unallocated sections, such as debugging ones, are
        // dropped in a final link only.
        if ((!(s->flags & OZMO_SEC_ALLOC) && !relocatable) || (s->flags & OZMO_SEC_EXCLUDE)) {
          s->output_section = ozmo_abs_section_ptr;
          continue;
        }
        // A reference to the map's slot, so the section made below is remembered for the next
        // input of that name.
        ozmo_section*& o = outs[s->name];
        if (!o) {
          o = ozmo_make_section_anyway_with_flags(out, ozmo_strdup(out, s->name), s->flags & ~OZMO_SEC_RELOC);
          ozmo_copy_private_section_data(f, s, out, o);
        }
        // Rounds the offset up to 4: after 5 bytes the next section starts at 8.
        ozmo_size off = (o->size + 3) & ~ozmo_size(3);
        s->output_section = o;
        s->output_offset = off;
        o->size = off + s->size;
        ozmo_link_order* lo = ozmo_new_link_order(out, o);
        lo->type = ozmo_indirect_link_order;
        lo->offset = off;
        lo->size = s->size;
        lo->u.indirect.section = s;
      }
    if (!relocatable) {
      // Addresses must be given before the veneers are sized, since the need for one depends on
      // the distance of the branch. Each following section starts on a multiple of 16: one at
      // 0x10074 with 0x11 bytes puts the next at 0x10090.
      ozmo_vma dot = 0x10000 + ozmo_sizeof_headers(out, &info);
      for (ozmo_section* o = out->sections; o; o = o->next) {
        o->vma = o->lma = dot;
        dot = (dot + o->size + 15) & ~ozmo_vma(15);
      }
      stub_file = ozmo_create("linker stubs", out);
      stub_file->flags |= OZMO_LINKER_CREATED;
      output = out;
      ozmo_link_add_input(&info, stub_file);
      ozmo_elf32_arm_get_ozmo_for_interworking(stub_file, &info);
      for (auto& [name, o] : outs)
        for (ozmo_link_order* lo = ozmo_section_link_orders(o); lo; lo = lo->next)
          elf32_arm_next_input_section(&info, lo->u.indirect.section);
      if (elf32_arm_setup_section_lists(out, &info) == 1 &&
          elf32_arm_size_stubs(out, stub_file, &info, 1, new_stub_section, relayout))
        elf32_arm_build_stubs(&info);
      // Segments are laid out after the veneers, so that they cover the grown sections. A
      // relocatable output needs none.
      _ozmo_elf_map_sections_to_segments(out, &info);
    }
    // The result is ignored, because a link that fails with an error is a proper outcome here.
    ozmo_final_link(out, &info);
  }
  // Reached whether or not the symbols could be added. The outputs are closed without being
  // written.
  ozmo_section_already_linked_table_free();
  ozmo_link_hash_table_free(info.hash);
  ozmo_close_all_done(out);
  if (stub_file) ozmo_close_all_done(stub_file);
  // Cleared for the next input in the same process: a run that makes no stub file would otherwise
  // close this one again.
  stub_file = nullptr;
  output = nullptr;
  ozmo_close(in);
  return 0;
}
