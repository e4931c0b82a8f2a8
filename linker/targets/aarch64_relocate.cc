// AArch64 relocation scanning and application with the TLS relaxations.
#include "aarch64.h"

namespace vantor {

// ---------------------------------------------------------------- scanning

template <int size, bool big>
class Target_aarch64<size, big>::Scanner {
 public:
  Scanner(Target_aarch64* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), os_(os) {}

  // Handles one record against a local symbol. rel.r_offset is recorded as the place of a dynamic
  // relocation within data_shndx_, and index keys the per-object tables of PLT and GOT offsets, so
  // two records with the same index share their entries.
  void local(unsigned index, const elf::Rel& rel, const elf::Sym& sym, unsigned shndx,
             bool ordinary);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  // A dynamic relocation the output cannot carry.
  void unsupported(const Property* p, const char* what) {
    object_->report_error(_("%s: %s"), what,
                          aarch64_reloc_property_table->reloc_name_in_error_message(
                              p != nullptr ? p->code() : 0).c_str());
  }
  // Borrowed pointers for the length of one scan: scan_relocs builds the Scanner on its stack, and
  // the Scanner deletes none of them.
  Target_aarch64* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  // The input section being scanned and the output section it goes to. Together with a record's
  // offset they name the place for a dynamic relocation.
  unsigned data_shndx_;
  Output_section* os_;
};

// Decides what a relocation against a local symbol needs beyond its link-time value: a PLT entry
// for an ifunc, a GOT slot, a dynamic relocation. No section bytes change here. relocate_record
// later looks up the slots made here, and its got_address stops the link when one is missing from
// a section that was scanned, so a case changed in one function has to be changed in the other.
template <int size, bool big>
void Target_aarch64<size, big>::Scanner::local(unsigned index, const elf::Rel& rel,
                                               const elf::Sym& sym, unsigned shndx,
                                               bool ordinary) {
  const unsigned code = rel.r_type;
  const Property* p = aarch64_reloc_property_table->find_property(code);
  if (p == nullptr) {
    object_->report_error(_("unsupported reloc %u against local symbol"), code);
    return;
  }
  const unsigned type = elf::elf_st_type(sym.st_info);
  const bool is_ifunc = type == elf::STT_ZOV_IFUNC;
  // The mask drops REF_TLS, so a record whose only flag is REF_TLS (4 & ~4 = 0) asks for no PLT
  // entry, while REF_CALL (8) or REF_ABSOLUTE (1) does. The has_local_plt_entry test keeps it to
  // one entry per symbol, however many records name it. relocate_record then uses that entry's
  // address as S.
  if (is_ifunc && (p->reference_flags() & ~Property::REF_TLS) != 0 &&
      !object_->has_local_plt_entry(index)) {
    target_->make_plt_section(symtab_, layout_);
    unsigned offset = target_->plt_->add_local_ifunc_entry(symtab_, layout_, object_, index);
    object_->set_local_plt_offset(index, offset);
  }
  const bool pic = position_independent();
  switch (code) {
    case elf::R_AARCH64_ABS64:
      // Without position independence the link-time address is final and write_data stores it.
      // Otherwise the loader has to finish the word: IRELATIVE stores what the ifunc's resolver
      // returns, RELATIVE stores the load base plus the link-time address.
      if (!pic) break;
      if (is_ifunc)
        target_->rela_irelative_section(layout_)->add_local_symbolless(
            object_, index, elf::R_AARCH64_IRELATIVE, os_, data_shndx_, rel.r_offset,
            rel.r_addend);
      else
        target_->rela_dyn_section(layout_)->add_relative_for_local(
            object_, index, elf::R_AARCH64_RELATIVE, os_, data_shndx_, rel.r_offset,
            rel.r_addend, false);
      break;
    case elf::R_AARCH64_ABS32:
    case elf::R_AARCH64_ABS16:
      // The relative relocation used for ABS64 fills a whole eight-byte word, so a 2- or 4-byte
      // field cannot be left to the loader. Sections without SHF_ALLOC are not loaded, so their
      // link-time value stands and nothing is reported.
      if (pic && (os_->flags() & elf::SHF_ALLOC) != 0 && size == 64)
        unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                         "-fPIC"));
      break;
    case elf::R_AARCH64_MOVW_UABS_G0: case elf::R_AARCH64_MOVW_UABS_G0_NC:
    case elf::R_AARCH64_MOVW_UABS_G1: case elf::R_AARCH64_MOVW_UABS_G1_NC:
    case elf::R_AARCH64_MOVW_UABS_G2: case elf::R_AARCH64_MOVW_UABS_G2_NC:
    case elf::R_AARCH64_MOVW_UABS_G3:
      if (parameters->options().shared())
        unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                         "-fPIC"));
      break;
    case elf::R_AARCH64_ADR_GOT_PAGE:
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
    case elf::R_AARCH64_LD64_GOTPAGE_LO15: {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      // An ifunc's slot holds the address of its PLT entry, any other symbol's slot holds its own
      // value. The relative relocation below depends on `added`, so that the ADRP and LDR records
      // of one access share a slot and the loader adds the base to it once, not twice.
      bool added = is_ifunc ? got->add_plt_entry_for_local(object_, index, AARCH64_GOT_STANDARD)
                            : got->add_entry_for_local(object_, index, AARCH64_GOT_STANDARD);
      if (added && pic)
        target_->rela_dyn_section(layout_)->add_relative_for_local(
            object_, index, elf::R_AARCH64_RELATIVE, got,
            object_->local_got_offset(index, AARCH64_GOT_STANDARD, 0), 0, is_ifunc);
      break;
    }
    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
    case elf::R_AARCH64_TLSDESC_CALL:
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC: {
      layout_->set_has_static_tls();
      // A local symbol cannot be preempted, hence the fixed true for is_final. Code relaxed to
      // local-exec reads no GOT, so no slot is made. relocate_record repeats this decision with
      // the same two arguments; if the two disagreed, it would look for a slot that was not made
      // here.
      if (optimize_tls_reloc(true, code) == TLS_TO_LOCAL_EXEC) break;
      // This relocation only marks the branch of a descriptor sequence. The slot comes from the
      // other three records of the sequence.
      if (code == elf::R_AARCH64_TLSDESC_CALL) break;
      if (code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
          code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC) {
        Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
        // The slot starts as zero and the loader fills it with the symbol's offset from the thread
        // pointer. The test lets the ADRP and LDR records of one access, and later accesses to the
        // same symbol, share one slot and one dynamic relocation.
        if (!object_->local_has_got_entry(index, AARCH64_GOT_TP_OFFSET, 0)) {
          unsigned off = got->add_constant(0);
          object_->set_local_got_offset(index, AARCH64_GOT_TP_OFFSET, off, 0);
          target_->rela_dyn_section(layout_)->add_local_symbolless(
              object_, index, elf::R_AARCH64_TLS_TPREL, got, off, 0);
        }
        break;
      }
      if (code == elf::R_AARCH64_TLSDESC_ADR_PAGE21 || code == elf::R_AARCH64_TLSDESC_LD64_LO12 ||
          code == elf::R_AARCH64_TLSDESC_ADD_LO12) {
        // A descriptor the loader binds, its offset in the module's block
        // as the addend.
        if (!object_->local_has_got_entry(index, AARCH64_GOT_TLS_DESCRIPTOR, 0))
          object_->set_local_got_offset(
              index, AARCH64_GOT_TLS_DESCRIPTOR,
              target_->add_tlsdesc_slot(symtab_, layout_, nullptr, object_, index), 0);
        break;
      }
      if (code == elf::R_AARCH64_TLSLD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADD_LO12_NC) {
        // Local-dynamic code asks only for the module's block, not for a symbol, so the entry is
        // not stored under index. relocate_record finds it through the target's single
        // got_mod_index_offset_.
        target_->got_mod_index_entry(symtab_, layout_, object_);
        break;
      }
      // General dynamic: the module's index, which the loader fills, and
      // the symbol's offset in the module's block.
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      // The pair is made once per symbol. Its first word gets a DTPMOD relocation against symbol
      // 0, meaning this module. The second word is known at link time and needs no dynamic
      // relocation. replace_got_entry takes a word index, not a byte offset: with 64-bit words and
      // off = 32, the second word is 32 / 8 + 1 = 5.
      if (!object_->local_has_got_entry(index, AARCH64_GOT_MODULE_PAIR, 0)) {
        unsigned off = got->add_constant_pair(0, 0);
        object_->set_local_got_offset(index, AARCH64_GOT_MODULE_PAIR, off, 0);
        target_->rela_dyn_section(layout_)->add_for_local(object_, 0, elf::R_AARCH64_TLS_DTPMOD,
                                                          got, off, 0);
        got->replace_got_entry(off / (size / 8) + 1, Got_entry(object_, index, false));
      }
      break;
    }
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC: case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12: case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
      layout_->set_has_static_tls();
      // Local-exec code has the offset from the thread pointer built into its instructions. The
      // linker knows that offset for the executable's own TLS block, but a shared object's block
      // is placed only at load time.
      if (parameters->options().shared())
        unsupported(p, _("local-exec access in a shared object"));
      break;
    default: break;
  }
  (void)shndx;
  (void)ordinary;
}

// The counterpart of local() for global symbols, where the answer also depends on whether another
// module may supply the definition. Field classes are sorted out first, then GOT references, then
// TLS, then address-forming instructions, and last plain data words. Each stage returns once it
// has dealt with the record, so the later stages can assume that the earlier kinds are gone.
template <int size, bool big>
void Target_aarch64<size, big>::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  const unsigned code = rel.r_type;
  const Property* p = aarch64_reloc_property_table->find_property(code);
  if (p == nullptr) {
    object_->report_error(_("unsupported reloc %u against global symbol %s"), code,
                          gsym->readable_name().c_str());
    return;
  }
  // Code may name this symbol without using any GOT relocation, and the GOT must exist for the
  // name to have an address. Testing got_ first skips the string comparison once there is a GOT.
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  const int flags = p->reference_flags();
  const bool is_ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  if (is_ifunc && (flags & ~Property::REF_TLS) != 0 && !gsym->has_plt_offset())
    target_->make_plt_entry(symtab_, layout_, gsym);
  const General_options& options = parameters->options();
  const bool pic = position_independent();
  // Ordinary branches are settled completely inside this switch. The branch of a TLS descriptor
  // sequence leaves it, because the TLS stage below handles that record.
  switch (p->field_class()) {
    case Property::FC_NONE: return;
    case Property::FC_BRANCH:
      if (code == elf::R_AARCH64_TLSDESC_CALL) break;
      // A branch to a value fixed at link time goes straight to its target. One whose definition
      // lies in another module, or may be replaced by one, needs a PLT entry. In an executable a
      // symbol that nothing defines gets none, and relocate_record then points the branch at the
      // next instruction.
      if (gsym->value_known_at_link_time()) return;
      if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()) {
        if (gsym->is_undefined() && !gsym->is_from_dynobj() && !options.shared()) return;
        target_->make_plt_entry(symtab_, layout_, gsym);
      }
      return;
    default: break;
  }
  switch (code) {
    case elf::R_AARCH64_ADR_GOT_PAGE:
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
    case elf::R_AARCH64_LD64_GOTPAGE_LO15: {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      // With the value fixed, the slot can be filled by the linker and no dynamic relocation is
      // needed. An ifunc in position-independent output is kept out of this path, since the
      // address in its slot still depends on where the module is loaded.
      if (gsym->value_known_at_link_time() && !(is_ifunc && pic)) {
        if (is_ifunc)
          got->add_plt_entry_for_global(gsym, AARCH64_GOT_STANDARD);
        else
          got->add_entry_for_global(gsym, AARCH64_GOT_STANDARD);
        return;
      }
      bool preempt = gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible();
      // The loader looks the symbol up by name and stores the address it finds, so that each
      // module sees the same definition.
      if (preempt || (is_ifunc && pic)) {
        got->add_entry_for_global_with_reloc(gsym, AARCH64_GOT_STANDARD,
                                             target_->rela_dyn_section(layout_),
                                             elf::R_AARCH64_GLOB_DAT);
        return;
      }
      // What remains binds inside this module. In position-independent output the slot needs the
      // load base added, once for a newly made slot; in a fixed-address executable the link-time
      // value is already right.
      if (got->add_entry_for_global(gsym, AARCH64_GOT_STANDARD) && pic)
        target_->rela_dyn_section(layout_)->add_relative_for_global(
            gsym, elf::R_AARCH64_RELATIVE, got, gsym->got_offset(AARCH64_GOT_STANDARD), 0,
            false);
      return;
    }
    default: break;
  }
  if ((flags & Property::REF_TLS) != 0) {
    layout_->set_has_static_tls();
    // The filter in scan_relocs and the default case of relocate_record work out is_final from the
    // same two tests. The three have to stay alike, because the choice of TLS model decides which
    // GOT slot exists when the instructions are rewritten.
    const bool is_final = gsym->value_known_at_link_time() || binds_locally(gsym);
    Tls_relax relax = optimize_tls_reloc(is_final, code);
    if (relax == TLS_TO_LOCAL_EXEC || code == elf::R_AARCH64_TLSDESC_CALL) return;
    // The initial-exec slot serves two kinds of code: sequences written as initial-exec, and
    // others relaxed to it. A descriptor sequence that relaxes this way therefore gets a
    // thread-pointer offset slot here and never reaches the descriptor branch below.
    bool ie = code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
              code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC || relax == TLS_TO_INITIAL_EXEC;
    if (ie) {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      got->add_entry_for_global_with_reloc(gsym, AARCH64_GOT_TP_OFFSET,
                                           target_->rela_dyn_section(layout_),
                                           elf::R_AARCH64_TLS_TPREL);
      return;
    }
    // A range test on the code numbers, which covers the same local-exec codes that local() lists
    // one by one. The codes between these two bounds are consecutive in the AArch64 ELF ABI.
    if (code >= elf::R_AARCH64_TLSLE_MOVW_TPREL_G2 &&
        code <= elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC) {
      if (options.shared()) unsupported(p, _("local-exec access in a shared object"));
      return;
    }
    if (code == elf::R_AARCH64_TLSDESC_ADR_PAGE21 || code == elf::R_AARCH64_TLSDESC_LD64_LO12 ||
        code == elf::R_AARCH64_TLSDESC_ADD_LO12) {
      // A descriptor of two words that the loader binds, through the PLT's
      // resolver entry when it binds lazily.
      if (!gsym->has_got_offset(AARCH64_GOT_TLS_DESCRIPTOR))
        gsym->set_got_offset(AARCH64_GOT_TLS_DESCRIPTOR,
                             target_->add_tlsdesc_slot(symtab_, layout_, gsym, nullptr, 0));
      return;
    }
    if (code == elf::R_AARCH64_TLSLD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADD_LO12_NC) {
      target_->got_mod_index_entry(symtab_, layout_, object_);
      return;
    }
    if (code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSGD_ADD_LO12_NC) {
      target_->got_section(symtab_, layout_)
          ->add_pair_for_global_with_relocs(gsym, AARCH64_GOT_MODULE_PAIR,
                                            target_->rela_dyn_section(layout_),
                                            elf::R_AARCH64_TLS_DTPMOD, elf::R_AARCH64_TLS_DTPREL);
      return;
    }
    // The module-relative offsets of local-dynamic code need nothing more.
    return;
  }
  // Data and address-forming references.
  const bool absolute = (flags & Property::REF_ABSOLUTE) != 0;
  // A function of a shared object whose address the executable takes: its
  // PLT entry stands for it.
  if (absolute && gsym->is_from_dynobj() && gsym->type() == elf::STT_FUNC && !options.shared()) {
    // The executable's code has a fixed address built in, so the PLT entry becomes the function's
    // address for the whole process. Without one agreed address, pointers to the function taken in
    // the executable and in a shared object would compare unequal.
    target_->make_plt_entry(symtab_, layout_, gsym);
    gsym->set_needs_dynsym_value();
  }
  if (p->field_class() == Property::FC_INSN && code != elf::R_AARCH64_ABS64) {
    // Address-forming instructions: pairs that form the address from the
    // place, or absolute halves an executable alone may hold.
    const bool movw = code >= elf::R_AARCH64_MOVW_UABS_G0 && code <= elf::R_AARCH64_MOVW_SABS_G2;
    // The executable's instructions can only reach an address fixed relative to the executable
    // itself. A variable of a shared object is therefore handed to copy_relocs_, which can give it
    // a place in the executable. Other symbols need nothing more at this point.
    if (gsym->is_from_dynobj() && !options.shared()) {
      if (gsym->could_need_copy_reloc())
        target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                                 os_, code, rel.r_offset, rel.r_addend,
                                                 target_->rela_dyn_section(layout_));
      return;
    }
    // In a shared object an ADRP pair works only when the target moves together with the code, so
    // it needs a symbol that binds locally or has a PLT entry. The MOVW forms hold an absolute
    // address, which is unknown before loading, so local binding does not excuse them. Weak
    // undefined symbols are let through.
    if (options.shared() && (movw || !binds_locally(gsym)) && !gsym->has_plt_offset() &&
        !(gsym->is_undefined() && gsym->weakly_undefined()))
      unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                       "-fPIC"));
    return;
  }
  if (!gsym->requires_dynamic_reloc(flags)) return;
  // An ABS64 word in a position-independent executable can carry its own dynamic relocation, so
  // the variable need not be copied for it. Narrower words, and any word in a fixed-address
  // executable, take the copy path.
  if (!options.shared() && gsym->could_need_copy_reloc() &&
      (code != elf::R_AARCH64_ABS64 || !options.pie())) {
    target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_, os_,
                                             code, rel.r_offset, rel.r_addend,
                                             target_->rela_dyn_section(layout_));
    return;
  }
  // A full address word can always be left to the loader, and the binding picks how. A local ifunc
  // has its resolver run, another local symbol has the load base added, and a preemptible symbol
  // is looked up by name.
  if (code == elf::R_AARCH64_ABS64 && size == 64) {
    if (binds_locally(gsym) && is_ifunc) {
      target_->rela_irelative_section(layout_)->add_global_symbolless(
          gsym, elf::R_AARCH64_IRELATIVE, os_, object_, data_shndx_, rel.r_offset, rel.r_addend);
    } else if (binds_locally(gsym)) {
      target_->rela_dyn_section(layout_)->add_relative_for_global(
          gsym, elf::R_AARCH64_RELATIVE, os_, object_, data_shndx_, rel.r_offset, rel.r_addend,
          false);
    } else {
      target_->rela_dyn_section(layout_)->add_for_global(gsym, elf::R_AARCH64_ABS64, os_,
                                                         object_, data_shndx_, rel.r_offset,
                                                         rel.r_addend);
    }
    return;
  }
  if (gsym->has_plt_offset() && !options.shared()) return;
  unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                   "-fPIC"));
}

// Runs over the relocation records of one input section before layout is final, so that PLT, GOT
// and dynamic relocation sections get their sizes. The first callback filters records, and false
// means the record is passed over; the other two hand the rest to the Scanner as local or global.
template <int size, bool big>
void Target_aarch64<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned data_shndx,
                                            unsigned sh_type, const unsigned char* relocs,
                                            size_t reloc_count, Output_section* output_section,
                                            bool needs_special_offset_handling,
                                            size_t local_symbol_count,
                                            const unsigned char* local_symbols) {
  // AArch64 relocations carry their addend in the record, so a section of the form without addends
  // is reported and not scanned.
  if (sh_type == elf::SHT_REL) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  const size_t symbol_count = object->symbol_count();
  // The call of a sequence relaxed to local-exec goes away.
  bool skip_next_call = false;
  scan_reloc_records<size, big, true, false>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols,
      [&](const elf::Rel& rel) {
        // Scanning the call of a relaxed sequence would ask for a PLT entry for __tls_get_addr
        // that nothing uses. The flag is set by the ADRP record and lasts until the next CALL26:
        // in the order TLSGD_ADR_PAGE21, TLSGD_ADD_LO12_NC, CALL26, the first sets it, the second
        // leaves it alone, the third is dropped and clears it.
        if (rel.r_type == elf::R_AARCH64_CALL26 && skip_next_call) {
          skip_next_call = false;
          return false;
        }
        if (rel.r_type == elf::R_AARCH64_TLSGD_ADR_PAGE21 ||
            rel.r_type == elf::R_AARCH64_TLSLD_ADR_PAGE21) {
          // True stands for local symbols, as in local(). For the others, the bound on
          // symbol_count keeps global_symbol from being asked for an index past the object's
          // symbols.
          bool is_final = true;
          if (rel.r_sym >= local_symbol_count && rel.r_sym < symbol_count) {
            const Global_symbol* g = object->global_symbol(rel.r_sym);
            if (g != nullptr) {
              // Symbol resolution may have replaced this symbol with another. The binding has to
              // be read from the one that finally stands for it.
              g = symtab->resolve_forwards(const_cast<Global_symbol*>(g));
              is_final = g->value_known_at_link_time() || binds_locally(g);
            }
          }
          skip_next_call = optimize_tls_reloc(is_final, rel.r_type) == TLS_TO_LOCAL_EXEC;
        }
        if (size == 32) {
          // The ILP32 target applies no relocation but R_AARCH64_NONE.
          if (rel.r_type != elf::R_AARCH64_NONE)
            object->report_error(_("unsupported reloc %u in an ILP32 object"), rel.r_type);
          return false;
        }
        return true;
      },
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary) {
        scanner.local(rel.r_sym, rel, sym, shndx, ordinary);
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) { scanner.global(rel, gsym); });
}

// ---------------------------------------------------------------- applying

namespace {

// The writers return one of these, and relocate_record turns it into a message at its end.
// RELOC_BAD means that the instruction found at the place is not one the relocation can be applied
// to.
enum Reloc_status { RELOC_OK = 0, RELOC_OVERFLOW = 1, RELOC_BAD = 2 };

// Where an instruction keeps its immediate: mask covers the bits to replace, first is the shift of
// the field. second is -1 unless the immediate is split in two, as in ADR and ADRP with their
// parts at bits 29 and 5.
struct Insn_field {
  uint32_t mask;
  int first, second;
};

// Indexed by Insn_kind, so the rows must stay in the order of that enum. A kind added in the
// middle of one needs its row at the same position in the other.
const Insn_field insn_field_table[] = {
    {0, -1, -1},          {0x1fffe0, 5, -1}, {0xffffe0, 5, -1}, {0x60ffffe0, 29, 5},
    {0x60ffffe0, 29, 5},  {0x3ffc00, 10, -1}, {0x3ffc00, 10, -1}, {0x7ffe0, 5, -1},
    {0xffffe0, 5, -1},    {0x3ffffff, 0, -1}, {0x3ffffff, 0, -1},
};

// Patches an instruction whose immediate is one unbroken field; kinds with no field or a split one
// stop the link. If the record takes bits 11 to 0, the value 0x412345 gives 0x345, and for ADD
// that is shifted to 0x345 << 10 = 0xd1400 under mask 0x3ffc00. The range test comes after the
// write and looks at the whole value, since the cut field can no longer show an overflow.
template <bool big>
Reloc_status reloc_common(unsigned char* view, uint64_t value, const Property* p) {
  using E = Insn_endian;
  const Insn_field& f = insn_field_table[p->insn_kind()];
  if (f.second != -1 || f.first == -1) vantor_fail("reloc_common");
  uint64_t bits = p->field_bits(static_cast<int64_t>(value));
  uint32_t w = E::r32(view);
  w = (w & ~f.mask) | static_cast<uint32_t>(bits << f.first);
  E::w32(view, w);
  return p->overflow_ok(static_cast<int64_t>(value)) ? RELOC_OK : RELOC_OVERFLOW;
}

// Picks the opcode by the sign of the value, because a move with a 16-bit immediate cannot hold a
// negative number directly. The mask clears the immediate and opcode bits 29 and 30. With a field
// of bits 15 to 0, v = 5 sets bit 30 and becomes MOVZ #5; v = -2 becomes MOVN #1, as ~(-2) = 1 and
// MOVN inverts it again.
template <bool big>
Reloc_status write_signed_movw(unsigned char* view, uint64_t value, const Property* p) {
  using E = Insn_endian;
  int64_t v = static_cast<int64_t>(value);
  uint32_t w = E::r32(view) & 0x9fe0001fu;
  uint64_t bits;
  if (v < 0) {
    bits = p->field_bits(~v);
  } else {
    bits = p->field_bits(v);
    w |= 0x40000000u;
  }
  E::w32(view, w | static_cast<uint32_t>(bits << 5));
  return p->overflow_ok(v) ? RELOC_OK : RELOC_OVERFLOW;
}

// The 21-bit immediate of ADR and ADRP is split: its low two bits go to bits 29 and 30, the other
// 19 to bits 5 to 23. For imm = 5 (binary 101) that puts 1 in each part. The mask keeps the opcode
// and the destination register.
template <bool big>
void write_adr_imm(unsigned char* view, uint64_t imm) {
  using E = Insn_endian;
  uint32_t w = E::r32(view) & 0x9f00001fu;
  w |= static_cast<uint32_t>((imm & 3) << 29) | static_cast<uint32_t>(((imm & 0x1fffff) >> 2) << 5);
  E::w32(view, w);
}

// ADRP adds a count of 4 KiB pages to the page of its own address, so both ends are rounded to
// pages before subtracting. From place 0x400ffc to target 0x412345 the difference is 0x412000 -
// 0x400000 = 0x12000, and the immediate is 0x12. The reach is 4 GiB either way; the _NC code
// passes check as false and accepts whatever fits.
template <bool big>
Reloc_status write_page(unsigned char* view, uint64_t target, uint64_t place, bool check) {
  int64_t diff = static_cast<int64_t>(page(target) - page(place));
  write_adr_imm<big>(view, (static_cast<uint64_t>(diff) >> 12) & 0x1fffff);
  if (check && (diff < -(int64_t{1} << 32) || diff >= (int64_t{1} << 32))) return RELOC_OVERFLOW;
  return RELOC_OK;
}

// Data words follow the byte order of the output, whereas instructions go through Insn_endian,
// because AArch64 instructions are little-endian even in big-endian objects. A value too wide for
// the field is stored cut off and reported as an overflow.
template <bool big>
Reloc_status write_data(unsigned char* view, unsigned width, uint64_t value, const Property* p) {
  using E = elf::Endian<big>;
  switch (width) {
    case 2: E::w16(view, static_cast<uint16_t>(value)); break;
    case 4: E::w32(view, static_cast<uint32_t>(value)); break;
    default: E::w64(view, value); break;
  }
  return p->overflow_ok(static_cast<int64_t>(value)) ? RELOC_OK : RELOC_OVERFLOW;
}

// Codes not listed count as four bytes wide. A new data relocation of another width must be added
// here, since both the bounds test in place_record and the store in write_data go by this number.
unsigned data_width(unsigned code) {
  switch (code) {
    case elf::R_AARCH64_ABS64: case elf::R_AARCH64_PREL64: return 8;
    case elf::R_AARCH64_ABS16: case elf::R_AARCH64_PREL16: return 2;
    case elf::R_AARCH64_NONE: return 0;
    default: return 4;
  }
}

// The place's field width in bytes, 8 for data words of eight bytes.
unsigned field_size(unsigned code) {
  const Property* p = aarch64_reloc_property_table->find_property(code);
  if (p == nullptr || p->field_class() == Property::FC_NONE) return 0;
  // Instruction and branch relocations patch one instruction, and each AArch64 instruction is four
  // bytes long.
  return p->field_class() == Property::FC_DATA ? data_width(code) : 4;
}

}  // namespace

// Makes the file-local function available outside this file. The vantor:: qualifier is needed: an
// unqualified name would find this member itself and recurse without end.
unsigned AArch64_field_size::field_size(unsigned code) { return vantor::field_size(code); }

// Applies the records of one input section to its bytes in view. Each record can pass three steps:
// the filter for calls of relaxed TLS sequences, place_record for the code and the bounds, and
// relocate_record for the value and the write. PLT and GOT contents are only looked up here, so
// scanning must have come first.
template <int size, bool big>
void Target_aarch64<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                                 const unsigned char* relocs, size_t reloc_count,
                                                 Output_section* output_section,
                                                 bool needs_special_offset_handling,
                                                 unsigned char* view, Address view_address,
                                                 uint64_t view_size,
                                                 const Reloc_symbol_overrides*) {
  // The scan refuses such sections too, so one that arrives here should already have been
  // reported. If it was not, the link stops instead of leaving the section silently unrelocated.
  if (sh_type != elf::SHT_RELA) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  if (size == 32) return;
  // State shared by all records of this section. It must outlive the single record, because
  // skip_next_call is set by a TLS ADRP and used by a later CALL26.
  Section_applying s{{context, output_section, view, view_address, view_size},
                     parameters->options().shared(),
                     (output_section->flags() & elf::SHF_ALLOC) != 0};
  relocate_reloc_records<size, big, true>(
      context, relocs, reloc_count, needs_special_offset_handling, nullptr,
      [&](const elf::Rel& rel) {
        // The call of a general- or local-dynamic sequence relaxed to
        // local-exec is gone: its relocation is passed over.
        if (rel.r_type != elf::R_AARCH64_CALL26 || !s.skip_next_call) return true;
        s.skip_next_call = false;
        return false;
      },
      [&](const elf::Rel& rel, uint64_t offset) { return place_record(s, rel, offset); },
      [&](size_t, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
          const Local_symbol_value<size>* psymval, bool discarded) {
        return relocate_record(s, rel, offset, gsym, psymval, discarded);
      });
}

// Says whether a record may be applied at all. relocate_record relies on this: it uses the
// property without a null test and writes at the place without a bounds test of its own, apart
// from the three-instruction TLS rewrite.
template <int size, bool big>
bool Target_aarch64<size, big>::place_record(const Section_applying& s, const elf::Rel& rel,
                                             uint64_t offset) const {
  const Context* context = s.context;
  const unsigned code = rel.r_type;
  // Codes without a record only: the implemented mark changes the
  // wording of messages, not what is relocated.
  if (aarch64_reloc_property_table->find_property(code) == nullptr) {
    const std::string name = aarch64_reloc_property_table->reloc_name_in_error_message(code);
    std::string where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), _("cannot relocate %s in object file"), name.c_str());
    return false;
  }
  if (code == elf::R_AARCH64_NONE) return false;
  unsigned width = field_size(code);
  // The offset is compared first so that the subtraction cannot wrap around. With a view of 16
  // bytes, offset 14 and width 4, only 2 bytes remain and the record is refused.
  if (offset > s.view_size || width > s.view_size - offset) {
    std::string where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return false;
  }
  return true;
}

// Computes the value of one record and patches the place. S, A and P are the symbol's address, the
// addend and the place's address, as in the ELF ABI. The switch picks the formula and the writer
// for each code, with TLS sequences that may be relaxed going to the default case. Errors are
// mostly collected in status and reported once at the end.
template <int size, bool big>
bool Target_aarch64<size, big>::relocate_record(Section_applying& s, const elf::Rel& rel,
                                                uint64_t offset, const Global_symbol* gsym,
                                                const Local_symbol_value<size>* psymval,
                                                bool discarded) {
  const Context* context = s.context;
  Object_type* object = context->object;
  const unsigned code = rel.r_type;
  std::string where;
  auto error = [&](const char* format, const std::string& arg) {
    // The location text is made on the first error only and reused if the same record reports a
    // second one.
    if (where.empty()) where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), format, arg.c_str());
  };
  const Property* p = aarch64_reloc_property_table->find_property(code);
  const unsigned width = field_size(code);
  unsigned char* place = s.view + offset;
  const uint64_t P = s.view_address + offset;
  const int64_t A = rel.r_addend;

  // The scan made no GOT entry for a symbol that is gone.
  if (discarded &&
      ((code >= elf::R_AARCH64_MOVW_GOTOFF_G0 && code <= elf::R_AARCH64_LD64_GOTPAGE_LO15) ||
       (p->reference_flags() & Property::REF_TLS) != 0))
    return false;
  // S + A, through the PLT where the symbol uses it.
  uint64_t S;
  // TLS references are kept away from the PLT below, because a thread-local symbol's value is an
  // offset in the TLS segment and not a code address.
  const int ref = p->reference_flags();
  if (gsym != nullptr && (ref & Property::REF_TLS) == 0 &&
      gsym->should_use_plt_offset(ref) && gsym->has_plt_offset()) {
    S = do_plt_address_for_global(gsym);
  } else if (gsym == nullptr && psymval->is_ifunc_symbol() &&
             object->has_local_plt_entry(rel.r_sym)) {
    S = do_plt_address_for_local(object, rel.r_sym);
  } else if (gsym == nullptr) {
    // A local's addend picks the piece of a merged section.
    S = psymval->output_value(object, static_cast<Address>(A)) - static_cast<uint64_t>(A);
  } else {
    S = psymval->output_value(object, 0);
  }
  // For a local symbol this undoes the subtraction above, so SA is exactly the output address of
  // the piece that the addend selects. If output_value gives 0x5008 for A = 0x20, S is 0x4fe8 and
  // SA is 0x5008 again.
  const uint64_t SA = S + static_cast<uint64_t>(A);
  // Gives the address of the symbol's slot, not the slot's contents. A missing slot in a section
  // that was scanned means that the scan and this function disagree, and that stops the link.
  auto got_address = [&](unsigned kind) -> uint64_t {
    if (gsym != nullptr ? !gsym->has_got_offset(kind)
                        : !object->local_has_got_entry(rel.r_sym, kind, 0)) {
      // Where the scan passed the relocation by, it has no entry.
      if (!scan_passed_by(context)) vantor_fail("got_offset");
      report_cannot_relocate(context, rel, p->name().c_str());
      return 0;
    }
    const unsigned off = gsym != nullptr ? gsym->got_offset(kind)
                                         : object->local_got_offset(rel.r_sym, kind, 0);
    // Descriptors live in their own area of .got.plt.
    if (kind == AARCH64_GOT_TLS_DESCRIPTOR) return got_tlsdesc_->address() + off;
    return got_->address() + off;
  };
  // Set where the TLS segment a relocation needs is missing (reported).
  bool without_tls = false;
  // Once the segment is found missing, without_tls keeps later calls from reporting it again for
  // this record. The zero returned only lets the computation run on.
  auto tcb = [&]() -> uint64_t {
    if (!without_tls && tls_segment_or_report(context, rel, gsym))
      return tcb_size(context->layout);
    without_tls = true;
    return 0;
  };
  // On AArch64 the thread pointer points at the TCB and the executable's TLS block follows it.
  // With a TCB of 16 bytes, a variable at offset 0x20 in the segment lies at 0x30 from the thread
  // pointer.
  auto tp_offset = [&]() -> uint64_t {
    // A thread-local symbol's value is its offset in the TLS segment.
    return psymval->output_value(object, static_cast<Address>(A)) + tcb();
  };
  Reloc_status status = RELOC_OK;
  // Whether a dynamic relocation will write the place instead: by
  // default the link-time value is written there all the same.
  bool left_to_loader = false;
  // Applies only to loaded sections of shared objects and position-independent executables, and
  // only when the user has turned off writing such places. An ABS64 word whose symbol binds
  // locally is still written. The flag is read by the absolute data cases alone.
  if (s.alloc && gsym != nullptr && !parameters->options().apply_dynamic_relocs() &&
      (s.shared || parameters->options().pie()) && gsym->requires_dynamic_reloc(ref))
    left_to_loader = code != elf::R_AARCH64_ABS64 || !binds_locally(gsym);
  switch (code) {
    case elf::R_AARCH64_ABS64:
    case elf::R_AARCH64_ABS32:
    case elf::R_AARCH64_ABS16:
      if (!left_to_loader) status = write_data<big>(place, width, SA, p);
      break;
    // The subtraction is unsigned and may wrap; the range test reads the result as signed. SA =
    // 0x1000 and P = 0x1010 store -16.
    case elf::R_AARCH64_PREL64:
    case elf::R_AARCH64_PREL32:
    case elf::R_AARCH64_PREL16:
      status = write_data<big>(place, width, SA - P, p);
      break;
    // One call serves all of these because the record chooses the bits. With a field of bits 31 to
    // 16, the address 0x12345678 puts 0x1234 into the instruction.
    case elf::R_AARCH64_MOVW_UABS_G0: case elf::R_AARCH64_MOVW_UABS_G0_NC:
    case elf::R_AARCH64_MOVW_UABS_G1: case elf::R_AARCH64_MOVW_UABS_G1_NC:
    case elf::R_AARCH64_MOVW_UABS_G2: case elf::R_AARCH64_MOVW_UABS_G2_NC:
    case elf::R_AARCH64_MOVW_UABS_G3:
    case elf::R_AARCH64_ADD_ABS_LO12_NC:
    case elf::R_AARCH64_LDST8_ABS_LO12_NC: case elf::R_AARCH64_LDST16_ABS_LO12_NC:
    case elf::R_AARCH64_LDST32_ABS_LO12_NC: case elf::R_AARCH64_LDST64_ABS_LO12_NC:
    case elf::R_AARCH64_LDST128_ABS_LO12_NC:
      status = reloc_common<big>(place, SA, p);
      break;
    case elf::R_AARCH64_MOVW_SABS_G0: case elf::R_AARCH64_MOVW_SABS_G1:
    case elf::R_AARCH64_MOVW_SABS_G2:
      status = write_signed_movw<big>(place, SA, p);
      break;
    case elf::R_AARCH64_LD_PREL_LO19:
    case elf::R_AARCH64_TSTBR14:
    case elf::R_AARCH64_CONDBR19:
      status = reloc_common<big>(place, SA - P, p);
      break;
    // ADR counts bytes, not pages, and its split immediate rules out reloc_common. The range is
    // tested on the full distance, as the 21 bits kept for the write no longer show whether it
    // fitted.
    case elf::R_AARCH64_ADR_PREL_LO21: {
      int64_t d = static_cast<int64_t>(SA - P);
      write_adr_imm<big>(place, static_cast<uint64_t>(d) & 0x1fffff);
      status = p->overflow_ok(d) ? RELOC_OK : RELOC_OVERFLOW;
      break;
    }
    case elf::R_AARCH64_ADR_PREL_PG_HI21:
      status = write_page<big>(place, SA, P, true);
      break;
    case elf::R_AARCH64_ADR_PREL_PG_HI21_NC:
      status = write_page<big>(place, SA, P, false);
      break;
    case elf::R_AARCH64_JUMP26:
    case elf::R_AARCH64_CALL26: {
      uint64_t target = SA;
      // A call to an undefined weak symbol without a PLT entry goes on
      // to the next instruction.
      if (gsym != nullptr && gsym->is_undefined() && !gsym->has_plt_offset())
        target = P + 4;
      else
        target = branch_target(static_cast<AArch64_relobj<size, big>*>(object),
                               context->data_shndx, code, gsym, rel.r_sym,
                               static_cast<uint64_t>(A), P, target);
      status = reloc_common<big>(place, target - P, p);
      break;
    }
    // The instruction has to reach the slot and not the symbol, so the GOT address takes the place
    // of S. The paired LDR below supplies the slot's offset within the page.
    case elf::R_AARCH64_ADR_GOT_PAGE:
      status = write_page<big>(place, got_address(AARCH64_GOT_STANDARD) + static_cast<uint64_t>(A),
                               P, true);
      break;
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
      status = reloc_common<big>(place, got_address(AARCH64_GOT_STANDARD) + static_cast<uint64_t>(A),
                                 p);
      break;
    case elf::R_AARCH64_LD64_GOTPAGE_LO15: {
      // The offset from the page of _GLOBAL_OFFSET_TABLE_, which a GOT of
      // 0x8000 bytes or more puts 0x8000 past the GOT's start.
      const uint64_t bias = got_->current_data_size() >= 0x8000 ? 0x8000 : 0;
      // With a small GOT at 0x20010 and a slot 0x18 into it, the value is 0x20028 - 0x20000 =
      // 0x28.
      const uint64_t value =
          got_address(AARCH64_GOT_STANDARD) + static_cast<uint64_t>(A) - page(got_->address() + bias);
      // The load scales its immediate by 8, so an offset that is no multiple of 8 cannot be
      // encoded. It is reported as an overflow and the instruction stays as it was.
      status = value % 8 != 0 ? RELOC_OVERFLOW : reloc_common<big>(place, value, p);
      break;
    }
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
      status = write_signed_movw<big>(place, tp_offset(), p);
      break;
    // These codes keep the instruction's opcode and replace the immediate alone, unlike the signed
    // moves above, which choose between MOVZ and MOVN.
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12: case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
      status = reloc_common<big>(place, tp_offset(), p);
      break;
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12: case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1: case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
      // Relaxed local-dynamic code adds these to the thread pointer
      // plus the TCB: the module's offset from its TLS block.
      status = reloc_common<big>(place, tp_offset() - tcb(), p);
      break;
    default: {
      // The GOT-indirect and descriptor TLS sequences.
      const bool is_final = gsym == nullptr || gsym->value_known_at_link_time() ||
                            binds_locally(gsym);
      // The same decision as in the scan, made from the same facts, so the slot each branch below
      // looks for is the one the scan made.
      Tls_relax relax = optimize_tls_reloc(is_final, code);
      uint32_t insn = Insn_endian::r32(place);
      if (relax == TLS_TO_LOCAL_EXEC) {
        // Local-dynamic code asks for the start of the module's block,
        // the TCB's end.
        uint64_t tp = code == elf::R_AARCH64_TLSLD_ADR_PAGE21 ||
                              code == elf::R_AARCH64_TLSLD_ADD_LO12_NC
                          ? tcb()
                          : tp_offset();
        switch (code) {
          // Rewrites all three instructions at once. place_record vouched for four bytes only, so
          // twelve are tested here. The opcodes are compared with zero immediates and register x0,
          // so the ADD and the call must still be unpatched when the ADRP record comes up, and any
          // other form is refused.
          case elf::R_AARCH64_TLSGD_ADR_PAGE21:
          case elf::R_AARCH64_TLSLD_ADR_PAGE21: {
            // adrp x0; add x0, x0; bl __tls_get_addr becomes
            // mrs x0, tpidr_el0; add x0, x0, #hi12, lsl #12; add x0, x0, #lo12.
            if (s.view_size - offset < 12 || Insn_endian::r32(place) != 0x90000000u ||
                Insn_endian::r32(place + 4) != 0x91000000u ||
                Insn_endian::r32(place + 8) != 0x94000000u) {
              link_error(_("unexpected reloc insn sequence while relaxing tls gd to le for "
                           "reloc %u."),
                         code);
              status = RELOC_BAD;
              break;
            }
            // Two ADD instructions carry 12 bits each, which limits the offset to 24 bits. For tp
            // = 0x12345 the first adds 0x12 shifted left by 12 and the second adds 0x345.
            if (tp > 0xffffff) {
              status = RELOC_OVERFLOW;
              break;
            }
            Insn_endian::w32(place, 0xd53bd040u);
            Insn_endian::w32(place + 4,
                             0x91400000u | static_cast<uint32_t>(((tp >> 12) & 0xfff) << 10));
            Insn_endian::w32(place + 8, 0x91000000u | static_cast<uint32_t>((tp & 0xfff) << 10));
            // The call's word now holds the second ADD. Applying the CALL26 record to it would
            // overwrite that instruction's immediate.
            s.skip_next_call = true;
            break;
          }
          case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
          case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
            // Rewritten with the ADRP before it: the opcode bits alone
            // (the immediate below them is already written).
            if ((insn & 0xffc00000u) != 0x91400000u) status = RELOC_BAD;
            break;
          // The page address becomes MOVZ with the upper half of the offset and the load after it
          // becomes MOVK with the lower half, so no GOT is read. The low five bits keep the
          // register the code chose. For tp = 0x12345 the pair is MOVZ #1, LSL #16 and MOVK
          // #0x2345.
          case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
            Insn_endian::w32(place, 0xd2a00000u | (insn & 0x1f) | static_cast<uint32_t>(((tp >> 16) & 0xffff) << 5));
            break;
          case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
            Insn_endian::w32(place, 0xf2800000u | (insn & 0x1f) | static_cast<uint32_t>((tp & 0xffff) << 5));
            break;
          // The same pair as for initial-exec, but with the register fixed as x0, where a
          // descriptor call leaves its result.
          case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
            Insn_endian::w32(place, 0xd2a00000u | static_cast<uint32_t>(((tp >> 16) & 0xffff) << 5));
            break;
          case elf::R_AARCH64_TLSDESC_LD64_LO12:
            Insn_endian::w32(place, 0xf2800000u | static_cast<uint32_t>((tp & 0xffff) << 5));
            break;
          // The two moves have already put the offset in x0, so the address computation and the
          // call have nothing left to do. They become no-ops and the code keeps its length.
          case elf::R_AARCH64_TLSDESC_ADD_LO12:
          case elf::R_AARCH64_TLSDESC_CALL:
            Insn_endian::w32(place, insn_nop);
            break;
          default: vantor_fail("relocate_tls");
        }
        // MOVZ and MOVK together hold 32 bits, so a larger offset would lose its upper part.
        if (tp >= (uint64_t{1} << 32))
          error(_("relocation overflow in %s"), p->name());
        break;
      }
      if (relax == TLS_TO_INITIAL_EXEC || code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
          code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC) {
        uint64_t g = got_address(AARCH64_GOT_TP_OFFSET);
        switch (code) {
          case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
            status = write_page<big>(place, g, P, true);
            break;
          case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
            status = reloc_common<big>(place, g, p);
            break;
          case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
            // write_page keeps the opcode and register bits it finds, so a clean ADRP into x0 is
            // stored before the immediate is filled in.
            Insn_endian::w32(place, 0x90000000u);
            status = write_page<big>(place, g, P, true);
            break;
          case elf::R_AARCH64_TLSDESC_LD64_LO12:
            // Loads the thread-pointer offset from the slot straight into x0. The load counts in
            // units of 8: a slot at 0x128 within its page gives 0x128 >> 3 = 0x25.
            Insn_endian::w32(place, 0xf9400000u | static_cast<uint32_t>(((g & 0xfff) >> 3) << 10));
            break;
          case elf::R_AARCH64_TLSDESC_ADD_LO12:
          case elf::R_AARCH64_TLSDESC_CALL:
            Insn_endian::w32(place, insn_nop);
            break;
          default:
            error(_("%s: relaxing this sequence is not supported yet"),
                  aarch64_reloc_property_table->reloc_name_in_error_message(code));
            break;
        }
        break;
      }
      // Without relaxation the indirect call stays as the compiler wrote it; the record only marks
      // it and there is no field to fill.
      if (code == elf::R_AARCH64_TLSDESC_CALL) break;
      if (code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSGD_ADD_LO12_NC ||
          code == elf::R_AARCH64_TLSLD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADD_LO12_NC) {
        const bool gd = code == elf::R_AARCH64_TLSGD_ADR_PAGE21 ||
                        code == elf::R_AARCH64_TLSGD_ADD_LO12_NC;
        // ~0u means that no module entry was made. The scan makes one for each local-dynamic
        // record it does not relax, so its absence here is an internal error.
        if (!gd && got_mod_index_offset_ == ~0u) vantor_fail("got_mod_index_entry");
        uint64_t x = (gd ? got_address(AARCH64_GOT_MODULE_PAIR)
                         : got_->address() + got_mod_index_offset_) +
                     static_cast<uint64_t>(A);
        if (code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADR_PAGE21)
          status = write_page<big>(place, x, P, true);
        else
          status = reloc_common<big>(place, x, p);
        break;
      }
      // Asking first sends a record without a descriptor to the error below, where got_address
      // would stop the link.
      if (gsym != nullptr ? gsym->has_got_offset(AARCH64_GOT_TLS_DESCRIPTOR)
                          : object->local_has_got_entry(rel.r_sym, AARCH64_GOT_TLS_DESCRIPTOR, 0)) {
        uint64_t g = got_address(AARCH64_GOT_TLS_DESCRIPTOR);
        if (code == elf::R_AARCH64_TLSDESC_ADR_PAGE21) {
          status = write_page<big>(place, g, P, true);
          break;
        }
        if (code == elf::R_AARCH64_TLSDESC_LD64_LO12 || code == elf::R_AARCH64_TLSDESC_ADD_LO12) {
          status = reloc_common<big>(place, g, p);
          break;
        }
      }
      // Codes with a property record but no case in this function end here. status is still
      // RELOC_OK, so no second message follows.
      error(_("%s is not supported yet"),
            aarch64_reloc_property_table->reloc_name_in_error_message(code));
      break;
    }
  }
  // The missing segment has been reported, and a value computed with zero in its stead says
  // nothing about overflow, so status is ignored.
  if (without_tls) return true;
  if (status == RELOC_OVERFLOW)
    error(_("relocation overflow in %s"), p->name());
  else if (status == RELOC_BAD)
    error(_("unexpected opcode while processing relocation %s"), p->name());
  return true;
}

// These member templates are defined in this file, so other files can link against them only if
// each combination of size and byte order is instantiated here. Members they call, such as
// place_record and relocate_record, are instantiated along with them.
#define INSTANTIATE(size, big)                                                                     \
  template void Target_aarch64<size, big>::scan_relocs(Global_symbol_table* symtab,                \
      Output_layout* layout, Object_type* object, unsigned data_shndx, unsigned sh_type,           \
      const unsigned char* relocs, size_t reloc_count, Output_section* output_section,             \
      bool needs_special_offset_handling, size_t local_symbol_count,                               \
      const unsigned char* local_symbols);                                                         \
  template void Target_aarch64<size, big>::relocate_section(const Context* context,                \
      unsigned sh_type, const unsigned char* relocs, size_t reloc_count,                           \
      Output_section* output_section, bool needs_special_offset_handling, unsigned char* view,     \
      Address view_address, uint64_t view_size, const Reloc_symbol_overrides*);

// The 32-bit forms are needed as well, although they apply nothing: their scan reports the
// relocations and their relocate_section returns early.
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
